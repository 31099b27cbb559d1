#pragma once
#include <windows.h>

#include "windows/window.hpp"

// Rebuilds the per-monitor taskbar map from scratch. Main thread; takes the
// engine lock while it rebuilds.
void RefreshHandles();

// Callback of the taskbar-creation hook (EVENT_OBJECT_CREATE and
// EVENT_OBJECT_DESTROY): refreshes when the window is a taskbar that still
// exists. Main thread.
void OnTaskbarEvent(DWORD event, const Window &window, LONG, LONG, DWORD, DWORD);
