#pragma once
// Runs a program under a debugger loop and records each call it makes of
// kernel32's GetProcessMitigationPolicy and SetProcessMitigationPolicy, with
// the policy and the flags word. A test may answer a call itself instead of
// letting it run (Wine accepts every policy and never fills in the current
// ones, so this is how a system that refuses a policy, or has flags already
// set, is played). The program is ended when the watch is destroyed.
#include <windows.h>

#include <condition_variable>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

struct MitigationCall {
	bool set;      // SetProcessMitigationPolicy, else GetProcessMitigationPolicy
	int policy;    // PROCESS_MITIGATION_POLICY
	DWORD flags;   // the word handed to Set; 0 for Get
	SIZE_T length; // the buffer size given
	bool operator==(const MitigationCall &) const = default;
};

// How the watched call ends: run as it is, or return at once with `result`;
// for a Get answered with TRUE, `flags` is written into its buffer first. A
// FALSE result leaves `error` as the thread's last error.
struct MitigationAnswer {
	bool run = true;
	BOOL result = TRUE;
	DWORD flags = 0;
	DWORD error = 0;
};

class MitigationWatch
{
public:
	using Decide = std::function<MitigationAnswer(const MitigationCall &)>;

	// The program inherits MISTPANE_PACKAGE_ROOT = `package_root`.
	MitigationWatch(std::wstring program, std::wstring package_root, Decide decide);
	~MitigationWatch();
	MitigationWatch(const MitigationWatch &) = delete;
	MitigationWatch &operator=(const MitigationWatch &) = delete;

	bool started() const;
	DWORD pid() const;
	bool armed() const; // both breakpoints are in place
	std::vector<MitigationCall> calls() const;
	std::optional<DWORD> Wait(DWORD timeout_ms) const;

private:
	void Run(std::wstring program, std::wstring package_root);
	DWORD OnBreakpoint(DWORD thread_id, uintptr_t address);
	void OnLoad(const LOAD_DLL_DEBUG_INFO &info);
	bool WriteByte(uintptr_t address, BYTE value);

	Decide decide_;
	mutable std::mutex mutex_;
	mutable std::condition_variable changed_;
	bool launched_ = false, started_ = false, exited_ = false;
	DWORD pid_ = 0, exit_code_ = 0;
	int armed_count_ = 0;
	std::vector<MitigationCall> calls_;

	// Debugger thread only.
	HANDLE process_ = nullptr;
	std::map<DWORD, HANDLE> threads_;
	struct Breakpoint {
		bool set;
		uintptr_t address;
		BYTE original;
	};
	std::vector<Breakpoint> breakpoints_;
	std::map<DWORD, uintptr_t> stepping_; // thread → breakpoint to re-arm
	bool loader_breakpoint_seen_ = false;
	std::thread loop_;
};
