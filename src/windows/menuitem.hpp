#pragma once
#include <windows.h>

// Replaces the text of menu item `item` (by command id, popups included).
// Returns SetMenuItemInfoW's result untouched, so the caller reports a
// failure with its own line and the last error is still the call's.
inline bool SetMenuItemText(HMENU menu, UINT item, const wchar_t *text)
{
	MENUITEMINFOW info = {};
	info.cbSize = sizeof(info);
	info.fMask = MIIM_STRING;
	info.dwTypeData = const_cast<wchar_t *>(text);
	return SetMenuItemInfoW(menu, item, FALSE, &info);
}
