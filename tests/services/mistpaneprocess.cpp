/*
 * Starts the built program as a child process under a chosen package root, then lets a test wait
 * for its tray window or its exit, or end it. Settings must be in the root before construction,
 * because the constructor launches the child at once. The handles stay in info_ until destruction,
 * and a null hProcess marks a failed start.
 */
#include "mistpaneprocess.hpp"

#include <shlobj.h>

#include <thread>

#include "testsupport.hpp"

std::wstring MistpanePath()
{
	std::wstring path(MAX_PATH * 4, L'\0');
	path.resize(GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size())));
	path.erase(path.find_last_of(L'\\'));
	path.erase(path.find_last_of(L'\\') + 1);
	return path + L"dist\\Mistpane.exe";
}

namespace
{
std::wstring SettingsFolder(const std::wstring &package_root)
{
	return package_root + L"\\RoamingState\\Mistpane";
}
} // namespace

std::wstring ConfigFile(const std::wstring &package_root)
{
	return SettingsFolder(package_root) + L"\\config.cfg";
}

void ProvisionSettings(const std::wstring &package_root)
{
	const std::wstring folder = SettingsFolder(package_root);
	SHCreateDirectoryExW(nullptr, folder.c_str(), nullptr);
	const std::wstring dist = MistpanePath().substr(0, MistpanePath().find_last_of(L'\\') + 1);
	for (const wchar_t *file : {L"config.cfg", L"dynamic-ws-exclude.csv"}) {
		// TRUE makes the copy fail if the target exists, so settings already in the root survive.
		CopyFileW((dist + file).c_str(), (folder + L"\\" + file).c_str(), TRUE);
	}
}

std::wstring ProvisionedPackageRoot()
{
	const std::wstring root = testsupport::ScratchFolder();
	ProvisionSettings(root);
	return root;
}

MistpaneProcess::MistpaneProcess(const std::wstring &package_root, DWORD creation_flags)
{
	// The child takes its package root from the environment it inherits.
	testsupport::ProvideSettingsFolder(package_root);
	std::wstring previous(32767, L'\0');
	// An unset variable gives length 0, and the empty string later removes the variable again
	// instead of restoring it.
	previous.resize(GetEnvironmentVariableW(L"MISTPANE_PACKAGE_ROOT", previous.data(), 32767));
	SetEnvironmentVariableW(L"MISTPANE_PACKAGE_ROOT", package_root.c_str());
	// CreateProcessW may write to its command line, hence a mutable string.
	std::wstring command = L"\"" + MistpanePath() + L"\"";
	STARTUPINFOW startup = {};
	startup.cb = sizeof(startup);
	if (!CreateProcessW(nullptr, command.data(), nullptr, nullptr, FALSE, creation_flags, nullptr, nullptr, &startup,
	                    &info_)) {
		info_ = {};
	}
	SetEnvironmentVariableW(L"MISTPANE_PACKAGE_ROOT", previous.empty() ? nullptr : previous.c_str());
}

MistpaneProcess::~MistpaneProcess()
{
	if (!info_.hProcess) {
		return;
	}
	Terminate();
	CloseHandle(info_.hThread);
	CloseHandle(info_.hProcess);
}

bool MistpaneProcess::running() const
{
	return info_.hProcess && WaitForSingleObject(info_.hProcess, 0) == WAIT_TIMEOUT;
}

std::optional<DWORD> MistpaneProcess::Wait(std::chrono::milliseconds timeout)
{
	if (!info_.hProcess || WaitForSingleObject(info_.hProcess, static_cast<DWORD>(timeout.count())) != WAIT_OBJECT_0) {
		return std::nullopt;
	}
	DWORD code = 0;
	GetExitCodeProcess(info_.hProcess, &code);
	return code;
}

HWND MistpaneProcess::WaitForTrayWindow(std::chrono::milliseconds timeout) const
{
	const auto end = std::chrono::steady_clock::now() + timeout;
	do {
		for (HWND window = FindWindowExW(nullptr, nullptr, L"TrayWindow", L"Mistpane"); window;
		     window = FindWindowExW(nullptr, window, L"TrayWindow", L"Mistpane")) {
			DWORD owner = 0;
			GetWindowThreadProcessId(window, &owner);
			// Other instances have windows of the same class and title; only the process id tells
			// them apart.
			if (owner == info_.dwProcessId) {
				return window;
			}
		}
		if (!running()) {
			return nullptr;
		}
		std::this_thread::sleep_for(std::chrono::milliseconds(20));
	} while (std::chrono::steady_clock::now() < end);
	return nullptr;
}

void MistpaneProcess::Terminate()
{
	if (running()) {
		TerminateProcess(info_.hProcess, 1);
		// TerminateProcess returns before the process is gone, so wait up to five seconds.
		WaitForSingleObject(info_.hProcess, 5000);
	}
}
