#pragma once
// The real Mistpane.exe of this build, started as a user would, with the
// package root (settings and log folders) it is given.
#include <windows.h>

#include <chrono>
#include <string>

#include "process.hpp"

// <build>/dist/Mistpane.exe, found from the folder of this test program.
std::wstring MistpanePath();

// A new package root for one run whose settings folder already exists, with
// the stock settings of the build, as after the first run: no welcome box.
std::wstring ProvisionedPackageRoot();
// The same for the package root this test process runs in.
void ProvisionSettings(const std::wstring &package_root);
// The settings file of a package root.
std::wstring ConfigFile(const std::wstring &package_root);

class MistpaneProcess : public testsupport::Process
{
public:
	enum class Settings {
		Provide, // make the settings folder first, so no welcome box waits
		AsTheyAre
	};
	// An empty `package_root` lets it inherit ours.
	explicit MistpaneProcess(const std::wstring &package_root, DWORD creation_flags = 0,
	                         Settings settings = Settings::Provide);

	// Its hidden tray window ("TrayWindow", "Mistpane"), once it has one.
	HWND WaitForTrayWindow(std::chrono::milliseconds timeout = std::chrono::seconds(20)) const
	{
		return WaitForTopLevel(L"TrayWindow", L"Mistpane", timeout);
	}
};
