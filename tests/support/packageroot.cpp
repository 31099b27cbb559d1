// Every test program gets package folders of its own: ctest runs many test
// processes at once in one Wine prefix, and without this they would share
// one settings folder and could collide on one log file name (log files are
// named after the second the process started). Child processes inherit the
// root through the environment, so a program and the children it starts see
// the same package unless a test hands a child a root of its own.
//
// The folders are left behind at exit: work in a static destructor can hang
// a process whose other threads were cut off holding a lock, and scripts/test
// removes them all before each run.
#include <windows.h>

#include <string>

namespace
{

struct PrivatePackageRoot {
	PrivatePackageRoot()
	{
		if (GetEnvironmentVariableW(L"MISTPANE_PACKAGE_ROOT", nullptr, 0) != 0) {
			return; // a parent test chose it
		}
		wchar_t temp[MAX_PATH + 1];
		const DWORD length = GetTempPathW(ARRAYSIZE(temp), temp);
		if (length == 0 || length >= ARRAYSIZE(temp)) {
			return;
		}
		const std::wstring root = std::wstring(temp, length) + L"mistpane-tests\\" +
		                          std::to_wstring(GetCurrentProcessId()) + L"-" + std::to_wstring(GetTickCount64());
		SetEnvironmentVariableW(L"MISTPANE_PACKAGE_ROOT", root.c_str());
	}
} private_package_root;

} // namespace
