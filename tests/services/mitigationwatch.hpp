#pragma once
// Runs a program under the tests' debugger loop (support/debugloop.hpp) and
// records each call it makes of
// kernel32's GetProcessMitigationPolicy and SetProcessMitigationPolicy, with
// the policy and the flags word. A test may answer a call itself instead of
// letting it run (Wine accepts every policy and never fills in the current
// ones, so this is how a system that refuses a policy, or has flags already
// set, is played). The program is ended when the watch is destroyed.
#include <windows.h>

#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "debugloop.hpp"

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
	MitigationWatch(const MitigationWatch &) = delete;
	MitigationWatch &operator=(const MitigationWatch &) = delete;

	bool started() const { return loop_.started(); }
	DWORD pid() const { return loop_.pid(); }
	bool armed() const; // both breakpoints are in place
	std::vector<MitigationCall> calls() const;
	std::optional<DWORD> Wait(DWORD timeout_ms) const { return loop_.WaitExit(timeout_ms); }

private:
	// Debugger loop thread.
	void OnLoad(uintptr_t base, const std::wstring &path);
	testsupport::DebugLoop::Then OnHit(HANDLE thread, uintptr_t address, CONTEXT &context);

	Decide decide_;
	mutable std::mutex mutex_;
	int armed_count_ = 0;
	std::vector<MitigationCall> calls_;
	std::map<uintptr_t, bool> breakpoints_; // address → Set (else Get); loop thread only

	// Last, so the loop ends before anything its hooks touch goes.
	testsupport::DebugLoop loop_;
};
