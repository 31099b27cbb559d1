#include "app/windowstate.hpp"

#include <algorithm>
#include <mutex>
#include <thread>
#include <unordered_set>

#include "app/detection.hpp"
#include "config/blacklist.hpp"
#include "diagnostics/errorreporting.hpp"
#include "diagnostics/handles.hpp"

namespace WindowState
{
namespace
{

EventHandle MakeWakeEvent()
{
	EventHandle event(CreateEventW(nullptr, FALSE, FALSE, nullptr));
	if (!event) {
		// The worker then just sleeps its pauses out.
		LastErrorHandle(ErrorLevel::Log, L"Failed to create the worker's wake-up event.");
	}
	return event;
}

// The notes: written by the event callbacks, taken by the worker.
struct Notes {
	std::mutex mutex;
	// Auto-reset: set by the first note after the worker took the last ones.
	// Waiting on it costs the worker what a plain sleep does.
	EventHandle wake = MakeWakeEvent();
	bool any = false;
	bool full_scan = true; // the first iteration looks at everything
	std::unordered_set<HWND> windows;
	std::unordered_set<HWND> destroyed;
};

Notes &notes()
{
	static Notes n;
	return n;
}

// Worker only: qualifying window -> its monitor.
std::unordered_map<HWND, HMONITOR> &table()
{
	static std::unordered_map<HWND, HMONITOR> t;
	return t;
}

template <typename Change> void Note(Change &&change)
{
	Notes &n = notes();
	bool wake;
	{
		std::lock_guard lock(n.mutex);
		change(n);
		wake = !n.any;
		n.any = true;
	}
	// A burst of events wakes the worker once: the rest find it awake.
	if (wake && n.wake) {
		SetEvent(n.wake.get());
	}
}

void OnWindowEvent(DWORD event, const Window &window, LONG object, LONG child, DWORD, DWORD)
{
	// Only the window itself: the same events come for its caret, its
	// cursor and its controls.
	if (!window || object != OBJID_WINDOW || child != CHILDID_SELF) {
		return;
	}
	switch (event) {
	case EVENT_OBJECT_DESTROY:
		NoteDestroyed(window);
		return;
	case EVENT_OBJECT_NAMECHANGE:
		// The standing hook drops these too, but maybe only after the worker
		// has looked at the window: a title rule must see the new title.
		ForgetBlacklisted(window);
		Window::DropTitle(window);
		break;
	case EVENT_SYSTEM_FOREGROUND:
		NoteChange();
		break;
	}
	NoteWindow(window);
}

} // namespace

void NoteWindow(HWND window)
{
	Note([&](Notes &n) { n.windows.insert(window); });
}

void NoteDestroyed(HWND window)
{
	Note([&](Notes &n) {
		n.windows.erase(window);
		n.destroyed.insert(window);
	});
}

void NoteChange()
{
	Note([](Notes &) {});
}

void RequestFullScan()
{
	Note([](Notes &n) { n.full_scan = true; });
}

EventHooks::EventHooks()
{
	// Narrow ranges: an out-of-context hook is sent every event of its range
	// from every process.
	static constexpr std::pair<DWORD, DWORD> ranges[] = {
	    {EVENT_SYSTEM_FOREGROUND, EVENT_SYSTEM_FOREGROUND},
	    {EVENT_SYSTEM_MINIMIZESTART, EVENT_SYSTEM_MINIMIZEEND},
	    {EVENT_OBJECT_DESTROY, EVENT_OBJECT_HIDE},           // destroy, show, hide
	    {EVENT_OBJECT_LOCATIONCHANGE, EVENT_OBJECT_NAMECHANGE}, // moved, resized, maximised, restored; renamed
	    {EVENT_OBJECT_CLOAKED, EVENT_OBJECT_UNCLOAKED},       // also a virtual-desktop switch
	};
	for (const auto &[min, max] : ranges) {
		hooks_.push_back(std::make_unique<EventHook>(min, max, OnWindowEvent));
	}
}

Changes Take(std::chrono::steady_clock::time_point now)
{
	static std::chrono::steady_clock::time_point last_full_scan;
	Changes changes;
	Notes &n = notes();
	{
		std::lock_guard lock(n.mutex);
		changes.anything = n.any;
		changes.full_scan = n.full_scan;
		changes.windows.assign(n.windows.begin(), n.windows.end());
		changes.destroyed.assign(n.destroyed.begin(), n.destroyed.end());
		n.any = n.full_scan = false;
		n.windows.clear();
		n.destroyed.clear();
	}
	if (now - last_full_scan >= kSafetyNetPeriod) {
		changes.full_scan = true;
	}
	if (changes.full_scan) {
		last_full_scan = now;
	}
	return changes;
}

void FullScan()
{
	std::unordered_map<HWND, HMONITOR> found;
	EnumWindows(EnumWindowsProcess, reinterpret_cast<LPARAM>(&found));
	table() = std::move(found);
}

bool Update(HWND window)
{
	static const HWND desktop = GetDesktopWindow();
	HMONITOR monitor = nullptr;
	// Only top-level windows count, as in the full look (EnumWindows).
	const bool qualifies = GetAncestor(window, GA_PARENT) == desktop && QualifiesAsMaximised(window, monitor);
	auto &t = table();
	const auto it = t.find(window);
	if (!qualifies) {
		if (it == t.end()) {
			return false;
		}
		t.erase(it);
		return true;
	}
	if (it != t.end() && it->second == monitor) {
		return false;
	}
	t.insert_or_assign(window, monitor);
	return true;
}

bool Forget(HWND window)
{
	return table().erase(window) != 0;
}

std::vector<HMONITOR> MaximisedMonitors()
{
	std::vector<HMONITOR> monitors;
	for (const auto &[window, monitor] : table()) {
		if (std::find(monitors.begin(), monitors.end(), monitor) == monitors.end()) {
			monitors.push_back(monitor);
		}
	}
	return monitors;
}

void Clear()
{
	table().clear();
}

bool WaitForNote(std::chrono::milliseconds timeout)
{
	Notes &n = notes();
	if (!n.wake) {
		std::this_thread::sleep_for(timeout);
		return false;
	}
	return WaitForSingleObject(n.wake.get(), static_cast<DWORD>(timeout.count())) == WAIT_OBJECT_0;
}

} // namespace WindowState
