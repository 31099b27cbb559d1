#pragma once
// The tray menu's start-at-sign-in item: how the startup task's state
// (platform/autostart.hpp) looks in the menu, and its command.
#include <windows.h>

#include "platform/autostart.hpp"

namespace Autostart
{
// The menu's start-at-sign-in item (IDM_AUTOSTART) before each display: shows the
// querying state, then the task's state once it is known (maybe at once).
void RefreshItem(HMENU menu);
// The item's command: disable when enabled, request enabling otherwise.
void Toggle();
} // namespace Autostart

// Shows `state` in the menu's start-at-sign-in item: its text, check mark and
// whether it can be chosen. Menu functions only, so any thread.
void UpdateAutostartItem(HMENU menu, Autostart::StartupTaskState state);
