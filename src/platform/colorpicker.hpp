#pragma once
#include <windows.h>

#include <functional>

// CPicker.dll is imported, so it loads with the program, although only the
// colour dialog needs it: the process hardening at start lets only
// Microsoft-, Store- or WHQL-signed libraries load from then on, and a
// CPicker.dll loaded on the first dialog would be refused on Windows (Wine
// does not enforce the policy, so no test here could show it).
namespace win32
{
// Told, on the dialog's thread, of each colour the dialog has put in the
// value it edits, at most 10 ms after it did, and once more as it closes
// (`closing`: the colour it leaves there, the starting one after a cancel).
using ColourChanged = std::function<void(unsigned int colour, bool closing)>;

// Opens a colour dialog for `colour` on a new thread and returns at once with
// its thread id, or 0 when no thread could be started. The dialog writes the
// colour while the user edits; `colour` must outlive it, and so must what
// `changed` (when given) refers to. Any thread.
unsigned long PickColor(unsigned int &colour, ColourChanged changed = nullptr);
// What a dialog thread edits and whom it tells (`changed` may be empty).
struct ColourEdit {
	unsigned int &colour;
	ColourChanged changed;
};
// A dialog thread: runs the dialog for the ColourEdit at `parameter`, made
// with new and deleted here, then leaves the list of open dialogs. Returns 0.
unsigned long WINAPI PickerThreadProc(void *parameter);
// Closes every open colour dialog, unconfirmed, and waits for their threads.
// Main thread: at exit after the message loop has ended, and at a session end.
void ClosePickers();
} // namespace win32
