#pragma once
#include <windows.h>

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
