#pragma once
#include <windows.h>

#include <optional>

#include "app/decision.hpp"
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
//   always, Explorer's process only (the one with "Shell_TrayWnd", again at
//   each "TaskbarCreated": a new Explorer is a new process):
//     EVENT_OBJECT_CREATE                         taskbars coming
//     EVENT_OBJECT_DESTROY                        taskbars going, while no
//                                                 hook below takes every
//                                                 process's destroys
//   every process but ours, only while the settings ask for them:
//     EVENT_SYSTEM_FOREGROUND                     Start, search and Timeline
//                                                 in front; which process the
//                                                 location hooks follow
//     EVENT_OBJECT_DESTROY                        with it: destroyed windows
//                                                 leave the caches (what was
//                                                 in front) and the table
//     0x21, 0x22                                  desktop peek (only the
//                                                 regular look on peek needs
//                                                 it)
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
//     the foreground window's process only, from the moment a window comes
//     to front until its process raises the first event no consumer wants
//     (a caret, cursor or child object's):
//       EVENT_OBJECT_SHOW/HIDE                    shown, hidden
//       EVENT_OBJECT_LOCATIONCHANGE               maximised, restored, moved
//                                                 to another monitor (not
//                                                 during a drag)
//       EVENT_OBJECT_NAMECHANGE                   renamed (title rules)
//   and, not an event, once those hooks are gone: the worker reads the
//   window in front each iteration (WindowState::LookAtFront): its visible,
//   maximised and minimised style bits and, while it is visible and
//   maximised, its rectangle and title.
//   So the front window's own maximise, restore, move to another monitor,
//   hide and rename show at the next iteration without a hook on its
//   process; its show and the show of a window that comes to front are the
//   foreground event's. The window that leaves the front is looked at again.
//   Which window is in front is itself asked only when something may have
//   changed it (WindowState::WhoIsInFront): while the foreground event is
//   hooked, a quiet desktop, or a front whose process is hooked, costs the
//   worker no question at all between its pauses, and a front read costs one
//   (its style). With no setting asking about the front (no foreground
//   hook), it is asked once a second for the covered-taskbar test, and at
//   every iteration only while a taskbar is covered.
//
// The window a user maximises, restores or moves with the mouse or the
// keyboard is the foreground one, and becoming it raises the foreground
// event, which names the window: its own change is seen at once. What is
// left to the safety net (every WindowState::kSafetyNetPeriod, a look at the
// maximised windows and at the next WindowState::kSafetyNetReads others in
// turn, which also forgets every title and blacklist verdict) is a window
// changed by a program while it is not in front: maximised, restored, shown
// or hidden without activation, or renamed; once the front's process has
// raised an unwanted event (on a desktop in use, at once: the cursor over
// it, its caret), that includes its windows other than the front one. With
// more windows than that limit, a window maximised, shown or renamed that way
// is seen within a few periods (one restored or closed, within one). A
// maximised window that the user drags is restored by Windows inside the
// drag: the taskbar follows at the drop, and the front is not read during
// the drag.
//
// Why the front's process is not hooked for long: Microsoft's documentation
// of out-of-context hooks says each event of the range from every process
// covered is queued to the hooking thread, marshalled, before the callback
// can drop it; the process a user works in raises cursor, caret and child
// events by the thousand. Measured under Wine (scripts/bench) with 1000 such
// events a second from the window in front: about 22 ms a second on our
// main thread, 58 to 61 ms with its wineserver share, 8 times a quiet
// desktop (19 us an event in the program, 52 us with the server). Reading
// the front instead costs one question to the server per iteration while it
// is not maximised (its style), three while it is (its rectangle and, with a
// title rule, its title): about 6 to 33 us each, program and server
// together, on a quiet to a busy machine; GetWindowRect and not
// MonitorFromWindow, which costs five, or GetWindowPlacement, nine. Counted
// in wineserver's request trace, the worker asks per iteration, besides its
// pause: nothing on a quiet desktop, with a front whose process is hooked,
// under a load from behind or a drag; one question (the style) while the
// front is read; one (its place) while a full-screen window covers every
// taskbar. What these calls cost on Windows is not measured here. A drag at 200 steps a second, delivered,
// cost 5 to 8 times what the floor program costs, however little the
// callback and the worker did with them. With 1000 cursor, caret,
// child-name or child show/hide events a second from a process not in
// front none reaches us (the program's own CPU stays what it is on a quiet
// desktop). What was left, about 8 to 24 us per event, was wineserver's:
// under Wine, while any hook for every process exists, whatever its range,
// each NotifyWinEvent of every process is a round trip to the server to
// look for hooks, while a hook filtered to one process costs the other
// processes nothing (measured: 80 to 100 us a call with a hook for every
// process on another event range, 0.1 us with a hook filtered to another
// process). That is why every hook that can be filtered to one process is,
// and why the hooks for every process are only there while a setting needs
// them: with every dynamic mode off only Explorer's hook is left. The
// shell-hook messages (RegisterShellHookWindow) would add minimise and
// monitor changes of windows not in front on Windows, but Wine refuses the
// registration (error 1400), so no test could ever see them arrive.
//
// Wine delivers nothing to a hook that has both a process filter and
// WINEVENT_SKIPOWNPROCESS; the process hooks need no skip anyway, since our
// own process is never the one they follow.
//
// Main thread: construct, destroy and call Follow on the thread whose
// message loop takes the events; every callback runs there. Create it after
// the engine's state and the window caches, destroy it before them.
class WindowTracking
{
public:
	// What the settings ask the hooks to follow. The window hooks follow the
	// foreground's process, so windows imply the foreground.
	struct Needs {
		bool windows = true, foreground = true, peek = true;
		static Needs Of(const Switches &switches);
		bool operator==(const Needs &) const = default;
		// As the worker posts them (FollowMessage's wParam).
		WPARAM bits() const;
		static Needs FromBits(WPARAM bits);
	};

	// Every hook, as with the settings' defaults.
	WindowTracking();
	explicit WindowTracking(Needs needs);
	~WindowTracking();
	WindowTracking(const WindowTracking &) = delete;
	WindowTracking &operator=(const WindowTracking &) = delete;

	// Installs the hooks these needs ask for and removes the others. The
	// window hooks, coming back, forget every title and verdict, since
	// renames went unseen meanwhile.
	void Follow(Needs needs);
	// Hooks the windows of the process that has "Shell_TrayWnd" now: at
	// start, and again when a new Explorer announces its taskbar.
	void FollowExplorer();

	// The message the worker posts to the main thread's window (wParam:
	// Needs::bits) when the settings ask for other hooks.
	static UINT FollowMessage();

private:
	void OnEvent(DWORD event, const Window &window, LONG object, LONG child);
	void HookExplorer();
	// A new window in front: the process hooks go to its process, or come
	// back for it.
	void FollowFront(HWND window);
	// Its process raised an event no consumer wants.
	void DropFrontHooks();
	void HookLocations();

	struct WindowHooks {
		EventHook minimise, move_size, cloak;
		// The window in front and its process; the process hooks, while
		// armed: from the moment the window came to front until its process
		// raises an event no consumer wants. None while our own process or
		// nothing is in front. No location hook during a drag.
		HWND front = nullptr;
		DWORD process = 0;
		bool armed = false;
		// The window in a move or size loop, from its start to its end: its
		// process's location hook stays off meanwhile, even when it is
		// announced in front again (Wine takes seconds to move the front, and
		// the shell may announce it twice with another window between).
		HWND dragged = nullptr;
		std::optional<EventHook> show_hide, location, name;
		explicit WindowHooks(const EventHook::callback_t &callback);
	};

	EventHook::callback_t callback_;
	DWORD explorer_process_ = 0;
	std::optional<EventHook> explorer_, foreground_, destroy_, peek_;
	std::optional<WindowHooks> window_hooks_;
};

// Forgets every cached title and blacklist verdict: renames of windows not
// in front are not announced to us. Any thread that may take the blacklist
// lock.
void ForgetTitles();
