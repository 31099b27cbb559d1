#pragma once
#include <windows.h>

namespace Autostart {
// The menu's start-at-sign-in item (40053) before each display: shows the
// querying state, then the task's state once it is known (maybe at once).
void RefreshItem(HMENU menu);
// The item's command: disable when enabled, request enabling otherwise.
void Toggle();
} // namespace Autostart
