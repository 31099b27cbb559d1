#include "tray/trayicon.hpp"

#include <cwchar>

#include "diagnostics/msplog.hpp"
#include "platform/theme.hpp"
#include "platform/win32.hpp"
#include "windows/icon.hpp"
#include "windows/random.hpp"

namespace
{
// The notification area's requests are sends to the main taskbar without a
// timeout of their own. With no taskbar at all they fail at once.
bool ShellAnswers()
{
	const HWND taskbar = FindWindowW(L"Shell_TrayWnd", nullptr);
	return !taskbar || win32::Answers(taskbar);
}
} // namespace

// The shell reads the whole record, version 0 included.
static_assert(sizeof(NOTIFYICONDATAW) == 956);

TrayIcon::TrayIcon(MessageWindow &window, const wchar_t *icon, unsigned extra_flags, HINSTANCE instance,
                   const wchar_t *light_icon)
    : window_(window)
{
	data_.cbSize = sizeof(data_);
	data_.hWnd = window_.window();
	data_.uID = LOWORD(reinterpret_cast<uintptr_t>(icon));
	data_.uFlags = extra_flags | NIF_MESSAGE | NIF_ICON | NIF_TIP;
	ErrorHandle(LoadIconForMetric(instance, icon, SM_CXSMICON, &dark_), ErrorLevel::Log, L"Failed to load tray icon.");
	if (light_icon) {
		ErrorHandle(LoadIconForMetric(instance, light_icon, SM_CXSMICON, &light_), ErrorLevel::Log,
		            L"Failed to load the tray icon for the light theme.");
	}
	data_.hIcon = light_ && SystemUsesLightTheme() ? light_ : dark_;
	wcsncpy_s(data_.szTip, ShownText(IDS_TOOLTIP).c_str(), _TRUNCATE);
	data_.uCallbackMessage = GetRandomNumber<unsigned>(0x8000, 0xBFFF);
	// Explorer sends the clicks on the icon from its own, lower integrity
	// level when we run elevated.
	win32::AllowMessageFromLowerIntegrity(window_.window(), data_.uCallbackMessage);

	RegisterIcon();
	taskbar_created_ = window_.RegisterCallback(RegisterWindowMessageW(L"TaskbarCreated"),
	                                            [this](WPARAM, LPARAM) { return RegisterIcon(); });
	setting_change_ = window_.RegisterCallback(WM_SETTINGCHANGE, [this](WPARAM, LPARAM lParam) {
		const auto *area = reinterpret_cast<const wchar_t *>(lParam);
		if (area && wcscmp(area, kColorSetChange) == 0) {
			FollowTheme();
		}
		return LRESULT{0};
	});
}

TrayIcon::~TrayIcon()
{
	Remove();
	for (const HICON image : {dark_, light_}) {
		if (image && !DestroyIcon(image)) {
			LastErrorHandle(ErrorLevel::Log, L"Failed to destroy tray icon.");
		}
	}
}

void TrayIcon::Remove()
{
	if (removed_) {
		return;
	}
	removed_ = true;
	// First: the removal below is a send to the taskbar, and a
	// "TaskbarCreated" that arrives during it must not add the icon back.
	window_.UnregisterCallback(taskbar_created_);
	window_.UnregisterCallback(setting_change_);
	// A hung taskbar would hold up the exit for as long as it hangs; the
	// shell drops the icon of a process that is gone by itself.
	if (!ShellAnswers()) {
		Log::OutputMessage(L"The taskbar does not answer; the icon is left to the shell.");
	} else if (!Shell_NotifyIconW(NIM_DELETE, &data_)) {
		Log::OutputMessage(L"Failed to notify shell of icon deletion.");
	}
}

LRESULT TrayIcon::RegisterIcon()
{
	// Without Explorer there is no notification area yet, and a hung one
	// would hold up the main thread; the next "TaskbarCreated" tries again.
	if (!ShellAnswers()) {
		Log::OutputMessage(L"Failed to notify shell of icon addition: the taskbar does not answer.");
		return 0;
	}
	if (!Shell_NotifyIconW(NIM_ADD, &data_)) {
		Log::OutputMessage(L"Failed to notify shell of icon addition.");
	}
	if (!Shell_NotifyIconW(NIM_SETVERSION, &data_)) {
		Log::OutputMessage(L"Failed to notify shell of icon version.");
	}
	return 0;
}

void TrayIcon::FollowTheme()
{
	const HICON wanted = light_ && SystemUsesLightTheme() ? light_ : dark_;
	if (wanted == data_.hIcon) {
		return;
	}
	data_.hIcon = wanted;
	// A hung taskbar would hold up the main thread; the icon then changes
	// with the next "TaskbarCreated", which adds it with the wanted image.
	if (!ShellAnswers()) {
		Log::OutputMessage(L"Failed to change the tray icon for the theme: the taskbar does not answer.");
		return;
	}
	NOTIFYICONDATAW change = data_;
	change.uFlags = NIF_ICON;
	if (!Shell_NotifyIconW(NIM_MODIFY, &change)) {
		Log::OutputMessage(L"Failed to change the tray icon for the theme.");
	}
}
