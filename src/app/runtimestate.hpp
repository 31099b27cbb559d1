#pragma once
#include <windows.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <unordered_map>
#include <unordered_set>

#include "app/decision.hpp"
#include "app/exitreason.hpp"
#include "app/windowstate.hpp"
#include "diagnostics/inplace.hpp"
#include "config/config.hpp"
#include "windows/window.hpp"

struct TaskbarEntry {
	Window window;
	// The look the last choice gave it: each application takes that look's
	// appearance from the iteration's settings, so a colour or accent change
	// reaches the taskbar at the next one. None: the system's own look, while
	// high contrast is on.
	std::optional<Look> look = Look::Regular;
};

// The engine's state, owned by an Engine for the run (the run owner makes it
// before the peek and taskbar hooks and the worker, and drops it after them).
//
// Threads: the worker holds taskbars_mutex (the engine lock) for a whole
// iteration and reads and writes taskbars, main_taskbar, the window table and
// normal_applied under it, and it may hold it across a call into a hung
// Explorer; RefreshHandles (the start, before the worker) waits for it while
// it builds the map, RefreshHandlesSoon (main thread) only tries it and
// otherwise leaves the rebuild to the worker, RestoreTaskbars (main thread,
// worker gone) takes it while it copies it with each taskbar's
// normal_applied. The window notes are written by the event callbacks on the main
// thread (any thread for RequestFullScan) under their own leaf lock. Lock order: the engine lock first, then the
// blacklist lock, then one window-cache lock or the virtual-desktop manager's,
// then the log lock.
struct EngineState {
	std::mutex taskbars_mutex;
	Window main_taskbar = NullWindow;
	std::unordered_map<HMONITOR, TaskbarEntry> taskbars;
	WindowState::Tables windows;
	// Per taskbar window: whether the system look has been asked for since the
	// last accent. Grows by one entry per taskbar window ever seen; a stale
	// handle's entry stays, which costs a few bytes per Explorer restart.
	std::unordered_map<Window, bool> normal_applied;
	// The main thread's window that installs and removes the hooks on
	// the worker's word (WindowTracking::FollowMessage); null: nobody
	// to tell. Set before the worker starts, read by the worker only.
	Window hook_owner = NullWindow;
	// Whether the worker goes on: its owner (WorkerThread) writes, the worker
	// reads it between iterations and between the taskbars of one, without
	// the lock; a change only has to become visible eventually.
	std::atomic<bool> running = true;

	// Everything besides the windows' own state that the worker's choice
	// depends on, and what the last choice was made from (nothing before the
	// first). Worker only, under the engine lock.
	struct Inputs {
		Switches switches;
		bool start, peek;
		uint32_t blacklist;
		bool high_contrast;
		bool operator==(const Inputs &) const = default;
	};
	std::optional<Inputs> last_inputs;
	// Whether the last choice shows the peek button. Worker only, under the
	// engine lock.
	bool show_peek = true;
	// The monitors whose taskbars the last iteration left alone, covered by a
	// full-screen window in front. Worker only, under the engine lock.
	std::unordered_set<HMONITOR> covered;
	// Whether the last iteration found every taskbar covered by a full-screen
	// window in front. Worker only.
	bool all_covered = false;

	// What the event callbacks tell the worker, read without the lock: a
	// change only has to become visible to it eventually. Whether a desktop
	// peek is on: the peek hook's callback writes it, through the engine in
	// place (a WinEvent callback is handed no context), and so does
	// WindowTracking::Follow when it puts the hook on or takes it off.
	std::atomic<bool> peek_active = false;
	// Whether the Start menu is open: the run owner hands it to its Start-menu
	// watch, whose sink writes it (StartMenuWatch, app/appvisibilitysink.*).
	std::atomic<bool> start_visible = false;

	// The peek button as TogglePeek last left it: which main taskbar's button
	// (null until the first call) and whether it was shown. The worker only,
	// outside the engine lock (TogglePeek sends to Explorer), then the main
	// thread once the worker has ended.
	Window peek_applied_to = NullWindow;
	bool peek_looked_at = false;
	bool peek_shown = true;
};

// The engine's state, in place for the owner's lifetime: the WinEvent hooks'
// callbacks and the crash path's restore reach it, and neither can be handed
// it. Create it before, and destroy it after, every hook and thread that
// reaches it. Only one at a time: a second one while the first lives does
// nothing. Without one the hooks' notes are dropped, the map is not rebuilt
// and the worker does nothing.
using Engine = InPlace<EngineState>;

// The state of the Engine in place, or null: only for the code that cannot be
// handed it (the hooks' callbacks, the crash path, window procedures); the
// run owner hands its engine to the worker and to what the worker calls.
inline EngineState *CurrentEngine() noexcept
{
	return Engine::Current();
}

// Records in `why` why we stop and posts the quit message; answers 0, so a
// window-message handler can return it. `why` is the run owner's, which reads
// it on the way down; the tray's window procedure and menu commands, which it
// hands `why`, call this. Main thread.
LRESULT ExitApp(EXITREASON &why, EXITREASON reason);
