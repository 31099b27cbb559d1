#pragma once
#include <windows.h>

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

// One call of user32's SetWindowCompositionAttribute as the watched program
// made it, read from its stack and memory at the moment of the call.
struct AccentCall {
	HWND window = nullptr;
	int32_t attribute = 0;
	uint32_t data = 0; // address of the attribute's record in the program
	uint32_t size = 0;
	bool has_policy = false; // attribute 19 with a readable 16-byte record
	int32_t state = 0;
	int32_t flags = 0;
	uint32_t gradient = 0;
	int32_t animation = 0;
	DWORD thread = 0;
	double time_ms = 0; // since the observer started the program
};

// Starts a program under a debugger loop and records every call it makes of
// SetWindowCompositionAttribute, with nothing inside the program changed: a
// breakpoint on the export, read the arguments, put the byte back, step over
// the instruction, arm again. Everything else the program raises is handed
// back to it. The program is ended when the observer is destroyed while it
// still runs.
//
// While one thread steps over the restored first byte, the breakpoint is not
// in place: a call made by another thread in that instant is not seen. The
// program calls the export from one thread at a time (the worker, then the
// main thread once the worker has ended), so nothing is lost there.
//
// Thread rules: the debugger loop runs on a thread of its own (it must be the
// thread that created the process); every public member may be called from
// any other thread.
class AccentObserver
{
public:
	// `program` is a full path; `arguments` follow it on the command line.
	explicit AccentObserver(std::wstring program, std::wstring arguments = {}, std::wstring directory = {});
	~AccentObserver();
	AccentObserver(const AccentObserver &) = delete;
	AccentObserver &operator=(const AccentObserver &) = delete;

	// False when the program could not be started (see start_error()).
	bool started() const;
	DWORD start_error() const;
	DWORD process_id() const;

	// True once the breakpoint sits in the program's user32.
	bool armed() const;

	std::vector<AccentCall> calls() const;
	size_t call_count() const;
	// Lines the program sent to the debugger output, for failure messages.
	std::vector<std::wstring> debug_output() const;

	// Waits until `done` holds for the calls so far, the program exits, or the
	// time runs out; returns the last value of `done`.
	bool wait_until(const std::function<bool(const std::vector<AccentCall> &)> &done, DWORD timeout_ms) const;
	// Waits for the program to end; true with its exit code when it did.
	bool wait_exit(DWORD timeout_ms, DWORD *exit_code = nullptr) const;
	bool running() const;
	void terminate();

	double now_ms() const;

private:
	void run(std::wstring program, std::wstring arguments, std::wstring directory);
	DWORD on_exception(const DEBUG_EVENT &event);
	void on_load(const LOAD_DLL_DEBUG_INFO &info);
	void record(HANDLE thread, DWORD thread_id);
	bool write_byte(uintptr_t address, BYTE value);

	mutable std::mutex mutex_;
	mutable std::condition_variable changed_;
	bool launched_ = false;
	bool started_ = false;
	bool exited_ = false;
	bool armed_ = false;
	DWORD start_error_ = 0;
	DWORD exit_code_ = 0;
	DWORD process_id_ = 0;
	std::vector<AccentCall> calls_;
	std::vector<std::wstring> output_;

	// Owned by the debugger thread.
	HANDLE process_ = nullptr;
	std::map<DWORD, HANDLE> threads_;
	std::map<DWORD, bool> stepping_;
	uintptr_t breakpoint_ = 0;
	BYTE original_ = 0;
	bool loader_breakpoint_seen_ = false;
	LARGE_INTEGER frequency_{};
	LARGE_INTEGER start_{};

	std::thread loop_;
};

// Folder of the running executable, with a trailing backslash.
std::wstring ExecutableFolder();
