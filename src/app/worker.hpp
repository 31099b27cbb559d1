#pragma once
#include <thread>

#include "windows/window.hpp"

// The appearance worker: keeps every taskbar in the appearance the settings
// and the dynamic situations ask for.

// The thread body: runs UpdateTaskbars and sleeps SLEEP_TIME ms until
// is_running turns false.
void AppearanceWorker();

// The run's worker thread: started by the constructor (after the taskbar map
// has been filled), stopped and awaited by the destructor. Main thread.
class WorkerThread
{
public:
	WorkerThread();
	~WorkerThread();
	WorkerThread(const WorkerThread &) = delete;
	WorkerThread &operator=(const WorkerThread &) = delete;

private:
	std::thread thread_;
};

// One iteration: every eleventh recomputes which appearance each taskbar
// gets, every one applies it. Worker thread only; takes the engine lock for
// the whole iteration.
void UpdateTaskbars();

// The recompute for a given foreground window (NullWindow: none). The
// caller holds the engine lock.
void ChooseAppearances(const Window &foreground);
