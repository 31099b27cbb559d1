#pragma once
#include <windows.h>
#include <shellapi.h>

#include "windows/messagewindow.hpp"

// The program's icon in the notification area, owned by the tray window. It
// re-adds itself, unchanged, whenever Explorer (re)starts and broadcasts
// "TaskbarCreated". Mouse activity arrives at the tray window as a private
// message, drawn at random from the application range.
//
// Main thread only. Destroyed before its MessageWindow.
class TrayIcon
{
public:
	TrayIcon(MessageWindow &window, const wchar_t *icon, unsigned extra_flags = 0,
	         HINSTANCE instance = GetModuleHandleW(nullptr));
	TrayIcon(const TrayIcon &) = delete;
	TrayIcon &operator=(const TrayIcon &) = delete;
	~TrayIcon();

	// Adds the icon and sets its version; also the "TaskbarCreated" handler.
	LRESULT RegisterIcon();

	unsigned callback_message() const noexcept { return data_.uCallbackMessage; }

protected:
	MessageWindow &window_;

private:
	NOTIFYICONDATAW data_ = {};
	CallbackCookie taskbar_created_;
};
