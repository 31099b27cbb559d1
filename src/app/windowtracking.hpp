#pragma once
#include <windows.h>

#include <optional>

#include "windows/eventhook.hpp"
#include "windows/window.hpp"

// Every WinEvent hook of the program, as one set: each event is hooked once
// and handed to every part that needs it (the window caches and blacklist
// verdicts, the taskbar map, the peek flag, the window notes of the
// maximised-window test).
//
// An out-of-context hook is sent every event of its range from every process
// it covers, and each delivery is a round trip to our main thread before the
// callback can drop it (about 140 us of CPU per event under Wine). Windows
// raises location changes for the cursor on every mouse move and for the
// caret while the user types, and name, show and hide events for countless
// child objects (list items, menus, the caret, the cursor): a desktop in use
// raises thousands a second. So the ranges that carry them are not hooked for
// every process. What each source covers:
//
//   standing, every process but ours:
//     EVENT_OBJECT_CREATE, EVENT_OBJECT_DESTROY   taskbars coming and going;
//                                                 destroyed windows leave the
//                                                 caches and the table
//     EVENT_SYSTEM_FOREGROUND                     Start, search and Timeline
//                                                 in front; which process the
//                                                 location hooks follow
//     0x21, 0x22                                  desktop peek
//   only while the maximised-window test or the dynamic peek needs them:
//     every process but ours:
//       EVENT_SYSTEM_MINIMIZESTART/END            minimised, restored from
//                                                 the taskbar
//       EVENT_SYSTEM_MOVESIZESTART/END            a drag or a resize by the
//                                                 user: its location events
//                                                 are not hooked until it
//                                                 ends; the end (also a snap
//                                                 or a move to another
//                                                 monitor) gets a full look
//       EVENT_OBJECT_CLOAKED/UNCLOAKED            another virtual desktop
//     the foreground window's process only, hooked again when it changes:
//       EVENT_OBJECT_SHOW/HIDE                    shown, hidden
//       EVENT_OBJECT_LOCATIONCHANGE               maximised, restored, moved
//                                                 to another monitor (not
//                                                 during a drag)
//       EVENT_OBJECT_NAMECHANGE                   renamed (title rules)
//
// The window a user maximises, restores or moves with the mouse or the
// keyboard is the foreground one, and becoming it raises the foreground
// event, which names the window: its own change is seen at once. What is
// left to the safety net (a full look every WindowState::kSafetyNetPeriod,
// which also forgets every title and blacklist verdict) is a window changed
// by a program while another process is in front: maximised, restored,
// shown or hidden without activation, or renamed. A maximised window that
// the user drags is restored by Windows inside the drag: the taskbar follows
// at the drop. Every step of a drag raises a location change, and under
// Wine each one delivered costs us about 190 us of CPU: a drag at 200 steps
// a second cost 5 to 8 times what the floor program costs, however little
// the callback and the worker did with them. Measured under Wine (the
// benchmark) with 1000 cursor, caret, child-name or child show/hide events a
// second from a process not in front: none reaches us (the program's own CPU
// stays what it is on a quiet desktop, 35 us per event before); what is left,
// about 8 us per event, is wineserver's, and the same with the window hooks
// off, when no hook of ours covers these events at all: Wine's price of any
// hook on the desktop. The shell-hook messages
// (RegisterShellHookWindow) would add minimise and monitor changes of
// windows not in front on Windows, but Wine refuses the registration (error
// 1400), so no test could ever see them arrive.
//
// Wine delivers nothing to a hook that has both a process filter and
// WINEVENT_SKIPOWNPROCESS; the process hooks need no skip anyway, since our
// own process is never the one they follow.
//
// Main thread: construct, destroy and call FollowWindows on the thread whose
// message loop takes the events; every callback runs there. Create it after
// the engine's state and the window caches, destroy it before them.
class WindowTracking
{
public:
	WindowTracking();
	~WindowTracking();
	WindowTracking(const WindowTracking &) = delete;
	WindowTracking &operator=(const WindowTracking &) = delete;

	// Installs (true) or removes (false) the hooks that only the
	// maximised-window test and the dynamic peek need. Coming back, they
	// forget every title and verdict, since renames went unseen meanwhile.
	void FollowWindows(bool on);
	bool following_windows() const noexcept { return window_hooks_.has_value(); }

	// The message the worker posts to the main thread's window (wParam: 1
	// on, 0 off) when the settings ask for the window hooks or no longer do.
	static UINT FollowWindowsMessage();

private:
	void OnEvent(DWORD event, const Window &window, LONG object, LONG child);
	// Moves the process hooks to the process of this window.
	void FollowProcessOf(HWND window);
	void HookLocations();

	struct WindowHooks {
		EventHook minimise, move_size, cloak;
		// The foreground's process and its hooks; none while our own process
		// or nothing is in front. No location hook during a drag.
		DWORD process = 0;
		std::optional<EventHook> show_hide, location, name;
		explicit WindowHooks(const EventHook::callback_t &callback);
	};

	EventHook::callback_t callback_;
	EventHook objects_, foreground_, peek_;
	std::optional<WindowHooks> window_hooks_;
};

// Forgets every cached title and blacklist verdict: renames of windows not
// in front are not announced to us. Any thread that may take the blacklist
// lock.
void ForgetTitles();
