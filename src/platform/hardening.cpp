#include "platform/hardening.hpp"

#include <mutex>

#include "diagnostics/errorreporting.hpp"
#include "diagnostics/handles.hpp"
#include "platform/win32.hpp"

namespace
{
// The manifest declares long paths, so volume roots can be this long.
constexpr DWORD kLongPath = 33000;

// In the local object namespace on purpose: one instance per logon session.
constexpr wchar_t kInstanceMutexName[] = L"344635E9-9AE4-4E60-B128-D53E25AB70A7";
constexpr wchar_t kStartOrderName[] = L"344635E9-9AE4-4E60-B128-D53E25AB70A7-starts";

// The handle IsSingleInstance opened, for AcquireInstance.
HANDLE instance_mutex = nullptr;

bool SetPolicy(PROCESS_MITIGATION_POLICY policy, DWORD flags)
{
	return SetProcessMitigationPolicy(policy, &flags, sizeof(flags));
}

} // namespace

namespace win32
{

DWORD ImageLoadPolicyFlags(const std::wstring &exe_path)
{
	// NoLowMandatoryLabelImages | PreferSystem32Images.
	DWORD flags = 6;
	std::wstring root(kLongPath, L'\0');
	if (GetVolumePathNameW(exe_path.c_str(), root.data(), kLongPath)) {
		if (GetDriveTypeW(root.c_str()) != DRIVE_REMOTE) {
			flags |= 1; // NoRemoteImages
		}
	} else {
		LastErrorHandle(ErrorLevel::Log, L"无法获取卷路径名。");
	}
	return flags;
}

void HardenProcess()
{
	DWORD aslr = 0;
	if (GetProcessMitigationPolicy(GetCurrentProcess(), ProcessASLRPolicy, &aslr, sizeof(aslr))) {
		// EnableForceRelocateImages | DisallowStrippedImages, on top of what is on.
		if (!SetPolicy(ProcessASLRPolicy, aslr | 0xA)) {
			LastErrorHandle(ErrorLevel::Log, L"无法删除图像。");
		}
	} else {
		LastErrorHandle(ErrorLevel::Log, L"无法获取当前的 ASLR 策略。");
	}

	// ProhibitDynamicCode.
	if (!SetPolicy(ProcessDynamicCodePolicy, 1)) {
		LastErrorHandle(ErrorLevel::Log, L"无法禁用动态代码生成。");
	}
	// RaiseExceptionOnInvalidHandleReference | HandleExceptionsPermanentlyEnabled.
	if (!SetPolicy(ProcessStrictHandleCheckPolicy, 3)) {
		LastErrorHandle(ErrorLevel::Log, L"无法启用严格的句柄检查。");
	}
	// DisableExtensionPoints.
	if (!SetPolicy(ProcessExtensionPointDisablePolicy, 1)) {
		LastErrorHandle(ErrorLevel::Log, L"无法禁用扩展点 DLL。");
	}
	// MitigationOptIn: only Microsoft-, Store- or WHQL-signed libraries from now on.
	if (!SetPolicy(ProcessSignaturePolicy, 4)) {
		LastErrorHandle(ErrorLevel::Log, L"无法启用图像强制签名。");
	}
	if (!SetPolicy(ProcessImageLoadPolicy, ImageLoadPolicyFlags(GetExeLocation()))) {
		LastErrorHandle(ErrorLevel::Log, L"无法设置图片加载策略。");
	}
}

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
		ErrorHandle(HRESULT_FROM_WIN32(error), ErrorLevel::Error, L"无法打开应用互斥锁！");
		return true;
	}
}

bool AcquireInstance(DWORD timeout_ms)
{
	if (!instance_mutex) {
		return true;
	}
	switch (WaitForSingleObject(instance_mutex, timeout_ms)) {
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
