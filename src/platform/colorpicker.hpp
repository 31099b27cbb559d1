#pragma once
#include <windows.h>

// CPicker.dll is imported, so it loads with the program, although only the
// colour dialog needs it: the process hardening at start lets only
// Microsoft-, Store- or WHQL-signed libraries load from then on, and a
// CPicker.dll loaded on the first dialog would be refused on Windows (Wine
// does not enforce the policy, so no test here could show it).
namespace win32
{
// Opens a colour dialog for `colour` on a new thread and returns at once with
// its thread id, or 0 when no thread could be started. The dialog writes the
// colour while the user edits; `colour` must outlive it (a settings field).
// Any thread.
unsigned long PickColor(unsigned int &colour);
// A dialog thread: runs the dialog for the colour at `parameter`, then leaves
// the list of open dialogs. Returns 0.
unsigned long WINAPI PickerThreadProc(void *parameter);
// Closes every open colour dialog, unconfirmed, and waits for their threads.
// Main thread: at exit after the message loop has ended, and at a session end.
void ClosePickers();
} // namespace win32
