#pragma once
#include <windows.h>

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "debugloop.hpp"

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

// Starts a program under the tests' debugger loop (support/debugloop.hpp)
// and records every call it makes of SetWindowCompositionAttribute, with
// nothing inside the program changed: a breakpoint on the export, the
// arguments read at each hit, the real instruction run. Everything else the
// program raises is handed back to it. The program is ended when the
// observer is destroyed while it still runs.
//
// The program calls the export from one thread at a time (the worker, then
// the main thread once the worker has ended), so the instant in which the
// loop steps over the breakpoint loses nothing here.
//
// Thread rules: every public member may be called from any thread but the
// debugger loop's own.
class AccentObserver
{
public:
	// `program` is a full path; `arguments` follow it on the command line.
	explicit AccentObserver(std::wstring program, std::wstring arguments = {}, std::wstring directory = {});
	~AccentObserver();
	AccentObserver(const AccentObserver &) = delete;
	AccentObserver &operator=(const AccentObserver &) = delete;

	// False when the program could not be started (see start_error()).
	bool started() const { return loop_.started(); }
	DWORD start_error() const { return loop_.start_error(); }
	DWORD process_id() const { return loop_.pid(); }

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
	bool running() const { return loop_.running(); }
	void terminate() { loop_.Terminate(0xDEAD); }

	double now_ms() const;

private:
	// Debugger loop thread.
	void on_load(uintptr_t base, const std::wstring &path);
	testsupport::DebugLoop::Then on_hit(DWORD thread_id, const CONTEXT &context);
	void on_exit();

	mutable std::mutex mutex_;
	mutable std::condition_variable changed_;
	bool exited_ = false;
	bool armed_ = false;
	std::vector<AccentCall> calls_;
	std::vector<std::wstring> output_;
	const LARGE_INTEGER frequency_;
	const LARGE_INTEGER start_; // before the loop starts the program

	// Last, so the loop ends before anything its hooks touch goes.
	testsupport::DebugLoop loop_;
};

// Folder of the running executable, with a trailing backslash.
std::wstring ExecutableFolder();
