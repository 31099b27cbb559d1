#pragma once
#include <windows.h>

#include <string>

#include "diagnostics/handles.hpp"

namespace win32
{
// Switches on the process-mitigation policies we run under, in a fixed order.
// Each policy the system refuses is logged and skipped; the rest still apply.
// Main thread, early in the run: the libraries we import are already
// loaded by then, and no unsigned library can be loaded afterwards.
void HardenProcess();

// The image-load policy word for an executable at `exe_path`: never images
// with a low mandatory label, system32 first, and no remote images unless
// the executable itself lies on a network drive (else it could not load its
// own libraries). Logs when the volume cannot be found and leaves remote
// images allowed.
DWORD ImageLoadPolicyFlags(const std::wstring &exe_path);

// True when no other instance runs (or when that cannot be decided), false
// when another instance already holds the instance mutex. Once this process
// holds the mutex, every later call returns true. Any thread.
bool IsSingleInstance();

// Makes this process the running instance: owns the instance mutex (opened by
// IsSingleInstance) once it returns true, for the rest of the process. Waits
// up to `timeout_ms` for the instance that owns it to end; an owner that died
// without letting go counts as gone. True at once when the mutex could not be
// made, so that the program runs as if it were alone. Main thread only: a
// mutex belongs to the thread that took it, and it must outlive the run.
bool AcquireInstance(DWORD timeout_ms);

// The order of the starts of one logon session: every start takes the next
// number of a counter shared by all of them. When it cannot be shared (logged)
// no start is ever superseded, which is the behaviour of a lone start.
class StartOrder
{
public:
	StartOrder();
	StartOrder(const StartOrder &) = delete;
	StartOrder &operator=(const StartOrder &) = delete;
	// True when a start after this one has taken its number.
	bool Superseded() const;

private:
	MappingHandle mapping_;
	MappedView view_;
	LONG number_ = 0;
};
} // namespace win32
