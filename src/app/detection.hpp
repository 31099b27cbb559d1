#pragma once
#include <windows.h>

#include <string>
#include <unordered_set>
#include <vector>

#include "app/decision.hpp"
#include "windows/window.hpp"

// The tests behind the dynamic appearances.
//
// Thread rule: the worker, holding the engine lock.

// The window in front and its style, asked for at most once per iteration of
// the worker: the covered-taskbar test and the look at the front both need
// it, and under Wine each ask is a round trip to the server. Worker only.
class FrontStyle
{
public:
	explicit FrontStyle(HWND window) : window_(window) {}
	HWND window() const { return window_; }
	LONG style()
	{
		if (!read_) {
			style_ = window_ ? GetWindowLongW(window_, GWL_STYLE) : 0;
			read_ = true;
		}
		return style_;
	}

private:
	HWND window_;
	LONG style_ = 0;
	bool read_ = false;
};

// Tests 1 to 5 of a maximised window, cheapest first: visible, placement
// maximised, not cloaked, not blacklisted, on the current virtual desktop.
// Sets `monitor` (MONITOR_DEFAULTTOPRIMARY) when it qualifies; whether that
// monitor has a taskbar is the decision's business.
bool QualifiesAsMaximised(const Window &window, HMONITOR &monitor);

// The full look's EnumWindows callback: adds each qualifying window to the
// std::unordered_map<HWND, HMONITOR> that LPARAM points at. Always goes on
// to the next window.
BOOL CALLBACK EnumWindowsProcess(HWND handle, LPARAM table);

// Lengths equal and every character equal after towlower.
bool FileNameIs(const std::wstring &name, const std::wstring &expected);

// Cortana or the search pane: not cloaked, owned by SearchUI.exe,
// SearchApp.exe or SearchHost.exe.
bool IsCortana(const Window &window);
// The Timeline (build 17063 on) or, before it, the Task View.
bool IsTimeline(const Window &window, bool at_least_17063);
// Which of them the foreground window is (None for NullWindow).
Front ClassifyForeground(const Window &window);

// The monitors among `monitors` (the taskbars') that the window in front covers
// whole: a full-screen window (a video, a game, a slide show, a browser's
// full screen) of a process other than ours and the taskbars' own, visible,
// not minimised, not cloaked and without a caption (a framed window, a
// maximised one too, leaves the taskbar to be seen). Windows has a word for
// the front's state, SHQueryUserNotificationState: a full-screen Direct3D
// program, a full-screen program ("busy") or presentation mode count for the
// front's own monitor even where its rectangle falls short (an exclusive
// mode may change the display's size). A framed front costs one question.
// `main_taskbar` names the taskbars' process.
std::unordered_set<HMONITOR> CoveredMonitors(FrontStyle &front, HWND main_taskbar,
                                             const std::vector<HMONITOR> &monitors);
// True while the window in front is still the one CoveredMonitors last found
// covering a monitor, where it was, and that answer is fresh: the worker's
// look between pauses while every taskbar is covered, two questions instead
// of an iteration, or one (its place) when `front_unchanged` says that a new
// window in front would have been announced and nothing was heard.
bool FrontStillCovers(bool front_unchanged);
