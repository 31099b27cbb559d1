#include "app/systemstate.hpp"

#include <atomic>
#include <mutex>

#include "app/windowstate.hpp"
#include "diagnostics/errorreporting.hpp"
#include "diagnostics/handles.hpp"

namespace
{
std::atomic<bool> high_contrast = false;
std::atomic<bool> power_saving = false, energy_saver = false;

// The reasons nobody sees the taskbars, and the event that mirrors them. The
// lock keeps the event in step with the flags when two writers race (the
// main thread and a test's).
std::mutex unseen_mutex;
bool locked = false, disconnected = false, display_off = false;
std::atomic<bool> unseen = false;

HANDLE Seen()
{
	// Never closed: the worker may wait on it until the process ends.
	static const HANDLE event = [] {
		const HANDLE made = CreateEventW(nullptr, TRUE, TRUE, nullptr);
		if (!made) {
			LastErrorHandle(ErrorLevel::Fatal, L"Failed to create the event the worker waits on while unseen.");
		}
		return made;
	}();
	return event;
}

void UpdateUnseen(bool &flag, bool value)
{
	std::lock_guard lock(unseen_mutex);
	flag = value;
	const bool now = locked || disconnected || display_off;
	if (now == unseen.load()) {
		return;
	}
	unseen.store(now);
	if (!(now ? ResetEvent(Seen()) : SetEvent(Seen()))) {
		LastErrorHandle(ErrorLevel::Log, L"Failed to tell the worker whether the taskbars can be seen.");
	}
	// What was not applied while unseen is applied at the next iteration.
	WindowState::NoteChange();
}
} // namespace

namespace SystemState
{
void SetHighContrast(bool on)
{
	if (high_contrast.exchange(on) != on) {
		WindowState::NoteChange();
	}
}

bool HighContrast()
{
	return high_contrast.load(std::memory_order_relaxed);
}

void SetLocked(bool value)
{
	UpdateUnseen(locked, value);
}

void SetDisconnected(bool value)
{
	UpdateUnseen(disconnected, value);
}

void SetDisplayOff(bool value)
{
	UpdateUnseen(display_off, value);
}

bool Unseen()
{
	return unseen.load(std::memory_order_relaxed);
}

HANDLE SeenEvent()
{
	return Seen();
}

void SetPowerSaving(bool on)
{
	power_saving.store(on);
}

void SetEnergySaver(bool on)
{
	energy_saver.store(on);
}

bool BatterySaver()
{
	return power_saving.load(std::memory_order_relaxed) || energy_saver.load(std::memory_order_relaxed);
}

void Reset()
{
	SetHighContrast(false);
	SetLocked(false);
	SetDisconnected(false);
	SetDisplayOff(false);
	SetPowerSaving(false);
	SetEnergySaver(false);
}
} // namespace SystemState
