#pragma once
#include <windows.h>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "diagnostics/handles.hpp"
#include "windows/window.hpp"

class FrontStyle;

// What the maximised-window test needs to know, kept current by window
// events instead of a look at every window on every recompute: which
// top-level windows qualify and on which monitor each is.
//
// Threads: the event callbacks run on the main thread and only note which
// windows changed (under the notes' own small lock, a leaf: nothing else is
// taken while it is held). The worker takes the notes, asks about those
// windows and owns the table of qualifying windows; it calls everything but
// the Note* and Request* functions, holding the engine lock.

namespace WindowState
{

// How often the worker looks at windows although nothing announced a
// change: the only way to see windows that raise no events (under Wine, any
// program's window) and a last resort for events that got lost. Each look
// lists the desktop's top-level windows (one question, however many) and
// reads the style of each window it looks at: one round trip to the server
// for another process's window under Wine, about 30 to 70 us of CPU, program
// and server together; the rest is asked only of visible maximised windows.
inline constexpr std::chrono::milliseconds kSafetyNetPeriod{10000};

// The most windows one safety-net pass reads besides those of the table (the
// maximised ones, read at every pass, so that one restored, minimised or
// closed unannounced is seen within one period). With more windows listed,
// the next pass goes on after the last window this one read, in handle
// order, and starts over at the lowest handle: every window is read once in
// ceil(windows / kSafetyNetReads) passes, one created or moved in the list
// meanwhile included. With up to this many windows every pass reads them all.
// Why 200: measured under Wine with 500 windows of another process, side by
// side, passes that read all of them cost 1.14 to 1.19 times the quiet
// desktop with one taskbar (median; 1.60 in a run on a busy machine), and no
// pass at all 0.94: 0.2 to 0.6 of one taskbar's cost for 500 reads every
// 10 s. 200 reads are 0.4 of that, so 500 windows stay within 1.3 times one
// taskbar even on that busy machine (measured with this bound: 1.01 to 1.16
// at the median, 0.21 style reads per iteration against 0.54). A user with
// more windows than this sees a window that a program changed behind,
// unannounced, a little later: within 20 s with 201 to 400 windows, 30 s
// with up to 600.
inline constexpr size_t kSafetyNetReads = 200;

// The notes and the table, part of the engine's state (EngineState). The
// functions below reach the engine in place; without one, notes are dropped
// and the worker's side finds nothing.
struct Tables {
	// The notes: written by the event callbacks, taken by the worker, under
	// this leaf lock.
	std::mutex mutex;
	// Auto-reset: set by the first note while the worker waits on it (a
	// drag's notes while it sleeps a pause out set nothing: every set and
	// reset is a round trip to the kernel, to wineserver under Wine).
	// Waiting on it costs the worker what a plain sleep does. Null when it
	// could not be made: the worker then just sleeps its pauses out.
	EventHandle wake;
	// Manual-reset, set once when the run ends: every wait of the worker's,
	// a pause slept out in full included, ends on it, so the exit does not
	// wait out a pause. Null when it could not be made: the pause is then
	// waited out.
	EventHandle stop;
	bool waiting = false;
	bool any = false;
	bool others = false;              // a note besides the moves
	bool full_scan = true;            // the first iteration looks at everything
	std::unordered_set<HWND> windows; // anything may have changed
	std::unordered_set<HWND> moved;   // only its place, as far as anyone said
	std::unordered_set<HWND> destroyed;
	// The taskbar map is to be rebuilt: now, and (when later_refresh) once
	// more at refresh_at.
	bool refresh = false;
	bool later_refresh = false;
	std::chrono::steady_clock::time_point refresh_at;
	// The map's taskbar windows as the worker last built it, so that the
	// destruction of one (its class is gone by then) can be told.
	std::vector<HWND> taskbars;
	// A move or size loop goes on: nothing its steps change counts before
	// the drop, which is looked at anyway.
	bool dragging = false;
	// The window in front whose process is hooked (null while none is): its
	// events tell of its changes, and it need not be read.
	HWND hooked_front = nullptr;
	// Every process's foreground event is hooked: a new window in front is
	// announced, and the worker need not ask which window is in front at
	// every iteration (NoteFrontAnnounced).
	bool front_announced = false;

	// Worker only, under the engine lock: the front window as the last
	// iteration read it (LookAtFront).
	struct FrontLook {
		HWND window = nullptr;
		LONG style = 0; // WS_VISIBLE, WS_MAXIMIZE, WS_MINIMIZE
		// Only while it is visible and maximised: the rest matter to the
		// maximised-window test only then.
		RECT rect = {};
		std::wstring title;
		bool operator==(const FrontLook &other) const;
	};
	FrontLook front_look;
	// Worker only, under the engine lock: the window in front as the worker
	// last asked for it (WhoIsInFront), and when.
	HWND front = nullptr;
	std::chrono::steady_clock::time_point front_asked;

	// Worker only, under the engine lock: qualifying window -> its monitor.
	std::unordered_map<HWND, HMONITOR> table;
	// When the last look at every window (complete or a safety-net pass) was.
	std::chrono::steady_clock::time_point last_full_scan;
	// The window a safety-net pass read last: the next one goes on after it
	// (kSafetyNetReads). Null: from the lowest handle.
	HWND safety_net_cursor = nullptr;

	Tables();
};

// The tables of the engine in place (app/runtimestate.cpp), or null. The
// event callbacks that write the notes cannot be handed them.
Tables *CurrentTables() noexcept;

// Main thread (any thread for NoteChange and Request*). A window an event named: looked at
// again by the next iteration. A destroyed one stops counting at once.
void NoteWindow(HWND window);
void NoteDestroyed(HWND window);
// A window that moved or changed size: looked at again only as far as its
// visible and maximised style bits and its monitor go, unless these changed.
void NoteMoved(HWND window);
// Something that is not a window's own state changed (the foreground, the
// peek, the Start menu): remake the choice at the next iteration.
void NoteChange();
// Every window must be looked at again: the taskbar map or the blacklist
// changed.
void RequestFullScan();
// The taskbar map must be rebuilt, by the worker at its next iteration once
// `after` has passed (a later request for a later time replaces an earlier
// one still waiting).
void RequestRefresh(std::chrono::milliseconds after = {});
// The worker, as it rebuilds the map: the map's taskbar windows.
void KnowTaskbars(std::vector<HWND> taskbars);
// A window was destroyed: the map is rebuilt if it was one of its taskbars.
// Main thread.
void RefreshIfTaskbar(HWND window);

// A window event as the hooks deliver it (windowtracking.hpp has the set):
// notes the window the event names. Main thread.
void OnEvent(DWORD event, HWND window);
// A move or size loop began or ended. Main thread.
void NoteDrag(bool on);
// The front's process was hooked, or no longer is (then the window in front
// is looked at once at the next iteration, and read at each one after it).
// Main thread.
void NoteFrontHooked(bool hooked, HWND front);
// The foreground event of every process is hooked, or no longer is. Main
// thread.
void NoteFrontAnnounced(bool announced);

// Worker side, under the engine lock.
struct Changes {
	bool full_scan = false;       // a complete look at every window, asked for
	bool safety_net = false;      // none asked for, and the safety net is due (SafetyNetPass)
	bool anything = false;        // a note of any kind arrived
	bool others = false;          // a note besides the moves
	bool refresh = false;         // the taskbar map is to be rebuilt
	HWND hooked_front = nullptr;  // the front whose process is hooked
	bool front_announced = false; // a new window in front is announced
	std::vector<HWND> windows;    // to look at again
	std::vector<HWND> moved;      // to look at again as far as NoteMoved says
	std::vector<HWND> destroyed;  // to forget
};
// Takes the notes gathered since the last call.
Changes Take(std::chrono::steady_clock::time_point now);

// How often the worker asks which window is in front while nothing else
// happened. With the foreground event hooked: Wine 8 announces no program's
// new window in front (a program must raise the foreground event itself, as
// Windows does for every one), so one that does not is still seen within
// this. Without it (no setting asks about the front, every dynamic mode off)
// only the covered-taskbar test wants the front: a full-screen window coming
// to front, or one in front going full screen, gets the accent calls of at
// most this long before they stop.
inline constexpr std::chrono::milliseconds kFrontAskPeriod{1000};

// The window in front for this iteration, and whether it was asked for
// (`asked`). GetForegroundWindow is a round trip to the server under Wine,
// 100 a second at the default pause: it is asked only when something could
// have changed it: a note arrived (the foreground event, a window shown,
// hidden, destroyed, a drop of the front's hooks), `keep_asking` (a taskbar
// is covered, whose uncovering must show within one pause; or a setting asks
// about the front and no hook announces it yet), or kFrontAskPeriod has
// passed. Otherwise the window last asked for is still in front.
HWND WhoIsInFront(const Changes &changes, bool keep_asking, std::chrono::steady_clock::time_point now, bool &asked);

// True when a new window in front would have been announced and no note of
// any kind waits: the window last asked for is still in front. Worker.
bool NothingNewInFront();

// Replaces the table with what a look at every top-level window finds.
void FullScan();
// The safety net's look (kSafetyNetReads): the windows of the table again,
// those no longer listed dropped, and the next kSafetyNetReads of every
// top-level window, in handle order after the last one read, wrapping.
void SafetyNetPass();
// While the front's process is not hooked (NoteFrontHooked): reads the
// window in front again, the way no event need tell of it: its
// visible, maximised and minimised style bits and, while it is visible and
// maximised, its place and (`titles`: a title rule is in force) its title.
// Each is one question that sends the window no message and waits for
// nothing of its process (InternalGetWindowText, not GetWindowText, which
// sends WM_GETTEXT). Something changed since the last iteration: the window is
// looked at afresh, its title and blacklist verdict dropped first. True when
// the table changed.
bool LookAtFront(FrontStyle &front, bool titles);
// Looks at one window again; true when the table changed. `moved`: only its
// place changed, as far as anyone said (NoteMoved).
bool Update(HWND window, bool moved = false);
bool Forget(HWND window);
// The monitors that hold a qualifying window.
std::vector<HMONITOR> MaximisedMonitors();
// Forgets every window (the maximised-window test is switched off).
void Clear();

// Worker: waits up to `timeout` for a note, so an event wakes it early;
// true when one did (or the run ends).
bool WaitForNote(std::chrono::milliseconds timeout);
// Worker: sleeps `timeout` out, notes or not, unless the run ends.
void Pause(std::chrono::milliseconds timeout);
// Worker: waits until `event` is signalled or the run ends, notes or not.
void PauseUntil(HANDLE event);
// The run ends: the worker's wait or pause ends now. Any thread.
void StopWaits();

} // namespace WindowState
