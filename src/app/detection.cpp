#include "app/detection.hpp"

#include <cwctype>
#include <unordered_map>

#include "app/blacklistmatch.hpp"
#include "config/config.hpp"
#include "platform/win32.hpp"

bool QualifiesAsMaximised(const Window &window, HMONITOR &monitor)
{
	// One question rules out nearly every window: a window that is neither
	// visible nor maximised in its style can pass neither of the first two
	// tests (the placement's show state comes from the same style bit). The
	// tests themselves still decide; the rest are asked only of the few
	// visible maximised windows.
	const LONG style = GetWindowLongW(window, GWL_STYLE);
	if ((style & (WS_VISIBLE | WS_MAXIMIZE)) != (WS_VISIBLE | WS_MAXIMIZE)) {
		return false;
	}
	if (!IsWindowVisible(window) || window.placement().showCmd != SW_MAXIMIZE ||
	    window.get_attribute<int>(DWMWA_CLOAKED) != 0 || IsBlacklisted(window) || !window.on_current_desktop()) {
		return false;
	}
	monitor = MonitorFromWindow(window, MONITOR_DEFAULTTOPRIMARY);
	return true;
}

BOOL CALLBACK EnumWindowsProcess(HWND handle, LPARAM table)
{
	HMONITOR monitor = nullptr;
	if (QualifiesAsMaximised(Window(handle), monitor)) {
		reinterpret_cast<std::unordered_map<HWND, HMONITOR> *>(table)->insert_or_assign(handle, monitor);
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
	// Search's process by Windows release: SearchUI.exe (Cortana, up to
	// 1903), SearchApp.exe (from 2004), SearchHost.exe (Windows 11, whose
	// search a classic taskbar opens too).
	const auto file = window.filename();
	return FileNameIs(*file, L"SearchUI.exe") || FileNameIs(*file, L"SearchApp.exe") ||
	       FileNameIs(*file, L"SearchHost.exe");
}

bool IsTimeline(const Window &window, bool at_least_17063)
{
	if (at_least_17063) {
		return *window.classname() == L"Windows.UI.Core.CoreWindow" && FileNameIs(*window.filename(), L"Explorer.exe");
	}
	return *window.classname() == L"MultitaskingViewFrame";
}

Front ClassifyForeground(const Window &window)
{
	if (!window) {
		return Front::None;
	}
	static const bool at_least_17063 = win32::IsAtLeastBuild(kFluentBuild);
	// The two cannot both hold: the Timeline is Explorer's, search is not.
	if (IsTimeline(window, at_least_17063)) {
		return Front::Timeline;
	}
	return IsCortana(window) ? Front::Search : Front::Other;
}
