#include "platform/windows11.hpp"

#include "platform/win32.hpp"

namespace
{
constexpr wchar_t kXamlBridgeClass[] = L"Windows.UI.Composition.DesktopWindowContentBridge";
} // namespace

namespace win32
{
bool IsWindows11()
{
	return IsAtLeastBuild(kWindows11Build);
}
} // namespace win32

bool IsXamlHostedTaskbar(HWND taskbar)
{
	return taskbar && FindWindowExW(taskbar, nullptr, kXamlBridgeClass, nullptr) != nullptr;
}
