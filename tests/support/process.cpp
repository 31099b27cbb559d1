/*
 * Starts programs through CreateProcessW and watches them by process handle and window. A Launch
 * becomes a quoted command line and, when it carries a package root, an environment block of its
 * own. Process keeps the handles of a successful start, and its waits and its destructor work on
 * those. After a failed start the handles are null, which running, Wait and the destructor check
 * first.
 */
#include "process.hpp"

#include <thread>
#include <vector>

namespace testsupport
{

namespace
{
constexpr wchar_t kPackageRoot[] = L"MISTPANE_PACKAGE_ROOT";

// Our environment block with MISTPANE_PACKAGE_ROOT replaced (or dropped).
std::vector<wchar_t> EnvironmentFor(const std::wstring &package_root)
{
	std::vector<wchar_t> block;
	const std::wstring prefix = std::wstring(kPackageRoot) + L"=";
	if (wchar_t *const strings = GetEnvironmentStringsW()) {
		for (const wchar_t *entry = strings; *entry; entry += wcslen(entry) + 1) {
			const std::wstring text(entry);
			// The prefix ends in "=", so a variable whose name merely begins the same way is kept.
			// Case is ignored because Windows ignores it in variable names.
			if (_wcsnicmp(text.c_str(), prefix.c_str(), prefix.size()) != 0) {
				block.insert(block.end(), text.begin(), text.end());
				block.push_back(L'\0');
			}
		}
		FreeEnvironmentStringsW(strings);
	}
	if (!package_root.empty()) {
		const std::wstring entry = prefix + package_root;
		block.insert(block.end(), entry.begin(), entry.end());
		block.push_back(L'\0');
	}
	// Each entry ends in a zero and one more closes the block: A=1, zero, B=2, zero, zero.
	block.push_back(L'\0');
	return block;
}

long long FileTimeToUnixSeconds(const FILETIME &time)
{
	const long long ticks =
	    static_cast<long long>((static_cast<unsigned long long>(time.dwHighDateTime) << 32) | time.dwLowDateTime);
	// A FILETIME counts 100 ns steps from 1601, and 11644473600 seconds lie between then and 1970.
	// So 116444736010000000 ticks give 11644473601 - 11644473600 = 1.
	return ticks / 10000000 - 11644473600LL;
}
} // namespace

bool StartProcess(const Launch &launch, PROCESS_INFORMATION &info)
{
	std::wstring command = L"\"" + launch.program + L"\"";
	if (!launch.arguments.empty()) {
		command += L" " + launch.arguments;
	}
	std::vector<wchar_t> environment;
	DWORD flags = launch.flags;
	if (launch.package_root) {
		environment = EnvironmentFor(*launch.package_root);
		flags |= CREATE_UNICODE_ENVIRONMENT;
	}
	STARTUPINFOW startup = {};
	startup.cb = sizeof(startup);
	info = {};
	// CreateProcessW may write to the command line, hence the mutable string. A block from
	// EnvironmentFor holds at least its closing zero, so an empty vector here means that no root
	// was given and the child inherits ours.
	if (!CreateProcessW(launch.program.c_str(), command.data(), nullptr, nullptr, FALSE, flags,
	                    environment.empty() ? nullptr : environment.data(),
	                    launch.directory.empty() ? nullptr : launch.directory.c_str(), &startup, &info)) {
		const DWORD error = GetLastError();
		info = {};
		SetLastError(error);
		return false;
	}
	return true;
}

Process::Process(const Launch &launch)
{
	StartProcess(launch, info_);
}

Process::~Process()
{
	if (!info_.hProcess) {
		return;
	}
	Terminate();
	CloseHandle(info_.hThread);
	CloseHandle(info_.hProcess);
}

bool Process::running() const
{
	return info_.hProcess && WaitForSingleObject(info_.hProcess, 0) == WAIT_TIMEOUT;
}

std::optional<DWORD> Process::Wait(std::chrono::milliseconds timeout) const
{
	if (!info_.hProcess || WaitForSingleObject(info_.hProcess, static_cast<DWORD>(timeout.count())) != WAIT_OBJECT_0) {
		return std::nullopt;
	}
	DWORD code = 0;
	GetExitCodeProcess(info_.hProcess, &code);
	return code;
}

void Process::Terminate()
{
	if (running()) {
		TerminateProcess(info_.hProcess, 1);
		// TerminateProcess returns before the process is gone, so this gives it up to five seconds
		// to end.
		WaitForSingleObject(info_.hProcess, 5000);
	}
}

long long Process::CreationSeconds() const
{
	FILETIME creation, exit, kernel, user;
	if (!GetProcessTimes(info_.hProcess, &creation, &exit, &kernel, &user)) {
		return -1;
	}
	return FileTimeToUnixSeconds(creation);
}

HWND Process::WaitForTopLevel(const wchar_t *window_class, const wchar_t *title,
                              std::chrono::milliseconds timeout) const
{
	const auto end = std::chrono::steady_clock::now() + timeout;
	do {
		// Other processes can have windows of the same class and title, so the search goes on
		// behind each one that is not ours.
		for (HWND window = FindWindowExW(nullptr, nullptr, window_class, title); window;
		     window = FindWindowExW(nullptr, window, window_class, title)) {
			DWORD owner = 0;
			GetWindowThreadProcessId(window, &owner);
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

} // namespace testsupport
