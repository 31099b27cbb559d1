#include <windows.h>

#include <cwchar>
#include <string>
#include <thread>

#include "cpicker.hpp"

// Shows the colour dialog once, as the program would, and exits with the
// dialog's result; the chosen colour goes to the debugger output.
//   picker_preview.exe [AARRGGBB [name of the look]]
// The recent colours are those of %TEMP%\mistpane-picker-preview, where the
// dialog's client origin on the screen is also written (origin.txt, "x y"),
// so a script can point at its controls.
int WINAPI wWinMain(HINSTANCE, HINSTANCE, LPWSTR command_line, int)
{
	unsigned int colour = 0x99336699;
	std::wstring name;
	if (command_line && *command_line) {
		wchar_t *rest = nullptr;
		colour = static_cast<unsigned int>(wcstoul(command_line, &rest, 16));
		while (rest && *rest == L' ') {
			++rest;
		}
		name = rest ? rest : L"";
		if (name.size() >= 2 && name.front() == L'"' && name.back() == L'"') {
			name = name.substr(1, name.size() - 2);
		}
	}
	wchar_t temporary[MAX_PATH] = {};
	GetTempPathW(MAX_PATH, temporary);
	const std::wstring folder = std::wstring(temporary) + L"mistpane-picker-preview";
	CreateDirectoryW(folder.c_str(), nullptr);
	CPickerKeepRecentIn(folder.c_str());
	CPickerNameColour(colour, name.c_str());

	std::thread([folder] {
		for (int tries = 0; tries < 200; ++tries, Sleep(50)) {
			if (const HWND dialog = FindWindowW(L"MistpaneColourPicker", nullptr); dialog && IsWindowVisible(dialog)) {
				Sleep(300); // placed and shown at its DPI
				POINT origin = {};
				ClientToScreen(dialog, &origin);
				const std::string text = std::to_string(origin.x) + " " + std::to_string(origin.y) + "\n";
				const HANDLE file = CreateFileW((folder + L"\\origin.txt").c_str(), GENERIC_WRITE, 0, nullptr,
				                                CREATE_ALWAYS, 0, nullptr);
				DWORD written = 0;
				WriteFile(file, text.data(), static_cast<DWORD>(text.size()), &written, nullptr);
				CloseHandle(file);
				return;
			}
		}
	}).detach();

	CColourPicker picker(colour, nullptr);
	const long result = picker.CreateColourPicker();
	wchar_t text[64];
	swprintf(text, 64, L"picker_preview: result 0x%08lx, colour %08X\n", static_cast<unsigned long>(result), colour);
	OutputDebugStringW(text);
	return static_cast<int>(result);
}
