// Keeps Wine's desktop open for a whole test run. Wine closes a desktop
// shortly after its last process has gone and starts a new one (a new
// explorer.exe) for the next program that needs it; that explorer inherits
// the next test's output pipe and keeps it open, so ctest waits for a test
// that has long finished until it times out. scripts/test starts this first,
// with no output of its own, and ends it with the Wine server.
#include <windows.h>

int WINAPI wWinMain(HINSTANCE, HINSTANCE, LPWSTR, int)
{
	// A message-only window: on the desktop, yet in no window enumeration.
	CreateWindowExW(0, L"STATIC", L"Mistpane test desktop keeper", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, nullptr,
	                nullptr);
	MSG message;
	while (GetMessageW(&message, nullptr, 0, 0) > 0) {
		DispatchMessageW(&message);
	}
	return 0;
}
