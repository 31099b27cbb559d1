#pragma once
#include <windows.h>

#include "diagnostics/errorreporting.hpp"

// Owners of memory blocks the system allocated for us.
namespace AutoFree
{

template <ErrorLevel level = ErrorLevel::Log> struct LocalTraits {
	static void close(HLOCAL block)
	{
		if (block && LocalFree(block) != nullptr) {
			LastErrorHandle(level, L"Failed to free memory.");
		}
	}
};

struct GlobalTraits {
	static void close(HGLOBAL block)
	{
		if (block && GlobalFree(block) != nullptr) {
			LastErrorHandle(ErrorLevel::Log, L"Failed to free memory.");
		}
	}
};

template <typename T, typename Traits> class Holder
{
public:
	Holder() noexcept = default;
	explicit Holder(T block) noexcept : block_(block) {}
	Holder(const Holder &) = delete;
	Holder &operator=(const Holder &) = delete;
	~Holder() { Traits::close(block_); }

	T get() const noexcept { return block_; }
	// Gives up ownership without freeing (the system took the block).
	T release() noexcept
	{
		T b = block_;
		block_ = nullptr;
		return b;
	}
	explicit operator bool() const noexcept { return block_ != nullptr; }

private:
	T block_ = nullptr;
};

// A LocalAlloc-family block seen as a T*, e.g. a wide string the shell made.
template <typename T, ErrorLevel level = ErrorLevel::Log> class Local
{
public:
	Local() noexcept = default;
	Local(const Local &) = delete;
	Local &operator=(const Local &) = delete;
	~Local() { LocalTraits<level>::close(reinterpret_cast<HLOCAL>(ptr_)); }

	T *get() const noexcept { return ptr_; }
	T **put() noexcept
	{
		LocalTraits<level>::close(reinterpret_cast<HLOCAL>(ptr_));
		ptr_ = nullptr;
		return &ptr_;
	}
	explicit operator bool() const noexcept { return ptr_ != nullptr; }

private:
	T *ptr_ = nullptr;
};

using Global = Holder<HGLOBAL, GlobalTraits>;

} // namespace AutoFree
