#pragma once
#include <windows.h>

#include "app/exitreason.hpp"

// The handover between starts: ask the running instance to step down, and
// become the running instance once it has let go of the instance mutex. In a
// burst of starts the newest one wins: every older start that is still
// waiting sees the newer one and gives up, so once the starts settle exactly
// one instance runs, and no instance starts reading or saving the settings
// before the one it replaces has ended. A start that finds no window yet (the
// running instance is itself still starting) looks again until the limit.
//
// Main thread only: the instance mutex belongs to the thread that takes it.

struct TakeOverResult {
	bool ours = false;     // false: a newer start took over first
	bool replaced = false; // an instance's window was asked to step down
};
// `why`: the handover message's wParam (0, or kHandOverForCheck).
TakeOverResult TakeOver(WPARAM why = 0);
