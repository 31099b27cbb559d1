#include "cpicker.hpp"

CColourPicker::CColourPicker(unsigned int &colour, HWND parent) : colour_(colour), parent_(parent) {}

long CColourPicker::CreateColourPicker()
{
	(void)colour_;
	(void)parent_;
	return E_NOTIMPL;
}
