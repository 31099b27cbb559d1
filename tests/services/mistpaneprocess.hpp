#pragma once
// The real Mistpane.exe of this build, started as a user would, with the
// package root (settings and log folders) it is given.
#include <windows.h>

#include <chrono>
#include <optional>
#include <string>

// build/test/dist/Mistpane.exe, beside the tests folder.
std::wstring MistpanePath();

// A new package root for one run whose settings folder already exists, with
// the stock settings of the build, as after the first run: no welcome box.
std::wstring ProvisionedPackageRoot();
// The same for the package root this test process runs in.
void ProvisionSettings(const std::wstring &package_root);
// The settings file of a package root.
std::wstring ConfigFile(const std::wstring &package_root);

class MistpaneProcess
{
public:
	explicit MistpaneProcess(const std::wstring &package_root, DWORD creation_flags = 0);
	MistpaneProcess(const MistpaneProcess &) = delete;
	MistpaneProcess &operator=(const MistpaneProcess &) = delete;
	~MistpaneProcess(); // ends it if it still runs

	bool started() const { return info_.hProcess != nullptr; }
	DWORD pid() const { return info_.dwProcessId; }
	HANDLE process() const { return info_.hProcess; }
	HANDLE thread() const { return info_.hThread; }
	bool running() const;
	std::optional<DWORD> Wait(std::chrono::milliseconds timeout);
	// Its hidden tray window ("TrayWindow", "Mistpane"), once it has one.
	HWND WaitForTrayWindow(std::chrono::milliseconds timeout) const;
	void Terminate();

private:
	PROCESS_INFORMATION info_ = {};
};
