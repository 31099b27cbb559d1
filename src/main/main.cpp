#include <windows.h>

#include "main/run.hpp"

int WINAPI wWinMain(HINSTANCE instance, HINSTANCE, LPWSTR, int)
{
	// Everything the run made is gone when this returns, before static
	// destruction.
	Run run(instance);
	run.MessageLoop();
	return 0;
}
