#pragma once
#include <windows.h>

#include <chrono>

#include "windows/window.hpp"

struct EngineState;

// Rebuilds the per-monitor taskbar map from scratch and asks for a look at
// every window. The caller holds the engine lock: the worker, or the main
// thread before the worker starts.
void RebuildTaskbarMap(EngineState &engine);

// Rebuilds the map under the engine lock, waiting for it: only where no worker
// runs (the start, a test).
void RefreshHandles(EngineState &engine);
// The main thread's refresh: rebuilds the map at once when the engine lock is
// free, and otherwise has the worker rebuild it at its next iteration. The
// main thread never waits for the lock, which the worker holds across calls
// that hang while Explorer hangs (the virtual-desktop query).
void RefreshHandlesSoon();

// How long after a display change Explorer has made and destroyed the
// monitors' taskbars: it does so as it handles the change, a moment after the
// broadcast, and the old secondary taskbar still exists meanwhile.
inline constexpr std::chrono::milliseconds kDisplaySettleTime{2000};
// WM_DISPLAYCHANGE: the map now (RefreshHandlesSoon), and once more when the
// taskbars have settled. Main thread.
void OnDisplayChange();

// A window was created or is being destroyed (EVENT_OBJECT_CREATE,
// EVENT_OBJECT_DESTROY): refreshes (RefreshHandlesSoon) when it is a taskbar
// that still exists, and has the worker refresh when a window that is gone
// was one of the map's taskbars. Main thread.
void OnTaskbarEvent(const Window &window);

// The exit's restore: the peek button shown and every taskbar back to the
// system look. Main thread, once the worker has ended. The sends involved let
// events and sent messages in on this thread ("TaskbarCreated", a display
// change, a taskbar event), and the refresh they cause rebuilds the map; so
// the restore works on a copy taken under the engine lock, which it does not
// hold while it sends. Null: no engine, every taskbar is asked.
void RestoreTaskbars(EngineState *engine);
// The same without the engine's state, for an exit whose worker is stuck in a
// call to a hung Explorer and holds the engine lock: every taskbar found by
// its class is asked for the system look and the peek button is shown again
// if it is the transparent one we leave, with bounded sends only and nothing
// remembered. Main thread; any thread on the crash path below.
void RestoreTaskbarsWithoutEngine();

// The crash path's restore (an unhandled exception or a fatal report): no
// look is applied any more from here on (FreezeLooks), an accent the worker
// may be applying right now is waited for (bounded), and then the restore
// without the engine, which the crashing thread may hold. Any thread.
void RestoreTaskbarsAtTheEnd();
