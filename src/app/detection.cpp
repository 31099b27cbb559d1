#include "app/detection.hpp"

#include <cwctype>

#include "app/runtimestate.hpp"
#include "config/blacklist.hpp"
#include "config/config.hpp"
#include "platform/win32.hpp"

BOOL CALLBACK EnumWindowsProcess(HWND handle, LPARAM)
{
	const Window window(handle);
	// Cheapest tests first: most windows are hidden or not maximised, and the
	// rest are asked only of the few that are.
	if (!IsWindowVisible(window) || window.placement().showCmd != SW_MAXIMIZE ||
	    window.get_attribute<int>(DWMWA_CLOAKED) != 0 || IsBlacklisted(window) || !window.on_current_desktop()) {
		return TRUE;
	}
	const auto entry = taskbars.find(MonitorFromWindow(window, MONITOR_DEFAULTTOPRIMARY));
	if (entry == taskbars.end()) {
		return TRUE;
	}
	if (Config::Load(Config::DYNAMIC_WS)) {
		entry->second.appearance = &Config::MAXIMISED_APPEARANCE;
	}
	if (Config::Load(Config::PEEK_MODE) == Config::PEEK::Dynamic &&
	    (!Config::Load(Config::PEEK_ONLY_MAIN) || entry->second.window == main_taskbar)) {
		should_show_peek.store(true, std::memory_order_relaxed);
	}
	return TRUE;
}

bool FileNameIs(const std::wstring &name, const std::wstring &expected)
{
	if (name.size() != expected.size()) {
		return false;
	}
	for (size_t i = 0; i < name.size(); ++i) {
		if (towlower(name[i]) != towlower(expected[i])) {
			return false;
		}
	}
	return true;
}

bool IsCortana(const Window &window)
{
	if (window.get_attribute<int>(DWMWA_CLOAKED) != 0) {
		return false;
	}
	const auto file = window.filename();
	return FileNameIs(*file, L"SearchUI.exe") || FileNameIs(*file, L"SearchApp.exe");
}

bool IsTimeline(const Window &window, bool at_least_17063)
{
	if (at_least_17063) {
		return *window.classname() == L"Windows.UI.Core.CoreWindow" && FileNameIs(*window.filename(), L"Explorer.exe");
	}
	return *window.classname() == L"MultitaskingViewFrame";
}

void TogglePeek(const bool &show)
{
	static bool last_state = true;
	static Window applied_to = main_taskbar;
	if (show == last_state && main_taskbar == applied_to) {
		return;
	}

	// A null parent would search the top-level windows instead of the
	// taskbar's children, so each step needs the one before it.
	const Window notify_area = main_taskbar ? Window::Find(L"TrayNotifyWnd", L"", main_taskbar) : NullWindow;
	const Window button = notify_area ? Window::Find(L"TrayShowDesktopButtonWClass", L"", notify_area) : NullWindow;
	if (button) {
		// The style change is a send to Explorer's thread without a timeout;
		// a hung taskbar gets the state again at the next call.
		if (!win32::Answers(button)) {
			return;
		}
		const LONG style = GetWindowLongW(button, GWL_EXSTYLE);
		if (show) {
			SetWindowLongW(button, GWL_EXSTYLE, style & ~WS_EX_LAYERED);
		} else {
			// Transparent rather than hidden: the button stays where it is and
			// still shows the desktop when clicked.
			SetWindowLongW(button, GWL_EXSTYLE, style | WS_EX_LAYERED);
			SetLayeredWindowAttributes(button, 0, 0, LWA_ALPHA);
		}
	}
	last_state = show;
	applied_to = main_taskbar;
}

void OnPeekEvent(DWORD event, const Window &, LONG, LONG, DWORD, DWORD)
{
	peek_active.store(event == 0x21, std::memory_order_relaxed);
}
