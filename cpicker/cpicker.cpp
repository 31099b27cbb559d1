/*
 * Each call builds a fresh dialog, which rereads the colour to restore on Cancel.
 */
#include "cpicker.hpp"

#include "pickerdialog.hpp"

CColourPicker::CColourPicker(unsigned int &colour, HWND parent) : colour_(colour), parent_(parent) {}

long CColourPicker::CreateColourPicker()
{
	cpicker::PickerDialog dialog(colour_, parent_);
	return dialog.Run();
}
