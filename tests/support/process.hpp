#pragma once
// The one way the tests start another program and watch it: a launch
// description, the CreateProcessW behind it, and an owner that ends what
// still runs when it goes.
#include <windows.h>

#include <chrono>
#include <optional>
#include <string>
#include <utility>

namespace testsupport
{

struct Launch {
	explicit Launch(std::wstring program, std::wstring arguments = {}, std::wstring directory = {})
	    : program(std::move(program)), arguments(std::move(arguments)), directory(std::move(directory))
	{
	}
	std::wstring program;   // full path
	std::wstring arguments; // after the quoted program on the command line
	std::wstring directory; // empty: ours
	// MISTPANE_PACKAGE_ROOT for the child: nothing inherits ours, an empty
	// string leaves it unset, anything else is the root it gets.
	std::optional<std::wstring> package_root;
	DWORD flags = 0; // creation flags, e.g. DEBUG_ONLY_THIS_PROCESS
};

// Starts the launch; false with the thread's last error set when it could not.
// The environment is built for the child alone, so ours never changes.
bool StartProcess(const Launch &launch, PROCESS_INFORMATION &info);

// A started program, owned: ended (exit code 1) if it still runs when the
// owner goes.
class Process
{
public:
	explicit Process(const Launch &launch);
	Process(const Process &) = delete;
	Process &operator=(const Process &) = delete;
	~Process();

	bool started() const { return info_.hProcess != nullptr; }
	DWORD pid() const { return info_.dwProcessId; }
	DWORD thread_id() const { return info_.dwThreadId; }
	HANDLE process() const { return info_.hProcess; }
	HANDLE thread() const { return info_.hThread; }
	bool running() const;
	// The exit code, or nothing when it still runs after `timeout`.
	std::optional<DWORD> Wait(std::chrono::milliseconds timeout = std::chrono::seconds(30)) const;
	void Terminate();
	// Seconds since 1970 at which the process was created.
	long long CreationSeconds() const;
	// Its top-level window of that class and title, once it has one; null
	// when the time runs out or the process ends first.
	HWND WaitForTopLevel(const wchar_t *window_class, const wchar_t *title,
	                     std::chrono::milliseconds timeout = std::chrono::seconds(20)) const;

private:
	PROCESS_INFORMATION info_ = {};
};

} // namespace testsupport
