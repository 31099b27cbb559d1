#pragma once
#include <windows.h>

// Mistpane's own end by a crash. An unhandled exception on any thread, or a
// fatal report, would leave every taskbar in the last look we gave it until
// Explorer resets it, and the peek button perhaps transparent. So the crash
// path first gives them their normal look (with bounded sends), then writes a
// minidump beside the logs, logs one line and ends the process with the
// exception's code. It never writes the settings: whatever state they are in
// at a crash is no state to save.
//
// A process under a debugger hands its unhandled exceptions to the debugger
// and never reaches this filter; a fail-fast end (RaiseFailFastException)
// passes no filter at all, so Install registers RestoreBeforeTheEnd as the
// fatal report's step before its end (SetStepBeforeAFatalEnd,
// diagnostics/errorreporting.hpp).
namespace CrashGuard
{

// At most this many dumps are kept in the log folder, the newest.
inline constexpr int kKeptDumps = 5;

// The code a process ends with when a C++ exception escaped (std::terminate):
// an application's own code (the customer bit set), as no system status says
// it.
inline constexpr DWORD kUncaughtExceptionCode = 0xE0000001;

// Gives every taskbar its normal look and the peek button its normal state,
// without the engine and with bounded sends only. Any thread.
using RestoreLooks = void (*)();

// Installs the unhandled-exception filter for the rest of the process; the
// dumps go to the log folder. Main thread, once the start is ours (after the
// instance handover) and Windows Runtime is up, since the log folder may be
// the package's, and before the thread has a window or a hook. Returns once
// the crash path's threads have begun (at most two seconds; a thread that
// has not begun never runs in a crash while some thread holds the loader
// lock).
void Install(RestoreLooks restore);

// Keeps a reserve of stack on the calling thread for the dispatch of a
// stack overflow (SetThreadStackGuarantee): on Windows the filter is reached
// in whatever the overflow left, and the system's own dispatch takes part of
// it. The crash path itself runs on threads of its own. Install reserves it
// for its thread; each long-lived thread of ours calls it as it starts.
void ReserveStackForTheCrash();

// The restore alone, once installed (nothing before): a fatal report calls it
// right before it ends the process (Install registers it). Any thread.
void RestoreBeforeTheEnd();

// Logs, once, that the previous run crashed and where its dump is, and keeps
// only the newest dumps. Main thread, at start, after Install.
void ReportPreviousCrash();

} // namespace CrashGuard
