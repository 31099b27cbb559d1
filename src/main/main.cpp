#include <windows.h>

#include "main/run.hpp"
#include "platform/uilanguage.hpp"

int WINAPI wWinMain(HINSTANCE instance, HINSTANCE, LPWSTR, int)
{
	// Before the first text: every box, menu and tooltip reads it.
	ChooseUiLanguage();
	// Everything the run made is gone when this returns, before static
	// destruction.
	Run run(instance);
	run.MessageLoop();
	return 0;
}
