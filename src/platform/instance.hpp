#pragma once
// The one running instance of a logon session: the instance mutex that marks
// it and the order of the starts that hand over to each other (the run's
// TakeOver uses both).
#include <windows.h>

#include "diagnostics/handles.hpp"

namespace win32
{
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
