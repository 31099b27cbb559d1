#pragma once
// Which Explorer handed out an object. On Windows the Start-menu visibility
// service and the virtual-desktop manager are Explorer's: the objects a
// program holds are proxies into Explorer's process. Once that Explorer ends
// (it crashed, or someone restarted it) every call on them fails with a
// disconnected-server error (COM's RPC_E_DISCONNECTED or
// RPC_S_SERVER_UNAVAILABLE for a dead proxy; other projects report 0x8007139F
// from an old IVirtualDesktopManager), an advised sink is never called again,
// and only objects made after the new Explorer broadcast "TaskbarCreated"
// (Shell_NotifyIcon's documentation names that message for this) work.
//
// The stand-ins tell one Explorer from the next by its main taskbar window:
// the stand-in shell makes a new one when it plays a restart and takes it
// away when it plays Explorer's end. Only a taskbar on screen counts: Wine's
// own explorer processes keep hidden ones of their own, which come and go
// with them and are nobody's taskbar.
#include <windows.h>

namespace standin
{

class ShellInstance
{
public:
	// The Explorer running now; with none, an object that never dies.
	ShellInstance() : taskbar_(Find()) {}
	// False once the Explorer the object came from has ended.
	bool alive() const { return !taskbar_ || IsWindow(taskbar_); }

private:
	static HWND Find()
	{
		HWND taskbar = nullptr;
		while ((taskbar = FindWindowExW(nullptr, taskbar, L"Shell_TrayWnd", nullptr)) != nullptr) {
			if (IsWindowVisible(taskbar)) {
				return taskbar;
			}
		}
		return nullptr;
	}

	HWND taskbar_;
};

} // namespace standin
