#include "tray/trayicon.hpp"

#include <commctrl.h>

#include <cwchar>

#include "diagnostics/msplog.hpp"
#include "windows/random.hpp"

// The shell reads the whole record, version 0 included.
static_assert(sizeof(NOTIFYICONDATAW) == 956);

TrayIcon::TrayIcon(MessageWindow &window, const wchar_t *icon, unsigned extra_flags, HINSTANCE instance)
    : window_(window)
{
	data_.cbSize = sizeof(data_);
	data_.hWnd = window_.window();
	data_.uID = LOWORD(reinterpret_cast<uintptr_t>(icon));
	data_.uFlags = extra_flags | NIF_MESSAGE | NIF_ICON | NIF_TIP;
	ErrorHandle(LoadIconMetric(instance, icon, LIM_SMALL, &data_.hIcon), ErrorLevel::Log, L"Failed to load tray icon.");
	wcscpy_s(data_.szTip, L"Mistpane");
	data_.uCallbackMessage = GetRandomNumber<unsigned>(0x8000, 0xBFFF);

	RegisterIcon();
	taskbar_created_ = window_.RegisterCallback(RegisterWindowMessageW(L"TaskbarCreated"),
	                                            [this](WPARAM, LPARAM) { return RegisterIcon(); });
}

TrayIcon::~TrayIcon()
{
	if (!Shell_NotifyIconW(NIM_DELETE, &data_)) {
		Log::OutputMessage(L"Failed to notify shell of icon deletion.");
	}
	window_.UnregisterCallback(taskbar_created_);
	if (data_.hIcon && !DestroyIcon(data_.hIcon)) {
		LastErrorHandle(ErrorLevel::Log, L"Failed to destroy tray icon.");
	}
}

LRESULT TrayIcon::RegisterIcon()
{
	// Without Explorer there is no notification area yet; the next
	// "TaskbarCreated" tries again.
	if (!Shell_NotifyIconW(NIM_ADD, &data_)) {
		Log::OutputMessage(L"Failed to notify shell of icon addition.");
	}
	if (!Shell_NotifyIconW(NIM_SETVERSION, &data_)) {
		Log::OutputMessage(L"Failed to notify shell of icon version.");
	}
	return 0;
}
