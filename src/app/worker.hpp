#pragma once
#include "config/config.hpp"
#include <chrono>
#include <thread>

#include "windows/window.hpp"

struct EngineState;

// The appearance worker: keeps every taskbar in the appearance the settings
// and the dynamic situations ask for.

// The thread body: takes the settings in force, runs UpdateTaskbars with them
// on `engine` and sleeps their SLEEP_TIME ms, until the engine's `running`
// turns false.
void AppearanceWorker(EngineState &engine);

// The run's worker thread: started by the constructor (after the taskbar map
// has been filled), stopped and awaited by the destructor. Main thread. The
// engine outlives it.
class WorkerThread
{
public:
	explicit WorkerThread(EngineState &engine);
	~WorkerThread();
	// Stops the worker and waits up to `limit` for it (taking sent messages
	// and hook events meanwhile). False when it is still inside a call that
	// hangs (a hung Explorer answers no cross-process call): it is then left
	// to run, holding the engine lock, until the process ends.
	bool Stop(std::chrono::milliseconds limit);
	// Tells the worker to stop and wakes it, without waiting: its last steps
	// and its thread's end go on while the caller does what needs no stopped
	// worker; Stop then waits for it.
	void BeginStop();
	WorkerThread(const WorkerThread &) = delete;
	WorkerThread &operator=(const WorkerThread &) = delete;

private:
	EngineState &engine_;
	std::thread thread_;
};

// One iteration: rebuilds the taskbar map when asked, brings the window table
// up to date with the windows the events named (or looks at every window: at
// start, after a map refresh or blacklist change; as the safety net, at the
// maximised ones and a bounded share of the rest, WindowState::SafetyNetPass),
// remakes the choice of looks when anything it depends on changed, applies
// every taskbar's look (`early`: an event cut the pause short; only the looks
// that changed) and the peek button's state, all from the one `settings`
// snapshot. True when any note had arrived. Worker thread only; takes the
// engine lock for the whole iteration but the peek button's style change.
bool UpdateTaskbars(EngineState &engine, const Settings &settings, bool early = false);

// The choice for a given foreground window (NullWindow: none), from the
// window table as it stands. The caller holds the engine lock.
void ChooseAppearances(EngineState &engine, const Settings &settings, const Window &foreground);
