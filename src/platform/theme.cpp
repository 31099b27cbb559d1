/*
 * Reads one per-user registry DWORD afresh on each call and answers true only when it is present
 * and nonzero.
 */
#include "platform/theme.hpp"

#include <windows.h>

bool SystemUsesLightTheme()
{
	DWORD light = 0;
	DWORD size = sizeof(light);
	const LSTATUS status =
	    RegGetValueW(HKEY_CURRENT_USER, L"Software\\Microsoft\\Windows\\CurrentVersion\\Themes\\Personalize",
	                 L"SystemUsesLightTheme", RRF_RT_REG_DWORD, nullptr, &light, &size);
	return status == ERROR_SUCCESS && light != 0;
}
