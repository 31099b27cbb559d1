#pragma once
#include <windows.h>

#include <chrono>

#include "windows/window.hpp"

struct EngineState;

// Rebuilds the per-monitor taskbar map from scratch and asks for a look at
// every window. The caller holds the engine lock: the worker, or the main
// thread before the worker starts.
void RebuildTaskbarMap(EngineState &engine);

// Rebuilds the map under the engine lock. Main thread.
void RefreshHandles();

// How long after a display change Explorer has made and destroyed the
// monitors' taskbars: it does so as it handles the change, a moment after the
// broadcast, and the old secondary taskbar still exists meanwhile.
inline constexpr std::chrono::milliseconds kDisplaySettleTime{2000};
// WM_DISPLAYCHANGE: the map now, and once more when the taskbars have settled.
// Main thread.
void OnDisplayChange();

// A window was created or is being destroyed (EVENT_OBJECT_CREATE,
// EVENT_OBJECT_DESTROY): refreshes when it is a taskbar that still exists,
// and has the worker refresh when a window that is gone was one of the map's
// taskbars. Main thread.
void OnTaskbarEvent(const Window &window);

// The exit's restore: the peek button shown and every taskbar back to the
// system look. Main thread, once the worker has ended. The sends involved let
// events and sent messages in on this thread ("TaskbarCreated", a display
// change, a taskbar event), and the refresh they cause rebuilds the map; so
// the restore works on a copy taken under the engine lock, which it does not
// hold while it sends.
void RestoreTaskbars();
