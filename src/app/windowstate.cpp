#include "app/windowstate.hpp"

#include <algorithm>
#include <functional>
#include <mutex>
#include <thread>
#include <unordered_set>

#include "app/detection.hpp"
#include "app/blacklistmatch.hpp"
#include "diagnostics/errorreporting.hpp"
#include "diagnostics/handles.hpp"

namespace WindowState
{
namespace
{

EventHandle MakeWakeEvent(bool manual)
{
	EventHandle event(CreateEventW(nullptr, manual, FALSE, nullptr));
	if (!event) {
		// The worker then just sleeps its pauses out.
		LastErrorHandle(ErrorLevel::Log, L"Failed to create the worker's wake-up event.");
	}
	return event;
}

template <typename Change> void Note(Change &&change, bool moved = false)
{
	Tables *t = CurrentTables();
	if (!t) {
		return;
	}
	Tables &n = *t;
	std::lock_guard lock(n.mutex);
	change(n);
	n.any = true;
	n.others = n.others || !moved;
	// A burst of events wakes the worker once: the rest find it awake.
	if (n.waiting && n.wake) {
		SetEvent(n.wake.get());
		n.waiting = false;
	}
}

BOOL CALLBACK ListWindow(HWND window, LPARAM windows)
{
	reinterpret_cast<std::vector<HWND> *>(windows)->push_back(window);
	return TRUE;
}

} // namespace

Tables::Tables() : wake(MakeWakeEvent(false)), stop(MakeWakeEvent(true)) {}

void NoteWindow(HWND window)
{
	Note([&](Tables &n) { n.windows.insert(window); });
}

void NoteMoved(HWND window)
{
	Note([&](Tables &n) { n.moved.insert(window); }, true);
}

void NoteDestroyed(HWND window)
{
	Note([&](Tables &n) {
		n.windows.erase(window);
		n.moved.erase(window);
		n.destroyed.insert(window);
	});
}

void NoteFrontHooked(bool hooked, HWND front)
{
	if (Tables *t = CurrentTables()) {
		std::lock_guard lock(t->mutex);
		t->hooked_front = hooked ? front : nullptr;
	}
	if (!hooked && front) {
		NoteWindow(front);
	}
}

void NoteFrontAnnounced(bool announced)
{
	if (Tables *t = CurrentTables()) {
		std::lock_guard lock(t->mutex);
		t->front_announced = announced;
	}
}

void NoteDrag(bool on)
{
	if (Tables *t = CurrentTables()) {
		std::lock_guard lock(t->mutex);
		t->dragging = on;
	}
}

void NoteChange()
{
	Note([](Tables &) {});
}

void RequestFullScan()
{
	Note([](Tables &n) { n.full_scan = true; });
}

void RequestRefresh(std::chrono::milliseconds after)
{
	if (after.count() <= 0) {
		Note([](Tables &n) { n.refresh = true; });
		return;
	}
	const auto at = std::chrono::steady_clock::now() + after;
	Note([&](Tables &n) {
		n.later_refresh = true;
		n.refresh_at = at;
	});
}

void KnowTaskbars(std::vector<HWND> taskbars)
{
	if (Tables *t = CurrentTables()) {
		std::lock_guard lock(t->mutex);
		t->taskbars = std::move(taskbars);
	}
}

void RefreshIfTaskbar(HWND window)
{
	Tables *t = CurrentTables();
	if (!t) {
		return;
	}
	{
		std::lock_guard lock(t->mutex);
		if (std::find(t->taskbars.begin(), t->taskbars.end(), window) == t->taskbars.end()) {
			return;
		}
	}
	RequestRefresh();
}

void OnEvent(DWORD event, HWND window)
{
	switch (event) {
	case EVENT_OBJECT_DESTROY:
		NoteDestroyed(window);
		return;
	case EVENT_OBJECT_LOCATIONCHANGE:
		NoteMoved(window);
		return;
	case EVENT_SYSTEM_FOREGROUND:
		// The choice depends on what is in front; and a window a user is
		// about to change becomes the foreground one first.
		if (!window) {
			NoteChange();
			return;
		}
		break;
	}
	NoteWindow(window);
}

Changes Take(std::chrono::steady_clock::time_point now)
{
	Changes changes;
	Tables *t = CurrentTables();
	if (!t) {
		return changes;
	}
	Tables &n = *t;
	{
		std::lock_guard lock(n.mutex);
		changes.anything = n.any;
		changes.others = n.others;
		changes.full_scan = n.full_scan;
		changes.windows.assign(n.windows.begin(), n.windows.end());
		for (const HWND window : n.moved) {
			if (!n.windows.contains(window)) {
				changes.moved.push_back(window);
			}
		}
		changes.destroyed.assign(n.destroyed.begin(), n.destroyed.end());
		changes.refresh = n.refresh;
		changes.hooked_front = n.hooked_front;
		changes.front_announced = n.front_announced;
		if (n.later_refresh && now >= n.refresh_at) {
			changes.refresh = true;
			n.later_refresh = false;
		}
		n.any = n.others = n.full_scan = n.refresh = false;
		n.windows.clear();
		n.moved.clear();
		n.destroyed.clear();
	}
	// A complete look asked for serves as the safety net's pass too.
	changes.safety_net = !changes.full_scan && now - n.last_full_scan >= kSafetyNetPeriod;
	if (changes.full_scan || changes.safety_net) {
		n.last_full_scan = now;
	}
	return changes;
}

HWND WhoIsInFront(const Changes &changes, bool keep_asking, std::chrono::steady_clock::time_point now, bool &asked)
{
	Tables *t = CurrentTables();
	asked = !t || changes.anything || keep_asking || now - t->front_asked >= kFrontAskPeriod;
	if (!asked) {
		return t->front;
	}
	const HWND front = GetForegroundWindow();
	if (t) {
		t->front = front;
		t->front_asked = now;
	}
	return front;
}

bool NothingNewInFront()
{
	Tables *t = CurrentTables();
	if (!t) {
		return false;
	}
	std::lock_guard lock(t->mutex);
	return t->front_announced && !t->any;
}

void FullScan()
{
	Tables *t = CurrentTables();
	if (!t) {
		return;
	}
	std::unordered_map<HWND, HMONITOR> found;
	// The top-level windows of the current desktop, as EnumWindows lists
	// them (both documented so). Under Wine 8 EnumWindows asks wineserver
	// once more per window whether it still exists, which this does not
	// (measured with 507 windows: 507 requests against none); it also lists
	// the message-only windows there, which are never visible and so never
	// count.
	if (!EnumDesktopWindows(nullptr, EnumWindowsProcess, reinterpret_cast<LPARAM>(&found))) {
		LastErrorHandle(ErrorLevel::Log, L"Failed to list the windows for the full look.");
		return;
	}
	t->table = std::move(found);
}

void SafetyNetPass()
{
	Tables *t = CurrentTables();
	if (!t) {
		return;
	}
	std::vector<HWND> listed;
	// Listing them asks nothing per window (FullScan).
	if (!EnumDesktopWindows(nullptr, ListWindow, reinterpret_cast<LPARAM>(&listed))) {
		LastErrorHandle(ErrorLevel::Log, L"Failed to list the windows for the safety net's look.");
		return;
	}
	// Handle order, not the list's, which changes as windows come to front:
	// a pass goes on where the last one stopped whatever was made, closed or
	// reordered meanwhile.
	const std::less<HWND> before;
	std::sort(listed.begin(), listed.end(), before);
	std::unordered_map<HWND, HMONITOR> found;
	// The same test of a window as the full look's.
	const auto read = [&](HWND window) { EnumWindowsProcess(window, reinterpret_cast<LPARAM>(&found)); };
	// The maximised windows, every pass: one restored, minimised or closed
	// unannounced leaves the table within one period.
	for (const auto &[window, monitor] : t->table) {
		if (std::binary_search(listed.begin(), listed.end(), window, before)) {
			read(window);
		}
	}
	const size_t count = std::min(listed.size(), kSafetyNetReads);
	const size_t start = static_cast<size_t>(
	    std::upper_bound(listed.begin(), listed.end(), t->safety_net_cursor, before) - listed.begin());
	for (size_t i = 0; i < count; ++i) {
		const HWND window = listed[(start + i) % listed.size()];
		if (!t->table.contains(window)) {
			read(window);
		}
		t->safety_net_cursor = window;
	}
	t->table = std::move(found);
}

bool Tables::FrontLook::operator==(const FrontLook &other) const
{
	return window == other.window && style == other.style && EqualRect(&rect, &other.rect) && title == other.title;
}

bool LookAtFront(FrontStyle &front, bool titles)
{
	Tables *t = CurrentTables();
	if (!t) {
		return false;
	}
	{
		std::lock_guard lock(t->mutex);
		if (t->dragging || (t->hooked_front && t->hooked_front == front.window())) {
			// The drop is looked at, and the hooks tell; the look after either
			// starts afresh.
			t->front_look = {};
			return false;
		}
	}
	Tables::FrontLook now;
	now.window = front.window();
	if (now.window) {
		now.style = front.style() & (WS_VISIBLE | WS_MAXIMIZE | WS_MINIMIZE);
		if ((now.style & (WS_VISIBLE | WS_MAXIMIZE)) == (WS_VISIBLE | WS_MAXIMIZE)) {
			GetWindowRect(now.window, &now.rect);
			if (titles) {
				// A title longer than this is compared by its start: a title
				// rule that only its end could match is not worth a second
				// question every iteration.
				wchar_t title[512];
				now.title.assign(title, InternalGetWindowText(now.window, title, 512));
			}
		}
	}
	Tables::FrontLook &last = t->front_look;
	if (now.window != last.window) {
		// A new window in front, announced or not (under Wine, any program's
		// is not) is looked at; so is the one that left: hiding or closing
		// the window in front is what sends another there, and its own change
		// was not heard.
		const HWND left = last.window;
		last = std::move(now);
		const bool left_changed = left && Update(left);
		return (last.window && Update(last.window)) || left_changed;
	}
	if (now == last) {
		return false;
	}
	last = std::move(now);
	Window::DropTitle(last.window);
	ForgetBlacklisted(last.window);
	return Update(last.window);
}

bool Update(HWND window, bool moved)
{
	static const HWND desktop = GetDesktopWindow();
	Tables *tables_in_place = CurrentTables();
	if (!tables_in_place) {
		return false;
	}
	auto &t = tables_in_place->table;
	const auto it = t.find(window);
	if (moved) {
		// A drag names its window a hundred times a second. What a move can
		// change is the style bits (a snap maximises, a drag off the top
		// restores) and the monitor; the rest of the tests are asked only
		// when these say the window may have become a maximised one.
		const LONG style = GetWindowLongW(window, GWL_STYLE);
		if ((style & (WS_VISIBLE | WS_MAXIMIZE)) != (WS_VISIBLE | WS_MAXIMIZE)) {
			if (it == t.end()) {
				return false;
			}
			t.erase(it);
			return true;
		}
		if (it != t.end()) {
			const HMONITOR monitor = MonitorFromWindow(window, MONITOR_DEFAULTTOPRIMARY);
			if (it->second == monitor) {
				return false;
			}
			it->second = monitor;
			return true;
		}
	}
	HMONITOR monitor = nullptr;
	// Only top-level windows count, as in the full look (EnumWindows).
	const bool qualifies = GetAncestor(window, GA_PARENT) == desktop && QualifiesAsMaximised(window, monitor);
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
	Tables *t = CurrentTables();
	return t && t->table.erase(window) != 0;
}

std::vector<HMONITOR> MaximisedMonitors()
{
	std::vector<HMONITOR> monitors;
	Tables *t = CurrentTables();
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
	if (Tables *t = CurrentTables()) {
		t->table.clear();
	}
}

bool WaitForNote(std::chrono::milliseconds timeout)
{
	Tables *t = CurrentTables();
	if (!t || !t->wake) {
		std::this_thread::sleep_for(timeout);
		return false;
	}
	{
		std::lock_guard lock(t->mutex);
		if (t->any) {
			return true;
		}
		t->waiting = true;
	}
	const HANDLE handles[] = {t->wake.get(), t->stop.get()};
	const DWORD woke = WaitForMultipleObjects(t->stop ? 2 : 1, handles, FALSE, static_cast<DWORD>(timeout.count()));
	if (woke == WAIT_OBJECT_0) {
		return true;
	}
	std::lock_guard lock(t->mutex);
	if (woke == WAIT_OBJECT_0 + 1) {
		// The run ends: whatever the wake event holds no longer matters.
		t->waiting = false;
		return true;
	}
	if (!t->waiting) {
		// A note came between the timeout and the lock and set the event:
		// take that wake now, so the next wait does not end on it.
		ResetEvent(t->wake.get());
		return true;
	}
	t->waiting = false;
	return false;
}

void Pause(std::chrono::milliseconds timeout)
{
	Tables *t = CurrentTables();
	if (!t || !t->stop) {
		std::this_thread::sleep_for(timeout);
		return;
	}
	WaitForSingleObject(t->stop.get(), static_cast<DWORD>(timeout.count()));
}

void PauseUntil(HANDLE event)
{
	Tables *t = CurrentTables();
	if (!t || !t->stop) {
		// Nothing to tell the end of the run: the caller looks again soon.
		WaitForSingleObject(event, 100);
		return;
	}
	const HANDLE handles[] = {event, t->stop.get()};
	if (WaitForMultipleObjects(2, handles, FALSE, INFINITE) == WAIT_FAILED) {
		LastErrorHandle(ErrorLevel::Log, L"Failed to wait until the taskbars can be seen.");
		// Not a busy loop should the wait keep failing.
		Sleep(100);
	}
}

void StopWaits()
{
	if (Tables *t = CurrentTables(); t && t->stop && !SetEvent(t->stop.get())) {
		LastErrorHandle(ErrorLevel::Log, L"Failed to wake the worker for the exit.");
	}
}

} // namespace WindowState
