#pragma once
// Runs a program under a debugger loop and puts one-byte breakpoints into it,
// with nothing inside the program changed: at a hit the owner reads what it
// wants, then either lets the real instruction run (the byte goes back for
// one single step and the breakpoint is armed again after it) or answers for
// the function itself and resumes where it set the thread's context. Every
// other exception is handed back to the program; the loader's own first
// breakpoint is passed over.
//
// While one thread steps over the restored byte, the breakpoint is not in
// place: a call made by another thread in that instant is not seen.
//
// Thread rules: the loop runs on a thread of its own, which starts the
// program (Windows wants the debugger thread to be the one that created the
// process); the hooks run on it, and the members marked "hooks only" may only
// be called from them. Everything else may be called from any thread.
#include <windows.h>

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "process.hpp"

namespace testsupport
{

class DebugLoop
{
public:
	enum class Then {
		Step,  // run the instruction under the breakpoint, then arm it again
		Resume // continue with the context as the hook left it
	};
	struct Hooks {
		// A module was mapped at `base`; `path` is its full file name.
		std::function<void(uintptr_t base, const std::wstring &path)> load;
		// One of our breakpoints was hit by `thread`; `context` (CONTEXT_FULL)
		// is written back afterwards.
		std::function<Then(DWORD thread_id, HANDLE thread, uintptr_t breakpoint, CONTEXT &context)> hit;
		// A line the program sent to the debugger output, without its end.
		std::function<void(std::wstring line)> output;
		// The program has ended (or the loop gave up on it).
		std::function<void()> exited;
	};

	// Returns once the program has started or failed to start; the launch's
	// flags get DEBUG_ONLY_THIS_PROCESS.
	DebugLoop(Launch launch, Hooks hooks);
	// Ends the program if it still runs and waits for the loop.
	~DebugLoop();
	DebugLoop(const DebugLoop &) = delete;
	DebugLoop &operator=(const DebugLoop &) = delete;

	bool started() const;
	DWORD start_error() const;
	DWORD pid() const;
	bool running() const;
	// The exit code once the program has ended, or nothing when it still runs
	// after `timeout_ms` or never started.
	std::optional<DWORD> WaitExit(DWORD timeout_ms) const;
	// Ends the program with `code` and waits up to ten seconds for its end.
	void Terminate(UINT code);

	// Hooks only: puts a breakpoint at `address` of the program.
	bool Arm(uintptr_t address);
	// Hooks only: the program's memory.
	bool Read(uintptr_t address, void *into, SIZE_T size) const;
	bool Write(uintptr_t address, const void *from, SIZE_T size) const;

private:
	void Run(Launch launch);
	DWORD OnException(const DEBUG_EVENT &event);
	void OnOutput(const OUTPUT_DEBUG_STRING_INFO &text);
	bool WriteCode(uintptr_t address, BYTE value) const;

	Hooks hooks_;
	mutable std::mutex mutex_;
	mutable std::condition_variable changed_;
	bool launched_ = false, started_ = false, exited_ = false;
	DWORD start_error_ = 0, pid_ = 0, exit_code_ = 0;

	// Loop thread only.
	HANDLE process_ = nullptr;
	std::map<DWORD, HANDLE> threads_;
	std::map<uintptr_t, BYTE> breakpoints_; // address → the byte it covers
	std::map<DWORD, uintptr_t> stepping_;   // thread → breakpoint to arm again
	bool loader_breakpoint_seen_ = false;

	std::thread loop_;
};

} // namespace testsupport
