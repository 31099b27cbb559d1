#pragma once
#include <windows.h>

// Which Windows and which taskbar we run on.
//
// Windows 11 reports itself as Windows 10.0: it is told apart by its build,
// 22000 and later (Microsoft's "Operating System Version" page lists Windows
// 11 as 10.0 and says to use build 22000 or greater for it; "Windows 11
// release information" starts at OS build 22000). A check of the major
// version alone takes Windows 11 for Windows 10.
//
// Its own taskbar is a classic "Shell_TrayWnd" (and a "Shell_SecondaryTrayWnd"
// per further monitor) whose whole face is XAML content hosted in a child
// window, as a desktop window hosts XAML (Microsoft's "Host WinRT XAML
// controls in desktop apps (XAML Islands)": DesktopWindowXamlSource renders
// into a child window of the host). That child's class is
// "Windows.UI.Composition.DesktopWindowContentBridge": the shell's window
// structure as seen on builds 22000 and later, not a documented contract. The
// content covers the whole top-level window, so an accent set on the taskbar
// window changes nothing the user sees. A taskbar without that child on such
// a build is the Windows 10 taskbar brought back by another program, and it
// takes an accent as on Windows 10.

namespace win32
{
inline constexpr unsigned int kWindows11Build = 22000;
// True on Windows 11 (build 22000 or later). Any thread.
bool IsWindows11();
} // namespace win32

// True when the taskbar window hosts XAML content, as Windows 11's own
// taskbar does: no look we set on it can be seen. Asks for the window's
// direct children only, one question about another process's window. A
// vanished window is no such taskbar. Any thread.
bool IsXamlHostedTaskbar(HWND taskbar);
