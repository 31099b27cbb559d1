#include "app/detection.hpp"

#include <shellapi.h>

#include <algorithm>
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

std::unordered_set<HMONITOR> CoveredMonitors(HWND front, HWND main_taskbar, const std::vector<HMONITOR> &monitors)
{
	std::unordered_set<HMONITOR> covered;
	// The desktop covers every monitor and is behind everything else.
	if (!front || monitors.empty() || front == GetDesktopWindow() || front == GetShellWindow()) {
		return covered;
	}
	// One question answers for nearly every front window: a framed,
	// hidden or minimised one covers nothing.
	const LONG style = GetWindowLongW(front, GWL_STYLE);
	if ((style & WS_CAPTION) == WS_CAPTION || (style & (WS_VISIBLE | WS_MINIMIZE)) != WS_VISIBLE) {
		return covered;
	}
	DWORD process = 0;
	GetWindowThreadProcessId(front, &process);
	DWORD shell = 0;
	GetWindowThreadProcessId(main_taskbar, &shell);
	// The desktop and Explorer's own views are the taskbars' process; our own
	// windows are never in the way.
	if (process == 0 || process == shell || process == GetCurrentProcessId()) {
		return covered;
	}
	const Window window(front);
	RECT rect = {};
	if (window.get_attribute<int>(DWMWA_CLOAKED) != 0 || !GetWindowRect(front, &rect)) {
		return covered;
	}
	for (const HMONITOR monitor : monitors) {
		MONITORINFO info = {};
		info.cbSize = sizeof(info);
		if (GetMonitorInfoW(monitor, &info) && rect.left <= info.rcMonitor.left && rect.top <= info.rcMonitor.top &&
		    rect.right >= info.rcMonitor.right && rect.bottom >= info.rcMonitor.bottom) {
			covered.insert(monitor);
		}
	}
	if (covered.empty()) {
		QUERY_USER_NOTIFICATION_STATE state = QUNS_ACCEPTS_NOTIFICATIONS;
		if (SUCCEEDED(SHQueryUserNotificationState(&state)) &&
		    (state == QUNS_RUNNING_D3D_FULL_SCREEN || state == QUNS_BUSY || state == QUNS_PRESENTATION_MODE)) {
			const HMONITOR monitor = MonitorFromWindow(front, MONITOR_DEFAULTTONULL);
			if (std::find(monitors.begin(), monitors.end(), monitor) != monitors.end()) {
				covered.insert(monitor);
			}
		}
	}
	return covered;
}
