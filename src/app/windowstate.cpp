#include "app/windowstate.hpp"

#include <algorithm>
#include <mutex>
#include <thread>
#include <unordered_set>

#include "app/detection.hpp"
#include "app/runtimestate.hpp"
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

Tables *tables()
{
	EngineState *engine = CurrentEngine();
	return engine ? &engine->windows : nullptr;
}

template <typename Change> void Note(Change &&change)
{
	Tables *t = tables();
	if (!t) {
		return;
	}
	Tables &n = *t;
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

Tables::Tables() : wake(MakeWakeEvent()) {}

void NoteWindow(HWND window)
{
	Note([&](Tables &n) { n.windows.insert(window); });
}

void NoteDestroyed(HWND window)
{
	Note([&](Tables &n) {
		n.windows.erase(window);
		n.destroyed.insert(window);
	});
}

void NoteChange()
{
	Note([](Tables &) {});
}

void RequestFullScan()
{
	Note([](Tables &n) { n.full_scan = true; });
}

EventHooks::EventHooks()
{
	// Narrow ranges: an out-of-context hook is sent every event of its range
	// from every process.
	static constexpr std::pair<DWORD, DWORD> ranges[] = {
	    {EVENT_SYSTEM_FOREGROUND, EVENT_SYSTEM_FOREGROUND},
	    {EVENT_SYSTEM_MINIMIZESTART, EVENT_SYSTEM_MINIMIZEEND},
	    {EVENT_OBJECT_DESTROY, EVENT_OBJECT_HIDE},              // destroy, show, hide
	    {EVENT_OBJECT_LOCATIONCHANGE, EVENT_OBJECT_NAMECHANGE}, // moved, resized, maximised, restored; renamed
	    {EVENT_OBJECT_CLOAKED, EVENT_OBJECT_UNCLOAKED},         // also a virtual-desktop switch
	};
	for (const auto &[min, max] : ranges) {
		hooks_.push_back(std::make_unique<EventHook>(min, max, OnWindowEvent));
	}
}

Changes Take(std::chrono::steady_clock::time_point now)
{
	Changes changes;
	Tables *t = tables();
	if (!t) {
		return changes;
	}
	Tables &n = *t;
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
	if (now - n.last_full_scan >= kSafetyNetPeriod) {
		changes.full_scan = true;
	}
	if (changes.full_scan) {
		n.last_full_scan = now;
	}
	return changes;
}

void FullScan()
{
	Tables *t = tables();
	if (!t) {
		return;
	}
	std::unordered_map<HWND, HMONITOR> found;
	EnumWindows(EnumWindowsProcess, reinterpret_cast<LPARAM>(&found));
	t->table = std::move(found);
}

bool Update(HWND window)
{
	static const HWND desktop = GetDesktopWindow();
	Tables *tables_in_place = tables();
	if (!tables_in_place) {
		return false;
	}
	HMONITOR monitor = nullptr;
	// Only top-level windows count, as in the full look (EnumWindows).
	const bool qualifies = GetAncestor(window, GA_PARENT) == desktop && QualifiesAsMaximised(window, monitor);
	auto &t = tables_in_place->table;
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
	Tables *t = tables();
	return t && t->table.erase(window) != 0;
}

std::vector<HMONITOR> MaximisedMonitors()
{
	std::vector<HMONITOR> monitors;
	Tables *t = tables();
	if (!t) {
		return monitors;
	}
	for (const auto &[window, monitor] : t->table) {
		if (std::find(monitors.begin(), monitors.end(), monitor) == monitors.end()) {
			monitors.push_back(monitor);
		}
	}
	return monitors;
}

void Clear()
{
	if (Tables *t = tables()) {
		t->table.clear();
	}
}

bool WaitForNote(std::chrono::milliseconds timeout)
{
	Tables *t = tables();
	if (!t || !t->wake) {
		std::this_thread::sleep_for(timeout);
		return false;
	}
	return WaitForSingleObject(t->wake.get(), static_cast<DWORD>(timeout.count())) == WAIT_OBJECT_0;
}

} // namespace WindowState
