#pragma once
#include <windows.h>

#ifdef CPICKER_BUILDING
#define CPICKER_API __declspec(dllexport)
#else
#define CPICKER_API __declspec(dllimport)
#endif

// The colour dialog. The object lives on the caller's stack for the whole
// dialog; CreateColourPicker blocks until the dialog has closed.
//
// The colour is 0xAARRGGBB (the top byte is the opacity). While the user edits,
// every change is written into the referenced value as one 32-bit store, so a
// thread reading it sees the old or the new colour, never a mix. Confirming
// (OK, Enter) leaves the chosen colour there; Cancel, Escape, closing the
// window or the close command put the starting value back, unless someone
// else stored another colour there meanwhile, which then stays.
//
// The layout of this class is part of the library's binary interface: callers
// allocate it. Keep it to these two members.
class CPICKER_API CColourPicker
{
public:
	CColourPicker(unsigned int &colour, HWND parent);
	// Shows the dialog on the calling thread and returns once it has closed:
	// S_OK for any ordinary close, a failure HRESULT when the dialog could not
	// be shown.
	long CreateColourPicker();

private:
	unsigned int &colour_;
	HWND parent_;
};

// Optional context for the dialogs, which the program gives once at start
// (any thread; the dialogs read it when they open):
// - the name of the look a colour belongs to, shown at the top of every
//   dialog opened on that colour (the same reference the constructor takes);
// - the folder whose recent-colors.txt keeps the last colours confirmed, in
//   any dialog; without one, the recent colours last as long as the process.
CPICKER_API void CPickerNameColour(const unsigned int &colour, const wchar_t *name);
CPICKER_API void CPickerKeepRecentIn(const wchar_t *folder);
