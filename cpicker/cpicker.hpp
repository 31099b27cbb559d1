#pragma once
#include <windows.h>

#ifdef CPICKER_BUILDING
#define CPICKER_API __declspec(dllexport)
#else
#define CPICKER_API __declspec(dllimport)
#endif

// The colour dialog. The object lives on the caller's stack for the whole
// dialog; CreateColourPicker blocks until the dialog has closed.
class CPICKER_API CColourPicker {
public:
	CColourPicker(unsigned int &colour, HWND parent);
	long CreateColourPicker();

private:
	unsigned int &colour_;
	HWND parent_;
};
