#include <windows.h>
#include <shellapi.h>

#include <string>
#include <vector>

#include "main/check.hpp"
#include "main/run.hpp"
#include "platform/uilanguage.hpp"

namespace
{
std::vector<std::wstring> Arguments()
{
	int count = 0;
	std::vector<std::wstring> arguments;
	if (LPWSTR *list = CommandLineToArgvW(GetCommandLineW(), &count)) {
		for (int i = 1; i < count; ++i) {
			arguments.emplace_back(list[i]);
		}
		LocalFree(list);
	}
	return arguments;
}
} // namespace

// Any other argument is ignored: a plain start.
int WINAPI wWinMain(HINSTANCE instance, HINSTANCE, LPWSTR, int)
{
	// Before the first text: every box, menu and tooltip reads it.
	ChooseUiLanguage();
	const std::vector<std::wstring> arguments = Arguments();
	if (!arguments.empty() && arguments[0] == L"--check") {
		return RunCheck(instance);
	}
	if (arguments.size() == 2 && arguments[0] == L"--check-window") {
		return RunCheckWindow(instance, DWORD(std::wcstoul(arguments[1].c_str(), nullptr, 10)));
	}
	// Everything the run made is gone when this returns, before static
	// destruction.
	Run run(instance);
	run.MessageLoop();
	return 0;
}
