#include "platform/instance.hpp"

#include <mutex>

#include "diagnostics/errorreporting.hpp"
#include "platform/win32.hpp"

namespace
{
// In the local object namespace on purpose: one instance per logon session.
constexpr wchar_t kInstanceMutexName[] = L"344635E9-9AE4-4E60-B128-D53E25AB70A7";
constexpr wchar_t kStartOrderName[] = L"344635E9-9AE4-4E60-B128-D53E25AB70A7-starts";

// The handle IsSingleInstance opened, for AcquireInstance.
HANDLE instance_mutex = nullptr;
} // namespace

namespace win32
{

bool IsSingleInstance()
{
	static std::mutex lock;
	// Never waited on: holding it open is what marks a running instance, so
	// it lives until normal process exit.
	static MutexHandle instance;

	std::scoped_lock guard(lock);
	if (instance) {
		return true;
	}
	const HANDLE handle = CreateMutexW(nullptr, FALSE, kInstanceMutexName);
	const DWORD error = GetLastError();
	instance.reset(handle);
	instance_mutex = handle;
	switch (error) {
	case ERROR_SUCCESS:
		return true;
	case ERROR_ALREADY_EXISTS:
		// Our handle keeps the mutex alive even after the other instance ends.
		return false;
	default:
		ErrorHandle(HRESULT_FROM_WIN32(error), ErrorLevel::Error, ReportText(IDS_ERR_INSTANCE_MUTEX));
		return true;
	}
}

bool AcquireInstance(DWORD timeout_ms)
{
	if (!instance_mutex) {
		return true;
	}
	switch (WaitPumping(instance_mutex, timeout_ms)) {
	case WAIT_OBJECT_0:
	case WAIT_ABANDONED:
		return true;
	case WAIT_TIMEOUT:
		return false;
	default:
		LastErrorHandle(ErrorLevel::Log, L"Failed to wait for the instance mutex.");
		return true;
	}
}

StartOrder::StartOrder()
{
	mapping_.reset(CreateFileMappingW(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, sizeof(LONG), kStartOrderName));
	if (!mapping_) {
		LastErrorHandle(ErrorLevel::Log, L"Failed to create the shared start counter.");
		return;
	}
	view_.reset(MapViewOfFile(mapping_.get(), FILE_MAP_READ | FILE_MAP_WRITE, 0, 0, sizeof(LONG)));
	if (!view_) {
		LastErrorHandle(ErrorLevel::Log, L"Failed to map the shared start counter.");
		return;
	}
	// A new mapping starts zero-filled.
	number_ = InterlockedIncrement(static_cast<LONG volatile *>(view_.get()));
}

bool StartOrder::Superseded() const
{
	return view_ && InterlockedCompareExchange(static_cast<LONG volatile *>(view_.get()), 0, 0) != number_;
}

} // namespace win32
