#pragma once
#include <windows.h>

#include <string>

#include "app/decision.hpp"
#include "windows/window.hpp"

// The tests behind the dynamic appearances, and the peek button.
//
// Thread rule: the worker, holding the engine lock (TogglePeek without it);
// TogglePeek also on the main thread at shutdown, after the worker has ended.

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

// Shows the desktop-peek button at the end of the main taskbar, or makes it
// fully transparent (it keeps working). Does nothing when neither the wanted
// state nor the main taskbar changed since the last call, unless asked to
// look again (Explorer may have made a new button in the same taskbar). A
// button not looked at before (the first call, a new main taskbar, a look
// again) counts as visible, unless it is layered and fully transparent as an
// earlier run may have left it. Its style change sends to Explorer's thread:
// call it without the engine lock. The worker; the main thread once the
// worker has ended.
void TogglePeek(const bool &show, const Window &main_taskbar, bool look_again = false);

// For a restore without the engine (its worker stuck in a call), with no
// memory of earlier calls and only bounded sends: the button made visible
// again if it is the transparent one we leave. Any thread.
void ShowPeekButtonAgain(const Window &main_taskbar);

// The desktop-peek events (0x21 start, 0x22 end). Main thread.
void OnPeekEvent(DWORD event);
