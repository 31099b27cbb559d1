#pragma once
#include <windows.h>

// Creates the hidden tray window "TrayWindow"/"Mistpane" with the program's
// message handlers and, unless NO_TRAY is set, the notification icon with its
// menu, every binding and every command. Call once, on the main thread, after
// the settings have been read; the window, icon and menu live until exit.
void InitializeTray(HINSTANCE instance);

// The menu's own refresh, run last before each display: start-at-sign-in
// item, items the system build lacks, the log item, the colour items and the
// main-monitor peek item. Main thread.
void RefreshMenu(HMENU menu);
