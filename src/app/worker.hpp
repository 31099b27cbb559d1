#pragma once
#include "windows/window.hpp"

// The appearance worker: keeps every taskbar in the appearance the settings
// and the dynamic situations ask for.

// The thread body: runs UpdateTaskbars and sleeps SLEEP_TIME ms until
// is_running turns false. Started once by wWinMain after the taskbar map
// has been filled, joined at shutdown.
void AppearanceWorker();

// One iteration: every eleventh recomputes which appearance each taskbar
// gets, every one applies it. Worker thread only; takes the engine lock for
// the whole iteration.
void UpdateTaskbars();

// The recompute for a given foreground window (NullWindow: none). The
// caller holds the engine lock.
void ChooseAppearances(const Window &foreground);
