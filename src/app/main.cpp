#include <windows.h>
#include <roapi.h>

#include "app/runtimestate.hpp"
#include "diagnostics/errorreporting.hpp"

int WINAPI wWinMain(HINSTANCE instance, HINSTANCE, LPWSTR, int)
{
	(void)instance;
	ErrorHandle(RoInitialize(RO_INIT_MULTITHREADED), ErrorLevel::Fatal, L"Initialization of Windows Runtime failed.");

	MSG message;
	BOOL got;
	while ((got = GetMessageW(&message, nullptr, 0, 0)) != 0) {
		if (got == -1) {
			// A last error of 0 is no failure: nothing is reported, ask again.
			LastErrorHandle(ErrorLevel::Fatal, L"GetMessage failed!");
			continue;
		}
		TranslateMessage(&message);
		DispatchMessageW(&message);
	}

	is_running = false;
	return 0;
}
