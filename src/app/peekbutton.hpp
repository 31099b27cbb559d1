#pragma once
#include <windows.h>

#include "windows/window.hpp"

struct EngineState;

// The desktop-peek button at the end of the main taskbar, and the peek it
// starts. Each function says which threads call it.

// Shows the desktop-peek button at the end of the main taskbar, or makes it
// fully transparent (it keeps working). Does nothing when neither the wanted
// state nor the main taskbar changed since the last call, unless asked to
// look again (Explorer may have made a new button in the same taskbar). A
// button not looked at before (the first call, a new main taskbar, a look
// again) counts as visible, unless it is layered and fully transparent as an
// earlier run may have left it. Its style change sends to Explorer's thread:
// call it without the engine lock. The worker; the main thread once the
// worker has ended. `engine` keeps what the last call left.
void TogglePeek(EngineState &engine, const bool &show, const Window &main_taskbar, bool look_again = false);

// For a restore without the engine (its worker stuck in a call), with no
// memory of earlier calls and only bounded sends: the button made visible
// again if it is the transparent one we leave. Any thread.
void ShowPeekButtonAgain(const Window &main_taskbar);

// The desktop-peek events (0x21 start, 0x22 end). Main thread.
void OnPeekEvent(DWORD event);
