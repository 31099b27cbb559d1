#include "app/detection.hpp"

#include <shellapi.h>

#include <algorithm>
#include <chrono>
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

namespace
{
// The last answer about an unframed window in front, kept while the same
// window stands at the same place over the same taskbars: a monitor's
// rectangle costs a round trip to the server under Wine and more on Windows
// than the look it would spare, and a full-screen window stays put for
// minutes. Asked again at least once a second, so a display whose size
// changed under a window that did not move is seen within that. Worker only.
struct CoverAnswer {
	HWND front = nullptr;
	HWND taskbar = nullptr;
	RECT rect = {};
	std::vector<HMONITOR> monitors;
	std::chrono::steady_clock::time_point asked;
	std::unordered_set<HMONITOR> covered;
};
CoverAnswer last_cover;
constexpr auto kCoverAnswerLife = std::chrono::seconds(1);

bool SameRect(const RECT &a, const RECT &b)
{
	return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
}

std::unordered_set<HMONITOR> AskWhatItCovers(HWND front, HWND main_taskbar, const std::vector<HMONITOR> &monitors,
                                             const RECT &rect)
{
	std::unordered_set<HMONITOR> covered;
	DWORD process = 0;
	GetWindowThreadProcessId(front, &process);
	DWORD shell = 0;
	GetWindowThreadProcessId(main_taskbar, &shell);
	// The desktop and Explorer's own views are the taskbars' process; our own
	// windows are never in the way.
	if (process == 0 || process == shell || process == GetCurrentProcessId() || front == GetShellWindow() ||
	    Window(front).get_attribute<int>(DWMWA_CLOAKED) != 0) {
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
} // namespace

std::unordered_set<HMONITOR> CoveredMonitors(FrontStyle &front_style, HWND main_taskbar,
                                             const std::vector<HMONITOR> &monitors)
{
	const HWND front = front_style.window();
	// The desktop covers every monitor and is behind everything else.
	if (!front || monitors.empty() || front == GetDesktopWindow()) {
		return {};
	}
	// One question, which the look at the front shares, answers for nearly
	// every front window: a framed, hidden or minimised one covers nothing.
	const LONG style = front_style.style();
	RECT rect = {};
	if ((style & WS_CAPTION) == WS_CAPTION || (style & (WS_VISIBLE | WS_MINIMIZE)) != WS_VISIBLE ||
	    !GetWindowRect(front, &rect)) {
		return {};
	}
	const auto now = std::chrono::steady_clock::now();
	if (front != last_cover.front || main_taskbar != last_cover.taskbar || !SameRect(rect, last_cover.rect) ||
	    monitors != last_cover.monitors || now - last_cover.asked >= kCoverAnswerLife) {
		last_cover = {front, main_taskbar, rect, monitors, now, AskWhatItCovers(front, main_taskbar, monitors, rect)};
	}
	return last_cover.covered;
}

bool FrontStillCovers(bool front_unchanged)
{
	const HWND front = front_unchanged ? last_cover.front : GetForegroundWindow();
	RECT rect = {};
	// A window that is minimised moves off the screen, and one that is hidden
	// or closed hands the front to another: the place and the front say it.
	return front && front == last_cover.front && !last_cover.covered.empty() &&
	       std::chrono::steady_clock::now() - last_cover.asked < kCoverAnswerLife && GetWindowRect(front, &rect) &&
	       SameRect(rect, last_cover.rect);
}
