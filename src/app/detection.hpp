#pragma once
#include <windows.h>

#include <string>

#include "app/decision.hpp"
#include "windows/window.hpp"

// The tests behind the dynamic appearances.
//
// Thread rule: the worker, holding the engine lock.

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

// Cortana or the search pane: not cloaked, owned by SearchUI.exe or SearchApp.exe.
bool IsCortana(const Window &window);
// The Timeline (build 17063 on) or, before it, the Task View.
bool IsTimeline(const Window &window, bool at_least_17063);
// Which of them the foreground window is (None for NullWindow).
Front ClassifyForeground(const Window &window);
