#pragma once
#include <windows.h>
#include <shellapi.h>

#include "windows/messagewindow.hpp"

// The program's icon in the notification area, owned by the tray window. It
// re-adds itself, unchanged, whenever Explorer (re)starts and broadcasts
// "TaskbarCreated". Mouse activity arrives at the tray window as a private
// message, drawn at random from the application range. With a second image
// for the light taskbar it shows the one that reads on the taskbar's theme,
// and swaps them when Windows broadcasts a change of the colour settings.
//
// Main thread only. Destroyed before its MessageWindow.
class TrayIcon
{
public:
	// `icon` names the image for the dark taskbar and the icon's id;
	// `light_icon`, if any, the image for the light one.
	TrayIcon(MessageWindow &window, const wchar_t *icon, unsigned extra_flags = 0,
	         HINSTANCE instance = GetModuleHandleW(nullptr), const wchar_t *light_icon = nullptr);
	TrayIcon(const TrayIcon &) = delete;
	TrayIcon &operator=(const TrayIcon &) = delete;
	~TrayIcon();

	// Adds the icon and sets its version; also the "TaskbarCreated" handler.
	LRESULT RegisterIcon();
	// Takes the icon off for good: no "TaskbarCreated" adds it back. Also
	// done by the destructor.
	void Remove();

	unsigned callback_message() const noexcept { return data_.uCallbackMessage; }

	// Shows the image for the theme the system uses now, if it changed.
	void FollowTheme();

protected:
	MessageWindow &window_;

private:
	NOTIFYICONDATAW data_ = {};
	HICON dark_ = nullptr;
	HICON light_ = nullptr; // null without a light image
	CallbackCookie taskbar_created_;
	CallbackCookie setting_change_;
	bool removed_ = false;
};
