#pragma once
#include <windows.h>

#include "windows/window.hpp"

// Rebuilds the per-monitor taskbar map from scratch. Main thread; takes the
// engine lock while it rebuilds.
void RefreshHandles();

// A window was created or is being destroyed (EVENT_OBJECT_CREATE,
// EVENT_OBJECT_DESTROY): refreshes when it is a taskbar that still exists.
// Main thread.
void OnTaskbarEvent(const Window &window);

// The exit's restore: the peek button shown and every taskbar back to the
// system look. Main thread, once the worker has ended. The sends involved let
// events and sent messages in on this thread ("TaskbarCreated", a display
// change, a taskbar event), and the refresh they cause rebuilds the map; so
// the restore works on a copy taken under the engine lock, which it does not
// hold while it sends.
void RestoreTaskbars();
