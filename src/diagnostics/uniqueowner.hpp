#pragma once
#include <windows.h>

#include <utility>

// One move-only owner for every kind of system handle: the kind is a handle
// type, its release function, what to do when the release fails and the
// empty value, written once as an alias (diagnostics/handles.hpp lists the
// program's kinds; CPicker.dll, which has no log, names its own). Copying is
// deleted, so no copy can release a handle twice; moving hands it over.
//
// Release functions answer BOOL (zero is a failure, the last error says
// why) or HRESULT; `OnFailure` gets the failure as an HRESULT.
namespace owner
{
template <typename T> constexpr T Null() noexcept
{
	return T{};
}
inline HANDLE InvalidHandle() noexcept
{
	return INVALID_HANDLE_VALUE;
}
inline HRESULT Outcome(BOOL released) noexcept
{
	return released ? S_OK : HRESULT_FROM_WIN32(GetLastError());
}
inline HRESULT Outcome(HRESULT released) noexcept
{
	return released;
}
inline void IgnoreFailure(HRESULT) noexcept {}
// LocalFree and GlobalFree answer null when they freed the block.
inline BOOL FreeLocal(HLOCAL block) noexcept
{
	return LocalFree(block) == nullptr;
}
inline BOOL FreeGlobal(HGLOBAL block) noexcept
{
	return GlobalFree(block) == nullptr;
}
} // namespace owner

template <typename T, auto Release, auto OnFailure, T (*Empty)() noexcept = owner::Null<T>> class UniqueOwner
{
public:
	constexpr UniqueOwner() noexcept = default;
	explicit UniqueOwner(T handle) noexcept : handle_(handle) {}
	UniqueOwner(UniqueOwner &&other) noexcept : handle_(other.release()) {}
	UniqueOwner &operator=(UniqueOwner &&other) noexcept
	{
		if (this != &other) {
			reset(other.release());
		}
		return *this;
	}
	UniqueOwner(const UniqueOwner &) = delete;
	UniqueOwner &operator=(const UniqueOwner &) = delete;
	~UniqueOwner() { close(); }

	T get() const noexcept { return handle_; }
	// Null and the kind's empty value both mean "nothing held" (a failed
	// CreateFileW gives INVALID_HANDLE_VALUE, a failed OpenProcess null).
	explicit operator bool() const noexcept { return handle_ != Empty() && handle_ != T{}; }

	// Releases what is held now; false (and reported) when the system refused.
	bool close() noexcept
	{
		if (!*this) {
			handle_ = Empty();
			return true;
		}
		const HRESULT result = owner::Outcome(Release(std::exchange(handle_, Empty())));
		if (FAILED(result)) {
			OnFailure(result);
			return false;
		}
		return true;
	}
	void reset(T handle) noexcept
	{
		close();
		handle_ = handle;
	}
	// Gives up ownership without releasing.
	T release() noexcept { return std::exchange(handle_, Empty()); }
	// For out-parameters: releases what is held, then hands out the slot.
	T *put() noexcept
	{
		close();
		return &handle_;
	}

private:
	T handle_ = Empty();
};
