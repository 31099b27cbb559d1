#pragma once
#include <windows.h>

// What the machine's state says about the looks, beside the settings and the
// windows: whether high contrast is on, whether anyone can see the taskbars
// at all (a locked or disconnected session, a display that is off) and
// whether battery saver asks for less work. Written on the main thread by the
// notifications (SystemWatch, app/systemwatch.hpp), read by the worker; each
// change reaches the worker at once.
namespace SystemState
{
// High contrast on: every taskbar gets the system look and the peek button
// is shown, whatever the settings say. A low-vision user's colour scheme is
// not covered by a clear taskbar.
void SetHighContrast(bool on);
bool HighContrast();

// The session, as WM_WTSSESSION_CHANGE tells it: locked, and disconnected
// (from the console or a remote client). Either hides every taskbar.
void SetLocked(bool locked);
void SetDisconnected(bool disconnected);
// The session's display, as GUID_SESSION_DISPLAY_STATUS tells it (a dimmed
// display still shows the taskbars).
void SetDisplayOff(bool off);
// True while nobody can see any taskbar.
bool Unseen();
// Signalled while someone can see the taskbars, reset while nobody can: the
// worker waits on it instead of waking at every pause.
HANDLE SeenEvent();

// Battery saver, as GUID_POWER_SAVING_STATUS and, where Windows has it,
// GUID_ENERGY_SAVER_STATUS tell it: on while either says so.
void SetPowerSaving(bool on);
void SetEnergySaver(bool on);
bool BatterySaver();

// Back to a machine with nobody's state known: seen, no high contrast, no
// saver. The watch's end, and tests.
void Reset();
} // namespace SystemState
