#pragma once
#include <windows.h>

// "Mistpane.exe --check": finds out, on the user's own computer, what the
// tests can only play with stand-ins (whether a look is seen on the taskbar,
// which events arrive, how fast the look follows, what it costs), writes it
// all down in a Markdown file beside the logs and opens it.
//
// It takes over from the running instance through the handover, as a start
// does (the instance saves what it holds and leaves the looks on), and starts
// the program again when it is done. Its own "TrayWindow" answers the
// handover too: a start during the check cuts it short, and that start then
// runs instead of the one the check would have made. Every step is bounded,
// and the whole check ends within a minute.
//
// Main thread only; returns the process's exit code.
int RunCheck(HINSTANCE instance);

// "Mistpane.exe --check-window PID": the window the check maximises,
// restores, moves and renames. It lives in a process of its own because the
// program's hooks follow every process but their own. It ends when closed,
// when the check's process (PID) ends, or after two minutes.
int RunCheckWindow(HINSTANCE instance, DWORD check_process);
