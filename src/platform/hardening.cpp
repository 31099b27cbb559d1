#include "platform/hardening.hpp"

#include "diagnostics/errorreporting.hpp"
#include "platform/win32.hpp"

namespace
{
// The manifest declares long paths, so volume roots can be this long.
constexpr DWORD kLongPath = 33000;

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

} // namespace win32
