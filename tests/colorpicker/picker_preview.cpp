#include <windows.h>

#include <cwchar>

#include "cpicker.hpp"

// Shows the colour dialog once, as the program would, and exits with the
// dialog's result; the chosen colour goes to the debugger output.
int WINAPI wWinMain(HINSTANCE, HINSTANCE, LPWSTR command_line, int)
{
	unsigned int colour = 0x99336699;
	if (command_line && *command_line) {
		colour = static_cast<unsigned int>(wcstoul(command_line, nullptr, 16));
	}
	CColourPicker picker(colour, nullptr);
	const long result = picker.CreateColourPicker();
	wchar_t text[64];
	swprintf(text, 64, L"picker_preview: result 0x%08lx, colour %08X\n", static_cast<unsigned long>(result), colour);
	OutputDebugStringW(text);
	return static_cast<int>(result);
}
