// The worker against the stand-in shell: which appearance each taskbar gets
// in each situation, the maximised-window scan, the peek button, and when
// the worker looks at windows: after the events that name them, and as the
// safety net.
#include <algorithm>
#include <chrono>
#include <cstring>
#include <functional>
#include <string>
#include <optional>
#include <thread>

#include "app/detection.hpp"
#include "app/peekbutton.hpp"
#include "app/windowstate.hpp"
#include "app/taskbars.hpp"
#include "app/worker.hpp"
#include "app/blacklistmatch.hpp"
#include "config/blacklist.hpp"
#include "config/configfile.hpp"
#include "enginetest.hpp"
#include "platform/win32.hpp"
#include "windows/eventhook.hpp"

using namespace std::chrono_literals;

namespace
{

using Config::PEEK;

using testsupport::PeekTransparent;

LONG_PTR DesktopQueries(HWND window)
{
	return reinterpret_cast<LONG_PTR>(GetPropW(window, mistshell::kDesktopQueriesProperty));
}

class TaskbarDiscovery : public EngineTest
{
};

TEST_F(TaskbarDiscovery, OneEntryPerMonitorPointingAtTheRegularAppearance)
{
	TestShell shell;
	RefreshHandles(*CurrentEngine());
	std::lock_guard lock(CurrentEngine()->taskbars_mutex);
	EXPECT_EQ(CurrentEngine()->main_taskbar, Window(shell.main_taskbar()));
	const auto bars = shell.taskbars();
	ASSERT_EQ(CurrentEngine()->taskbars.size(), bars.size());
	for (size_t i = 0; i < bars.size(); ++i) {
		const auto &entry = CurrentEngine()->taskbars.at(shell.monitor_handles()[i]);
		EXPECT_EQ(entry.window, Window(bars[i]));
		EXPECT_EQ(entry.look, Look::Regular);
	}
}

// A secondary taskbar on the main taskbar's monitor is one whose own monitor
// is gone (it maps to the primary): it never takes the main taskbar's entry.
TEST_F(TaskbarDiscovery, ASecondaryTaskbarOnTheMainMonitorLeavesTheMainEntryAlone)
{
	TestShell shell;
	shell.open_window({.classname = L"Shell_SecondaryTrayWnd", .show = SW_SHOWNOACTIVATE});
	RefreshHandles(*CurrentEngine());
	std::lock_guard lock(CurrentEngine()->taskbars_mutex);
	EXPECT_EQ(CurrentEngine()->main_taskbar, Window(shell.main_taskbar()));
	EXPECT_EQ(CurrentEngine()->taskbars.at(shell.monitor_handles()[0]).window, Window(shell.main_taskbar()));
	EXPECT_EQ(CurrentEngine()->taskbars.size(), shell.taskbars().size());
}

TEST_F(TaskbarDiscovery, WithoutExplorerThePrimaryMonitorHasAnEmptyEntry)
{
	TestShell shell;
	shell.remove_taskbars();
	// Wine's own explorer keeps a hidden taskbar of its own; without ours
	// that is the one found. Take it away from the search too.
	RefreshHandles(*CurrentEngine());
	{
		std::lock_guard lock(CurrentEngine()->taskbars_mutex);
		ASSERT_EQ(CurrentEngine()->taskbars.size(), 1u);
		EXPECT_EQ(CurrentEngine()->taskbars.begin()->first, MonitorFromWindow(nullptr, MONITOR_DEFAULTTOPRIMARY));
		EXPECT_EQ(CurrentEngine()->taskbars.begin()->second.window, CurrentEngine()->main_taskbar);
	}
	// Whatever it holds, an iteration must not fail.
	AccentRecorder recorder;
	UpdateTaskbars(*CurrentEngine(), *Config::Current());
}

// One row of the precedence: the situation, and what the main taskbar gets.
enum class Front { Plain, Search, SearchApp, Timeline, Desktop };
struct Situation {
	const char *name;
	bool maximised;
	Front front;
	bool start;
	bool peek;
	const TASKBAR_APPEARANCE *expected;
	bool dynamic_ws = true, regular_on_peek = true, dynamic_start = true, dynamic_cortana = true,
	     dynamic_timeline = true;
};

class Precedence : public EngineTest
{
};

TEST_F(Precedence, EachSituationGivesTheStrongestAppearance)
{
	TestShell shell;
	TestShell search({.image_name = L"SearchUI.exe", .taskbars = false});
	TestShell search_app({.image_name = L"searchapp.EXE", .taskbars = false});

	const HWND maximised = shell.open_window({.show = SW_SHOWMAXIMIZED});
	const HWND front[] = {
	    shell.open_window({.show = SW_SHOWNORMAL}),
	    search.open_window({.classname = L"Windows.UI.Core.CoreWindow", .show = SW_SHOWNORMAL}),
	    search_app.open_window({.show = SW_SHOWNORMAL}),
	    shell.open_window({.classname = L"Windows.UI.Core.CoreWindow", .show = SW_SHOWNORMAL}),
	    GetDesktopWindow(),
	};
	RefreshHandles(*CurrentEngine());
	const HWND taskbar = shell.main_taskbar();

	const Situation table[] = {
	    {"nothing special", false, Front::Plain, false, false, &kRegular},
	    {"maximised window", true, Front::Plain, false, false, &kMaximised},
	    {"maximised, dynamic off", true, Front::Plain, false, false, &kRegular, false},
	    {"Start open", false, Front::Plain, true, false, &kStart},
	    {"Start beats maximised", true, Front::Plain, true, false, &kStart},
	    {"Start open, dynamic off", true, Front::Plain, true, false, &kMaximised, true, true, false},
	    {"search in front", false, Front::Search, false, false, &kCortana},
	    {"search, any letter case", true, Front::SearchApp, false, false, &kCortana},
	    {"search, dynamic off", true, Front::Search, false, false, &kMaximised, true, true, true, false},
	    {"Start beats search", false, Front::Search, true, false, &kStart},
	    {"peek beats Start and maximised", true, Front::Plain, true, true, &kRegular},
	    {"peek without its flag", true, Front::Plain, true, true, &kStart, true, false},
	    // Peeking counts only with dynamic windows: with them off, Start keeps
	    // its look (a regular look here would mean the peek rule fired).
	    {"peek without DYNAMIC_WS", true, Front::Plain, true, true, &kStart, false, true},
	    {"Timeline in front", true, Front::Timeline, false, false, &kTimeline},
	    {"Timeline beats peek", true, Front::Timeline, true, true, &kTimeline},
	    {"Timeline, dynamic off", true, Front::Timeline, false, false, &kMaximised, true, true, true, true, false},
	    {"desktop in front, Start open", false, Front::Desktop, true, false, &kStart},
	};

	AccentRecorder recorder;
	for (const Situation &row : table) {
		SCOPED_TRACE(row.name);
		Config::Change([&](Settings &settings) { settings.look(Look::Maximised).ENABLED = row.dynamic_ws; });
		Config::Change([&](Settings &settings) { settings.DYNAMIC_REGULAR_ON_PEEK = row.regular_on_peek; });
		Config::Change([&](Settings &settings) { settings.look(Look::Start).ENABLED = row.dynamic_start; });
		Config::Change([&](Settings &settings) { settings.look(Look::Cortana).ENABLED = row.dynamic_cortana; });
		Config::Change([&](Settings &settings) { settings.look(Look::Timeline).ENABLED = row.dynamic_timeline; });
		CurrentEngine()->start_visible = row.start;

		shell.show_window(maximised, row.maximised ? SW_SHOWMAXIMIZED : SW_SHOWMINNOACTIVE);
		const HWND wanted = front[static_cast<int>(row.front)];
		TestShell &owner = row.front == Front::Search ? search : row.front == Front::SearchApp ? search_app : shell;
		// Wine sometimes lets a foreground change pass while the last one is
		// still settling: ask again.
		for (int attempt = 0; attempt < 5 && GetForegroundWindow() != wanted; ++attempt) {
			row.front == Front::Desktop ? (void)shell.clear_foreground() : (void)owner.set_foreground(wanted);
			PumpUntil([&] { return GetForegroundWindow() == wanted; }, 1000ms);
		}
		ASSERT_EQ(GetForegroundWindow(), wanted);
		if (row.peek != CurrentEngine()->peek_active) {
			row.peek ? shell.peek_start() : shell.peek_end();
			ASSERT_TRUE(PumpUntil([&] { return CurrentEngine()->peek_active == row.peek; }));
		}

		recorder.clear();
		RecomputeAndApply();
		EXPECT_TRUE(HasAppearance(recorder, taskbar, *row.expected));
		EXPECT_EQ(recorder.count_for(taskbar), 11u) << "applied on every iteration";
	}
}

TEST_F(Precedence, NoForegroundWindowLeavesStartAndSearchAlone)
{
	// Wine always has a foreground window (the desktop), so the recompute is
	// handed none directly here.
	TestShell shell;
	RefreshHandles(*CurrentEngine());
	CurrentEngine()->start_visible = true;
	// The taskbars' creation events first: this thread plays the main thread
	// and the worker at once, and a taskbar event that arrives inside the
	// peek button's sends would refresh the map under the lock it holds.
	PumpFor(0ms);
	std::lock_guard lock(CurrentEngine()->taskbars_mutex);
	ChooseAppearances(*CurrentEngine(), *Config::Current(), NullWindow);
	EXPECT_EQ(CurrentEngine()->taskbars.begin()->second.look, Look::Regular);
	ChooseAppearances(*CurrentEngine(), *Config::Current(), Window(GetDesktopWindow()));
	EXPECT_EQ(CurrentEngine()->taskbars.begin()->second.look, Look::Start);
}

TEST_F(Precedence, SettingsChangesReachTheTaskbarAtTheNextIteration)
{
	TestShell shell;
	RefreshHandles(*CurrentEngine());
	AccentRecorder recorder;
	RecomputeAndApply();
	const TASKBAR_APPEARANCE changed = {swca::ACCENT::Blur, 0x7F112211};
	Config::Change([&](Settings &settings) { settings.look(Look::Regular).APPEARANCE.ACCENT = changed.ACCENT; });
	Config::Change([&](Settings &settings) { settings.look(Look::Regular).APPEARANCE.COLOR = changed.COLOR; });
	UpdateTaskbars(*CurrentEngine(), *Config::Current()); // between two recomputes
	EXPECT_TRUE(HasAppearance(recorder, shell.main_taskbar(), changed));
}

TEST_F(Precedence, DynamicSystemLookRedrawsOnceWhenTheStateBegins)
{
	TestShell shell;
	const HWND front = shell.open_window({.show = SW_SHOWNORMAL, .foreground = true});
	ASSERT_TRUE(PumpUntil([&] { return GetForegroundWindow() == front; }));
	RefreshHandles(*CurrentEngine());
	Config::Change([&](Settings &settings) { settings.look(Look::Start).APPEARANCE = {swca::ACCENT::Normal, 0}; });
	AccentRecorder recorder;
	RecomputeAndApply();
	CurrentEngine()->start_visible = true;
	RecomputeAndApply();
	RecomputeAndApply();
	EXPECT_EQ(shell.theme_changes(shell.main_taskbar()), 1);
	CurrentEngine()->start_visible = false;
	recorder.clear();
	RecomputeAndApply();
	EXPECT_TRUE(HasAppearance(recorder, shell.main_taskbar(), kRegular)) << "the accent comes back";
}

struct ScanCase {
	const char *name;
	ShellWindowRequest window;
	bool counts;
	const char *blacklist = "";
};

// Loads a blacklist for one case; an unreadable file is an empty list.
void LoadBlacklist(const char *text)
{
	wchar_t folder[MAX_PATH];
	GetTempPathW(MAX_PATH, folder);
	const std::wstring path = std::wstring(folder) + L"engine-blacklist-" + std::to_wstring(GetCurrentProcessId());
	const HANDLE file = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
	DWORD written = 0;
	WriteFile(file, text, static_cast<DWORD>(strlen(text)), &written, nullptr);
	CloseHandle(file);
	BlacklistFile(path).Read();
	DeleteFileW(path.c_str());
}

class MaximisedScan : public EngineTest
{
};

TEST_F(MaximisedScan, OnlyVisibleMaximisedWindowsOnThisDesktopCount)
{
	const ScanCase cases[] = {
	    {"maximised", {.show = SW_SHOWMAXIMIZED}, true},
	    {"desktop unknown counts as current", {.show = SW_SHOWMAXIMIZED, .desktop_state = 2}, true},
	    {"invisible", {.show = SW_HIDE, .style = WS_MAXIMIZE}, false},
	    {"minimised", {.show = SW_SHOWMINNOACTIVE}, false},
	    {"normal, even when as large as the screen", {.show = SW_SHOWNOACTIVATE}, false},
	    {"on another virtual desktop", {.show = SW_SHOWMAXIMIZED, .desktop_state = 1}, false},
	    {"blacklisted by class", {.classname = L"Excluded", .show = SW_SHOWMAXIMIZED}, false, "class,Excluded\n"},
	    {"blacklisted by title", {.title = L"a secret one", .show = SW_SHOWMAXIMIZED}, false, "title,secret\n"},
	    {"blacklisted by owner", {.show = SW_SHOWMAXIMIZED}, false, "exename,EXPLORER.EXE\n"},
	    {"blacklist names another window", {.show = SW_SHOWMAXIMIZED}, true, "class,Excluded\n"},
	};
	Config::Change([&](Settings &settings) { settings.PEEK_MODE = PEEK::Dynamic; });
	Config::Change([&](Settings &settings) { settings.PEEK_ONLY_MAIN = true; });
	AccentRecorder recorder;
	for (const ScanCase &c : cases) {
		SCOPED_TRACE(c.name);
		TestShell shell;
		LoadBlacklist(c.blacklist);
		const HWND window = shell.open_window(c.window);
		if (c.window.show == SW_SHOWNOACTIVATE) {
			const RECT m = shell.monitors()[0];
			SetWindowPos(window, nullptr, m.left, m.top, m.right - m.left, m.bottom - m.top,
			             SWP_NOACTIVATE | SWP_NOZORDER);
		}
		RefreshHandles(*CurrentEngine());
		recorder.clear();
		RecomputeAndApply();
		EXPECT_TRUE(HasAppearance(recorder, shell.main_taskbar(), c.counts ? kMaximised : kRegular));
		EXPECT_EQ(PeekTransparent(shell.peek_button()), !c.counts) << "dynamic peek follows the scan";
	}
	LoadBlacklist("");
}

TEST_F(MaximisedScan, MonitorWithoutATaskbarEntryChangesNothing)
{
	TestShell shell;
	shell.open_window({.show = SW_SHOWMAXIMIZED});
	RefreshHandles(*CurrentEngine());
	{
		// As after unplugging: the map only knows a monitor the window is not on.
		std::lock_guard lock(CurrentEngine()->taskbars_mutex);
		const TaskbarEntry entry = CurrentEngine()->taskbars.begin()->second;
		CurrentEngine()->taskbars.clear();
		CurrentEngine()->taskbars.emplace(reinterpret_cast<HMONITOR>(0x5EC0), entry);
	}
	Config::Change([&](Settings &settings) { settings.PEEK_MODE = PEEK::Dynamic; });
	Config::Change([&](Settings &settings) { settings.PEEK_ONLY_MAIN = false; });
	AccentRecorder recorder;
	RecomputeAndApply();
	EXPECT_TRUE(HasAppearance(recorder, shell.main_taskbar(), kRegular));
	EXPECT_TRUE(PeekTransparent(shell.peek_button()));
}

struct PeekCase {
	const char *name;
	PEEK mode;
	bool only_main;
	bool maximised;
	bool secondary_owns_monitor; // a secondary taskbar holds the window's monitor entry
	bool visible;
};

class PeekButton : public EngineTest
{
};

TEST_F(PeekButton, FollowsTheModeAndTheScan)
{
	const PeekCase cases[] = {
	    {"show", PEEK::Show, true, false, false, true},
	    {"hide", PEEK::Hide, true, true, false, false},
	    {"dynamic, nothing maximised", PEEK::Dynamic, true, false, false, false},
	    {"dynamic, maximised on the main taskbar's monitor", PEEK::Dynamic, true, true, false, true},
	    {"dynamic, only main, maximised elsewhere", PEEK::Dynamic, true, true, true, false},
	    {"dynamic, any taskbar, maximised elsewhere", PEEK::Dynamic, false, true, true, true},
	};
	Config::Change([&](Settings &settings) {
		settings.look(Look::Maximised).ENABLED = false;
	}); // the scan still runs for the dynamic mode
	AccentRecorder recorder;
	for (const PeekCase &c : cases) {
		SCOPED_TRACE(c.name);
		TestShell shell;
		if (c.maximised) {
			shell.open_window({.show = SW_SHOWMAXIMIZED});
		}
		Config::Change([&](Settings &settings) { settings.PEEK_MODE = c.mode; });
		Config::Change([&](Settings &settings) { settings.PEEK_ONLY_MAIN = c.only_main; });
		RefreshHandles(*CurrentEngine());
		if (c.secondary_owns_monitor) {
			// On one screen: the main taskbar's entry moves to a monitor of its
			// own (no real monitor has this handle) and a secondary takes the
			// screen's, where the window is.
			const HWND secondary =
			    shell.open_window({.classname = L"Shell_SecondaryTrayWnd", .show = SW_SHOWNOACTIVATE});
			std::lock_guard lock(CurrentEngine()->taskbars_mutex);
			auto &taskbars = CurrentEngine()->taskbars;
			const HMONITOR screen = shell.monitor_handles()[0];
			taskbars.insert_or_assign(reinterpret_cast<HMONITOR>(0x7FFE0000), taskbars.at(screen));
			taskbars.insert_or_assign(screen, TaskbarEntry{secondary, Look::Regular});
		}
		RecomputeAndApply();
		EXPECT_EQ(PeekTransparent(shell.peek_button()), !c.visible);
		if (!c.visible) {
			Config::Change([&](Settings &settings) { settings.PEEK_MODE = PEEK::Show; });
			RecomputeAndApply();
			EXPECT_FALSE(GetWindowLongW(shell.peek_button(), GWL_EXSTYLE) & WS_EX_LAYERED) << "shown again";
		}
	}
}

TEST_F(PeekButton, FirstShowChangesNothingAndANewTaskbarGetsTheStateAgain)
{
	TestShell shell;
	RefreshHandles(*CurrentEngine());
	const HWND button = shell.peek_button();
	// Someone else's style: the first call takes the button as visible already.
	SetWindowLongW(button, GWL_EXSTYLE, GetWindowLongW(button, GWL_EXSTYLE) | WS_EX_LAYERED);
	TogglePeek(*CurrentEngine(), true, CurrentEngine()->main_taskbar);
	EXPECT_TRUE(GetWindowLongW(button, GWL_EXSTYLE) & WS_EX_LAYERED);

	TogglePeek(*CurrentEngine(), false, CurrentEngine()->main_taskbar);
	EXPECT_TRUE(PeekTransparent(button));
	shell.restart_taskbars();
	RefreshHandles(*CurrentEngine());
	TogglePeek(*CurrentEngine(), false, CurrentEngine()->main_taskbar);
	EXPECT_TRUE(PeekTransparent(shell.peek_button())) << "same wish, new main taskbar";
	TogglePeek(*CurrentEngine(), true, CurrentEngine()->main_taskbar);
	EXPECT_FALSE(GetWindowLongW(shell.peek_button(), GWL_EXSTYLE) & WS_EX_LAYERED);
}

// A run that ends without putting the button back (a crash, a handover) and
// someone who shows it again meanwhile: the next engine in the same process
// knows nothing of the first one's button and hides it again.
TEST_F(PeekButton, ASecondEngineLooksAtTheButtonAfresh)
{
	TestShell shell;
	RefreshHandles(*CurrentEngine());
	const HWND button = shell.peek_button();
	TogglePeek(*CurrentEngine(), false, CurrentEngine()->main_taskbar);
	ASSERT_TRUE(PeekTransparent(button));
	StartEngine();
	SetWindowLongW(button, GWL_EXSTYLE, GetWindowLongW(button, GWL_EXSTYLE) & ~WS_EX_LAYERED);
	RefreshHandles(*CurrentEngine());
	TogglePeek(*CurrentEngine(), false, CurrentEngine()->main_taskbar);
	EXPECT_TRUE(PeekTransparent(button)) << "the second engine took the first one's word that the button was hidden";
}

// Explorer made a new button in the same taskbar; nothing announces it that we
// could wait for, so the safety net's look at every window finds it.
TEST_F(PeekButton, ANewButtonInTheSameTaskbarGetsTheStateAtTheSafetyNet)
{
	TestShell shell;
	Config::Change([&](Settings &settings) { settings.PEEK_MODE = PEEK::Hide; });
	RefreshHandles(*CurrentEngine());
	RecomputeAndApply();
	ASSERT_TRUE(PeekTransparent(shell.peek_button()));

	const HWND button = shell.recreate_peek_button();
	ASSERT_NE(button, nullptr);
	ASSERT_FALSE(PeekTransparent(button));
	RecomputeAndApply();
	{
		// The safety net's period has passed.
		std::lock_guard lock(CurrentEngine()->taskbars_mutex);
		CurrentEngine()->windows.last_full_scan -= WindowState::kSafetyNetPeriod;
	}
	UpdateTaskbars(*CurrentEngine(), *Config::Current());
	EXPECT_TRUE(PeekTransparent(button));
}

class Cadence : public EngineTest
{
protected:
	// The taskbars known and the look of the window maximised in front applied.
	static bool WithItsLook(TestShell &shell, AccentRecorder &recorder)
	{
		RefreshHandles(*CurrentEngine());
		RecomputeAndApply();
		return HasAppearance(recorder, shell.main_taskbar(), kMaximised);
	}
};

TEST_F(Cadence, NothingIsAskedAboutAWindowWhileNothingChanges)
{
	TestShell shell;
	const HWND window = shell.open_window({.show = SW_SHOWMAXIMIZED});
	RefreshHandles(*CurrentEngine());
	AccentRecorder recorder;
	RecomputeAndApply();
	const LONG_PTR asked = DesktopQueries(window);
	EXPECT_GT(asked, 0) << "the full look asks the virtual-desktop manager about a maximised window";
	recorder.clear();
	for (int i = 0; i < 50; ++i) {
		UpdateTaskbars(*CurrentEngine(), *Config::Current());
	}
	EXPECT_EQ(DesktopQueries(window), asked);
	EXPECT_EQ(recorder.count_for(shell.main_taskbar()), 50u) << "still applied on every iteration";
	EXPECT_TRUE(HasAppearance(recorder, shell.main_taskbar(), kMaximised));
}

// A maximised window of the shell in front, once the shell has announced it
// as the new foreground window, which under Wine often comes long after the
// change was asked for. A late announcement would have the worker look at the
// window again at a moment the test does not know.
HWND OpenMaximisedInFront(TestShell &shell)
{
	std::vector<HWND> announced;
	const EventHook hook(EVENT_SYSTEM_FOREGROUND, EVENT_SYSTEM_FOREGROUND,
	                     [&](DWORD, const Window &front, LONG, LONG, DWORD, DWORD) { announced.push_back(front); });
	const HWND window = shell.open_window({.show = SW_SHOWMAXIMIZED, .foreground = true});
	EXPECT_TRUE(PumpUntil([&] { return std::count(announced.begin(), announced.end(), window) >= 1; }));
	return window;
}

TEST_F(Cadence, ADragsBurstOfEventsAsksOnlyWhatAMoveCanChange)
{
	TestShell shell;
	AccentRecorder recorder;
	const HWND window = OpenMaximisedInFront(shell);
	ASSERT_TRUE(WithItsLook(shell, recorder));
	for (int i = 0; i < 200; ++i) {
		shell.raise_event(EVENT_OBJECT_LOCATIONCHANGE, window);
	}
	PumpFor(200ms);
	const LONG_PTR asked = DesktopQueries(window);
	UpdateTaskbars(*CurrentEngine(), *Config::Current());
	EXPECT_EQ(DesktopQueries(window), asked) << "still maximised on the same monitor: nothing more to ask";
	EXPECT_TRUE(HasAppearance(recorder, shell.main_taskbar(), kMaximised));

	// A rename may change more than a move: the window is asked about again.
	shell.rename_window(window, L"renamed", true);
	PumpFor(0ms);
	UpdateTaskbars(*CurrentEngine(), *Config::Current());
	EXPECT_EQ(DesktopQueries(window), asked + 1);

	// A move that restores it (a drag off the top) is seen all the same.
	// Under Wine this restore reaches the shell as no move or resize to
	// announce; Windows raises the location change.
	shell.show_window(window, SW_RESTORE);
	shell.raise_event(EVENT_OBJECT_LOCATIONCHANGE, window);
	PumpFor(0ms);
	recorder.clear();
	UpdateTaskbars(*CurrentEngine(), *Config::Current());
	EXPECT_TRUE(HasAppearance(recorder, shell.main_taskbar(), kRegular));
}

// Each step of a user's drag raises a location change; between the start
// and the end of the move loop they are not taken in at all, and the drop
// gets a full look.
TEST_F(Cadence, ADragIsLookedAtWhenItEnds)
{
	TestShell shell;
	AccentRecorder recorder;
	const HWND window = OpenMaximisedInFront(shell);
	ASSERT_TRUE(WithItsLook(shell, recorder));

	// Restored without activation, so that only the location event tells.
	const auto restore = [&] {
		shell.show_window(window, SW_SHOWNOACTIVATE);
		shell.raise_event(EVENT_OBJECT_LOCATIONCHANGE, window);
		PumpFor(0ms);
		UpdateTaskbars(*CurrentEngine(), *Config::Current());
	};
	shell.raise_event(EVENT_SYSTEM_MOVESIZESTART, window);
	PumpFor(0ms);
	UpdateTaskbars(*CurrentEngine(), *Config::Current()); // whatever came before the drag
	// Windows restores a maximised window dragged by its title.
	restore();
	EXPECT_TRUE(HasAppearance(recorder, shell.main_taskbar(), kMaximised)) << "a step of the drag was taken in";

	shell.raise_event(EVENT_SYSTEM_MOVESIZEEND, window);
	PumpFor(0ms);
	UpdateTaskbars(*CurrentEngine(), *Config::Current());
	EXPECT_TRUE(HasAppearance(recorder, shell.main_taskbar(), kRegular)) << "the drop";

	// Moves are followed again afterwards.
	shell.show_window(window, SW_MAXIMIZE);
	PumpFor(0ms);
	UpdateTaskbars(*CurrentEngine(), *Config::Current());
	ASSERT_TRUE(HasAppearance(recorder, shell.main_taskbar(), kMaximised));
	restore();
	EXPECT_TRUE(HasAppearance(recorder, shell.main_taskbar(), kRegular));
}

// While Wine moves the foreground (seconds, under load) the stand-in shell may
// announce the window in front twice, with another process's window
// between: the front's process is hooked again for the second, and the
// drag that began meanwhile must stay unheard until its end.
TEST_F(Cadence, ADragStaysUnheardWhenItsWindowIsAnnouncedAgain)
{
	TestShell shell;
	AccentRecorder recorder;
	const HWND window = OpenMaximisedInFront(shell);
	ASSERT_TRUE(WithItsLook(shell, recorder));

	shell.raise_event(EVENT_SYSTEM_MOVESIZESTART, window);
	shell.raise_event(EVENT_SYSTEM_FOREGROUND, GetDesktopWindow());
	shell.raise_event(EVENT_SYSTEM_FOREGROUND, window);
	PumpFor(50ms);
	UpdateTaskbars(*CurrentEngine(), *Config::Current());
	ASSERT_TRUE(HasAppearance(recorder, shell.main_taskbar(), kMaximised));
	// Windows restores a maximised window dragged by its title.
	shell.show_window(window, SW_SHOWNOACTIVATE);
	shell.raise_event(EVENT_OBJECT_LOCATIONCHANGE, window);
	PumpFor(50ms);
	EXPECT_TRUE(WindowState::Take(std::chrono::steady_clock::time_point{}).moved.empty())
	    << "the drag's steps are heard";
	UpdateTaskbars(*CurrentEngine(), *Config::Current());
	EXPECT_TRUE(HasAppearance(recorder, shell.main_taskbar(), kMaximised)) << "a step of the drag was taken in";

	shell.raise_event(EVENT_SYSTEM_MOVESIZEEND, window);
	PumpFor(0ms);
	UpdateTaskbars(*CurrentEngine(), *Config::Current());
	EXPECT_TRUE(HasAppearance(recorder, shell.main_taskbar(), kRegular)) << "the drop";
}

// An iteration that an event woke early applies only the looks it changed:
// the regular ones apply every look, so the taskbars still get one call per
// pause however many events come.
TEST_F(Cadence, AnEarlyIterationAppliesOnlyWhatItChanged)
{
	TestShell shell;
	const HWND window = shell.open_window({.show = SW_SHOWNORMAL});
	RefreshHandles(*CurrentEngine());
	AccentRecorder recorder;
	RecomputeAndApply();
	recorder.clear();
	shell.raise_event(EVENT_OBJECT_LOCATIONCHANGE, window);
	PumpFor(0ms);
	UpdateTaskbars(*CurrentEngine(), *Config::Current(), true);
	EXPECT_EQ(recorder.count_for(shell.main_taskbar()), 0u) << "nothing changed";

	shell.show_window(window, SW_MAXIMIZE);
	PumpFor(0ms);
	UpdateTaskbars(*CurrentEngine(), *Config::Current(), true);
	EXPECT_EQ(recorder.count_for(shell.main_taskbar()), 1u);
	EXPECT_TRUE(HasAppearance(recorder, shell.main_taskbar(), kMaximised));
	UpdateTaskbars(*CurrentEngine(), *Config::Current());
	EXPECT_EQ(recorder.count_for(shell.main_taskbar()), 2u) << "a regular iteration applies every look";
}

// Shown, moved and renamed are hooked for the foreground window's process
// only; a drag's end for every process. A window that a program maximises
// while another process is in front is left to the safety net.
TEST_F(Cadence, WhichProcessIsInFrontDecidesWhenAChangeIsSeen)
{
	TestShell shell;
	TestShell other({.taskbars = false});
	const HWND own_front = shell.open_window({.show = SW_SHOWNORMAL});
	const HWND other_front = other.open_window({.show = SW_SHOWNORMAL});
	RefreshHandles(*CurrentEngine());
	AccentRecorder recorder;
	RecomputeAndApply();

	struct Case {
		const char *name;
		TestShell *front_owner;
		HWND front;
		DWORD event; // raised after the show, 0: none
		bool at_once;
	};
	const Case cases[] = {
	    {"shown maximised by the process in front", &shell, own_front, 0, true},
	    {"shown maximised while another process is in front", &other, other_front, 0, false},
	    {"a drag's end while another process is in front", &other, other_front, EVENT_SYSTEM_MOVESIZEEND, true},
	};
	for (const Case &c : cases) {
		SCOPED_TRACE(c.name);
		for (int attempt = 0; attempt < 5 && GetForegroundWindow() != c.front; ++attempt) {
			c.front_owner->set_foreground(c.front);
			PumpUntil([&] { return GetForegroundWindow() == c.front; }, 1000ms);
		}
		ASSERT_EQ(GetForegroundWindow(), c.front);
		PumpFor(50ms);
		RecomputeAndApply();
		ASSERT_TRUE(HasAppearance(recorder, shell.main_taskbar(), kRegular));

		// Maximised without becoming active: no foreground event names it.
		const HWND window = shell.open_window({.show = SW_HIDE, .style = WS_MAXIMIZE});
		PumpFor(0ms);
		UpdateTaskbars(*CurrentEngine(), *Config::Current());
		shell.show_window(window, SW_SHOWNA);
		ASSERT_EQ(Window(window).placement().showCmd, UINT(SW_MAXIMIZE));
		if (c.event) {
			shell.raise_event(c.event, window);
		}
		const auto shown = std::chrono::steady_clock::now();
		PumpFor(0ms);
		recorder.clear();
		UpdateTaskbars(*CurrentEngine(), *Config::Current());
		EXPECT_EQ(Got(recorder.last_for(shell.main_taskbar()), kMaximised), c.at_once);
		if (!c.at_once) {
			EXPECT_TRUE(PumpUntil(
			    [&] {
				    UpdateTaskbars(*CurrentEngine(), *Config::Current());
				    return Got(recorder.last_for(shell.main_taskbar()), kMaximised);
			    },
			    WindowState::kSafetyNetPeriod + 2000ms));
			EXPECT_LE(std::chrono::steady_clock::now() - shown,
			          WindowState::kSafetyNetPeriod + std::chrono::seconds(1));
		}
		shell.close_window(window);
		PumpFor(0ms);
		UpdateTaskbars(*CurrentEngine(), *Config::Current());
	}
}

TEST_F(Cadence, AWindowNobodyAnnouncedIsNoticedWithinTheSafetyNetPeriod)
{
	TestShell shell;
	RefreshHandles(*CurrentEngine());
	AccentRecorder recorder;
	RecomputeAndApply();
	// Under Wine a window of this process raises no show or location event;
	// shown without becoming active, it does not change the foreground,
	// which the stand-in shell would announce.
	WNDCLASSW wc = {};
	wc.lpfnWndProc = DefWindowProcW;
	wc.lpszClassName = L"Unannounced";
	RegisterClassW(&wc);
	const HWND window = CreateWindowExW(WS_EX_NOACTIVATE, wc.lpszClassName, L"", WS_OVERLAPPEDWINDOW | WS_MAXIMIZE, 0,
	                                    0, 300, 200, nullptr, nullptr, nullptr, nullptr);
	ShowWindow(window, SW_SHOWNA);
	ASSERT_EQ(Window(window).placement().showCmd, UINT(SW_MAXIMIZE));
	const auto shown = std::chrono::steady_clock::now();
	PumpFor(0ms);
	UpdateTaskbars(*CurrentEngine(), *Config::Current());
	EXPECT_TRUE(HasAppearance(recorder, shell.main_taskbar(), kRegular)) << "no event, no look at it yet";
	const bool noticed = PumpUntil(
	    [&] {
		    UpdateTaskbars(*CurrentEngine(), *Config::Current());
		    return Got(recorder.last_for(shell.main_taskbar()), kMaximised);
	    },
	    WindowState::kSafetyNetPeriod + 2s);
	EXPECT_TRUE(noticed);
	EXPECT_LE(std::chrono::steady_clock::now() - shown, WindowState::kSafetyNetPeriod + std::chrono::seconds(1));
	DestroyWindow(window);
}

LRESULT CALLBACK SmallWhenMaximised(HWND window, UINT message, WPARAM wparam, LPARAM lparam)
{
	if (message == WM_GETMINMAXINFO) {
		reinterpret_cast<MINMAXINFO *>(lparam)->ptMaxSize = {300, 200};
		return 0;
	}
	return DefWindowProcW(window, message, wparam, lparam);
}

// Windows of this process, shown maximised without activation: under Wine
// they raise no event, so only the safety net ever looks at them. Each one
// on another virtual desktop (`elsewhere`) fails the test at its last
// question, which the stand-in counts (DesktopQueries): one per look at it.
// Popups no bigger than 300 x 200 maximised: Wine's X11 driver leaves such a
// window to no window manager, and so destroys one in a moment instead of
// waiting 2 s for a window manager to take it down.
class UnannouncedWindows
{
public:
	UnannouncedWindows(size_t count, bool elsewhere)
	{
		WNDCLASSW wc = {};
		wc.lpfnWndProc = SmallWhenMaximised;
		wc.lpszClassName = L"UnannouncedMany";
		RegisterClassW(&wc);
		for (size_t i = 0; i < count; ++i) {
			const HWND window = CreateWindowExW(WS_EX_NOACTIVATE, wc.lpszClassName, L"", WS_POPUP | WS_MAXIMIZE, 0, 0,
			                                    300, 200, nullptr, nullptr, nullptr, nullptr);
			if (elsewhere) {
				SetPropW(window, mistshell::kDesktopProperty, reinterpret_cast<HANDLE>(INT_PTR{1}));
			}
			ShowWindow(window, SW_SHOWNA);
			windows.push_back(window);
		}
	}
	~UnannouncedWindows()
	{
		for (const HWND window : windows) {
			DestroyWindow(window);
		}
	}
	UnannouncedWindows(const UnannouncedWindows &) = delete;
	UnannouncedWindows &operator=(const UnannouncedWindows &) = delete;

	std::vector<HWND> windows;
};

// More windows than one pass of the safety net reads.
constexpr size_t kManyWindows = WindowState::kSafetyNetReads * 5 / 2;

// The safety net's period has passed: the next iteration makes its pass.
void MakeTheSafetyNetDue()
{
	std::lock_guard lock(CurrentEngine()->taskbars_mutex);
	CurrentEngine()->windows.last_full_scan -= WindowState::kSafetyNetPeriod;
}

BOOL CALLBACK CountWindow(HWND, LPARAM count)
{
	++*reinterpret_cast<size_t *>(count);
	return TRUE;
}

// Every top-level window the safety net lists, ours and everyone else's.
size_t ListedWindows()
{
	size_t listed = 0;
	EnumDesktopWindows(nullptr, CountWindow, reinterpret_cast<LPARAM>(&listed));
	return listed;
}

// The passes within which the safety net promises to read every window.
size_t PassesForEveryWindow()
{
	return (ListedWindows() + WindowState::kSafetyNetReads - 1) / WindowState::kSafetyNetReads;
}

// A pass reads at most its share of the windows, the next ones in turn: none
// twice before every one had its turn, every one within the passes promised.
TEST_F(Cadence, ASafetyNetPassReadsItsShareOfTheWindowsInTurn)
{
	TestShell shell;
	const UnannouncedWindows many(kManyWindows, true);
	RefreshHandles(*CurrentEngine());
	RecomputeAndApply();
	const size_t listed = ListedWindows();
	const size_t passes = PassesForEveryWindow();
	ASSERT_GE(passes, 3u);
	std::vector<LONG_PTR> asked;
	for (const HWND window : many.windows) {
		asked.push_back(DesktopQueries(window));
		ASSERT_EQ(asked.back(), 1) << "the first look reads every window";
	}
	for (size_t pass = 1; pass <= passes; ++pass) {
		SCOPED_TRACE(testing::Message() << "pass " << pass);
		MakeTheSafetyNetDue();
		UpdateTaskbars(*CurrentEngine(), *Config::Current());
		LONG_PTR read = 0;
		size_t twice = 0;
		for (size_t i = 0; i < many.windows.size(); ++i) {
			const LONG_PTR now = DesktopQueries(many.windows[i]);
			read += now - asked[i];
			asked[i] = now;
			twice += now > 2 ? 1 : 0;
		}
		EXPECT_GT(read, 0);
		EXPECT_LE(read, static_cast<LONG_PTR>(WindowState::kSafetyNetReads));
		if (pass * WindowState::kSafetyNetReads <= listed) {
			EXPECT_EQ(twice, 0u) << "read again before every window had its turn";
		}
	}
	EXPECT_EQ(std::count(asked.begin(), asked.end(), 1), 0) << "never read by a pass";
}

// Among more windows than a pass reads, one maximised behind unannounced
// (here: back from another virtual desktop) right after a pass read it still
// shows within the passes promised.
TEST_F(Cadence, AWindowMaximisedUnannouncedAmongManyIsNoticedWithinTheirPasses)
{
	TestShell shell;
	const UnannouncedWindows many(kManyWindows, true);
	RefreshHandles(*CurrentEngine());
	AccentRecorder recorder;
	RecomputeAndApply();
	ASSERT_TRUE(HasAppearance(recorder, shell.main_taskbar(), kRegular));
	MakeTheSafetyNetDue();
	UpdateTaskbars(*CurrentEngine(), *Config::Current());
	const auto just_read =
	    std::find_if(many.windows.begin(), many.windows.end(), [](HWND window) { return DesktopQueries(window) == 2; });
	ASSERT_NE(just_read, many.windows.end());
	RemovePropW(*just_read, mistshell::kDesktopProperty);

	const size_t promised = PassesForEveryWindow();
	size_t passes = 0;
	recorder.clear();
	do {
		MakeTheSafetyNetDue();
		UpdateTaskbars(*CurrentEngine(), *Config::Current());
		++passes;
	} while (!Got(recorder.last_for(shell.main_taskbar()), kMaximised) && passes <= promised);
	EXPECT_LE(passes, promised);
}

// A maximised window among more windows than a pass reads keeps its look at
// every pass, and one restored or closed behind, unannounced, shows at the
// very next pass: at every pass of a cycle, whichever share of the others
// it reads.
TEST_F(Cadence, AMaximisedWindowIsLookedAtAgainAtEveryPass)
{
	TestShell shell;
	const UnannouncedWindows many(kManyWindows, true);
	RefreshHandles(*CurrentEngine());
	AccentRecorder recorder;
	RecomputeAndApply();
	struct Case {
		const char *name;
		void (*act)(HWND);
		const TASKBAR_APPEARANCE &after;
	};
	const Case cases[] = {
	    {"left maximised", [](HWND) {}, kMaximised},
	    {"restored", [](HWND window) { ShowWindow(window, SW_SHOWNOACTIVATE); }, kRegular},
	    {"closed", [](HWND window) { DestroyWindow(window); }, kRegular},
	};
	const size_t passes = PassesForEveryWindow();
	for (const Case &c : cases) {
		for (size_t pass = 1; pass <= passes; ++pass) {
			SCOPED_TRACE(testing::Message() << c.name << ", pass " << pass);
			const UnannouncedWindows maximised(1, false);
			// As the event of its maximise would.
			WindowState::NoteWindow(maximised.windows[0]);
			recorder.clear();
			UpdateTaskbars(*CurrentEngine(), *Config::Current());
			ASSERT_TRUE(HasAppearance(recorder, shell.main_taskbar(), kMaximised));
			c.act(maximised.windows[0]);
			MakeTheSafetyNetDue();
			recorder.clear();
			UpdateTaskbars(*CurrentEngine(), *Config::Current());
			EXPECT_TRUE(HasAppearance(recorder, shell.main_taskbar(), c.after));
		}
	}
}

// Each row changes one window the way a user would, and the taskbar shows the
// result at the very next iteration: the event said what to look at.
TEST_F(Cadence, EveryAnnouncedChangeShowsAtTheNextIteration)
{
	TestShell shell;
	LoadBlacklist("title,secret\n");
	const HWND window = shell.open_window({.title = L"Document", .show = SW_SHOWNOACTIVATE});
	RefreshHandles(*CurrentEngine());
	AccentRecorder recorder;
	RecomputeAndApply();
	ASSERT_TRUE(HasAppearance(recorder, shell.main_taskbar(), kRegular));

	struct Step {
		const char *name;
		std::function<void()> act;
		bool maximised;
	};
	const Step steps[] = {
	    {"maximised", [&] { shell.show_window(window, SW_MAXIMIZE); }, true},
	    {"minimised", [&] { shell.show_window(window, SW_SHOWMINNOACTIVE); }, false},
	    {"restored to maximised", [&] { shell.show_window(window, SW_SHOWMAXIMIZED); }, true},
	    {"restored", [&] { shell.show_window(window, SW_RESTORE); }, false},
	    {"maximised again", [&] { shell.show_window(window, SW_MAXIMIZE); }, true},
	    {"renamed into a title rule", [&] { shell.rename_window(window, L"my secret", true); }, false},
	    {"renamed out of it", [&] { shell.rename_window(window, L"Document", true); }, true},
	    {"moved to another virtual desktop", [&] { shell.set_desktop_state(window, 1); }, false},
	    {"back on this one", [&] { shell.set_desktop_state(window, 0); }, true},
	    {"hidden", [&] { shell.show_window(window, SW_HIDE); }, false},
	    {"shown", [&] { shell.show_window(window, SW_SHOWMAXIMIZED); }, true},
	    {"destroyed", [&] { shell.close_window(window); }, false},
	};
	for (const Step &step : steps) {
		SCOPED_TRACE(step.name);
		step.act();
		PumpFor(0ms);
		recorder.clear();
		UpdateTaskbars(*CurrentEngine(), *Config::Current());
		EXPECT_TRUE(HasAppearance(recorder, shell.main_taskbar(), step.maximised ? kMaximised : kRegular));
	}
	LoadBlacklist("");
}

// The window in front, once its process has raised what no consumer wants
// (here its caret moving), is read by the worker each iteration: its own
// changes show at the next one with no event of its process heard at all.
// The window that left the front is looked at again, since hiding a window
// is what sends another to the front.
TEST_F(Cadence, TheWindowInFrontIsReadAtEachIterationWithoutItsEvents)
{
	TestShell shell;
	LoadBlacklist("title,secret\n");
	const HWND window = OpenMaximisedInFront(shell);
	shell.show_window(window, SW_RESTORE);
	const HWND sibling = shell.open_window({.show = SW_HIDE, .style = WS_MAXIMIZE});
	RefreshHandles(*CurrentEngine());
	AccentRecorder recorder;
	RecomputeAndApply();
	ASSERT_TRUE(HasAppearance(recorder, shell.main_taskbar(), kRegular));

	shell.raise_event(EVENT_OBJECT_LOCATIONCHANGE, window, OBJID_CARET);
	PumpFor(50ms);
	UpdateTaskbars(*CurrentEngine(), *Config::Current());
	// Another window of the front's process, shown maximised without
	// activation: its process is no longer hooked, so it is the safety net's.
	shell.show_window(sibling, SW_SHOWNA);
	shell.raise_event(EVENT_OBJECT_NAMECHANGE, sibling);
	PumpFor(100ms);
	EXPECT_FALSE(WindowState::Take(std::chrono::steady_clock::time_point{}).anything)
	    << "the front's process is still hooked";
	shell.close_window(sibling);
	PumpFor(0ms);
	UpdateTaskbars(*CurrentEngine(), *Config::Current());

	struct Step {
		const char *name;
		std::function<void()> act;
		bool maximised;
	};
	const Step steps[] = {
	    {"maximised", [&] { shell.show_window(window, SW_MAXIMIZE); }, true},
	    {"restored", [&] { shell.show_window(window, SW_RESTORE); }, false},
	    {"maximised again", [&] { shell.show_window(window, SW_MAXIMIZE); }, true},
	    {"renamed into a title rule", [&] { shell.rename_window(window, L"my secret", true); }, false},
	    {"renamed out of it", [&] { shell.rename_window(window, L"Document", true); }, true},
	    {"hidden", [&] { shell.show_window(window, SW_HIDE); }, false},
	};
	for (const Step &step : steps) {
		SCOPED_TRACE(step.name);
		ASSERT_EQ(GetForegroundWindow(), window);
		step.act();
		PumpFor(0ms);
		recorder.clear();
		UpdateTaskbars(*CurrentEngine(), *Config::Current());
		EXPECT_TRUE(HasAppearance(recorder, shell.main_taskbar(), step.maximised ? kMaximised : kRegular));
	}
	LoadBlacklist("");
}

// Which window is in front is a round trip to the server under Wine. The one
// last asked for stands until something says it may have changed; Wine
// announces no program's, and with no setting asking about the front nothing
// announces any, so it is asked again at least once per period.
TEST_F(Cadence, TheWindowInFrontIsAskedForOnlyWhenItMayHaveChanged)
{
	const HWND stale = reinterpret_cast<HWND>(uintptr_t{0xFFFF0});
	ASSERT_NE(GetForegroundWindow(), stale);
	struct Row {
		const char *name;
		bool announced, note, keep_asking;
		std::chrono::milliseconds after;
		bool asked;
	};
	const Row rows[] = {
	    {"announced, nothing heard", true, false, false, 10ms, false},
	    {"announced, nothing heard almost a period", true, false, false, WindowState::kFrontAskPeriod - 10ms, false},
	    {"nothing announces a new window in front", false, false, false, 10ms, false},
	    {"nothing announces it, a period passed", false, false, false, WindowState::kFrontAskPeriod, true},
	    {"nothing announces it, a setting asks about it", false, false, true, 10ms, true},
	    {"a note arrived", true, true, false, 10ms, true},
	    {"a taskbar is covered", true, false, true, 10ms, true},
	    {"a period passed", true, false, false, WindowState::kFrontAskPeriod, true},
	};
	auto at = std::chrono::steady_clock::now();
	for (const Row &row : rows) {
		SCOPED_TRACE(row.name);
		at += 10s;
		bool asked = false;
		WindowState::Changes heard;
		heard.anything = true;
		WindowState::WhoIsInFront(heard, false, at, asked);
		ASSERT_TRUE(asked);
		WindowState::CurrentTables()->front = stale;

		WindowState::Changes changes;
		changes.front_announced = row.announced;
		changes.anything = row.note;
		const HWND front = WindowState::WhoIsInFront(changes, row.keep_asking, at + row.after, asked);
		EXPECT_EQ(asked, row.asked);
		EXPECT_EQ(front, row.asked ? GetForegroundWindow() : stale);
	}
}

TEST_F(Cadence, TheForegroundAndTheStartMenuShowAtTheNextIteration)
{
	TestShell shell;
	TestShell search({.image_name = L"SearchUI.exe", .taskbars = false});
	const HWND pane = search.open_window({.show = SW_SHOWNORMAL});
	const HWND timeline = shell.open_window({.classname = L"Windows.UI.Core.CoreWindow", .show = SW_SHOWNORMAL});
	const HWND plain = shell.open_window({.show = SW_SHOWNORMAL});
	RefreshHandles(*CurrentEngine());
	AccentRecorder recorder;
	RecomputeAndApply();

	struct Step {
		const char *name;
		HWND front;
		TestShell *owner;
		bool start;
		const TASKBAR_APPEARANCE *expected;
	};
	const Step steps[] = {
	    {"search pane in front", pane, &search, false, &kCortana},
	    {"Timeline in front", timeline, &shell, false, &kTimeline},
	    {"an ordinary window in front", plain, &shell, false, &kRegular},
	    {"Start opens", plain, &shell, true, &kStart},
	    {"Start closes", plain, &shell, false, &kRegular},
	};
	for (const Step &step : steps) {
		SCOPED_TRACE(step.name);
		for (int attempt = 0; attempt < 5 && GetForegroundWindow() != step.front; ++attempt) {
			step.owner->set_foreground(step.front);
			PumpUntil([&] { return GetForegroundWindow() == step.front; }, 1000ms);
		}
		ASSERT_EQ(GetForegroundWindow(), step.front);
		CurrentEngine()->start_visible = step.start;
		PumpFor(0ms);
		recorder.clear();
		UpdateTaskbars(*CurrentEngine(), *Config::Current());
		EXPECT_TRUE(HasAppearance(recorder, shell.main_taskbar(), *step.expected));
	}
}

TEST_F(Cadence, NoScanAtAllWithoutDynamicWindowsOrDynamicPeek)
{
	TestShell shell;
	const HWND window = shell.open_window({.show = SW_SHOWMAXIMIZED});
	RefreshHandles(*CurrentEngine());
	Config::Change([&](Settings &settings) { settings.look(Look::Maximised).ENABLED = false; });
	for (PEEK mode : {PEEK::Show, PEEK::Hide}) {
		Config::Change([&](Settings &settings) { settings.PEEK_MODE = mode; });
		RecomputeAndApply();
		RecomputeAndApply();
	}
	EXPECT_EQ(DesktopQueries(window), 0);
	Config::Change([&](Settings &settings) { settings.PEEK_MODE = PEEK::Dynamic; });
	RecomputeAndApply();
	EXPECT_EQ(DesktopQueries(window), 1) << "the dynamic peek mode scans on its own";
}

class Worker : public EngineTest
{
};

TEST_F(Worker, AppliesContinuouslyUntilStopped)
{
	TestShell shell;
	RefreshHandles(*CurrentEngine());
	Config::Change([&](Settings &settings) { settings.SLEEP_TIME = 1; });
	AccentRecorder recorder;
	std::thread worker(AppearanceWorker, std::ref(*CurrentEngine()));
	const bool applied = PumpUntil([&] { return recorder.count_for(shell.main_taskbar()) >= 30; }, 5000ms);
	CurrentEngine()->running = false;
	worker.join();
	EXPECT_TRUE(applied);
	EXPECT_TRUE(HasAppearance(recorder, shell.main_taskbar(), kRegular));
	const size_t stopped = recorder.count_for(shell.main_taskbar());
	Sleep(50);
	EXPECT_EQ(recorder.count_for(shell.main_taskbar()), stopped);
}

// Reloads of the settings while the worker applies without a pause: every
// record a taskbar gets holds one file's accent with the same file's colour.
TEST_F(Worker, AReloadDuringAnIterationNeverMixesTwoRecordsOnATaskbar)
{
	TestShell shell;
	RefreshHandles(*CurrentEngine());
	const std::wstring folder = testsupport::ScratchFolder();
	// Red equals blue, so the colour stored is the gradient the platform gets.
	const struct {
		std::wstring path;
		std::string text;
		TASKBAR_APPEARANCE appearance;
	} files[] = {
	    {folder + L"\\a.cfg",
	     "accent=blur\r\ncolor=205020\r\nopacity=17\r\nsleep-time=0\r\n",
	     {swca::ACCENT::Blur, 0x11205020}},
	    {folder + L"\\b.cfg",
	     "accent=opaque\r\ncolor=608060\r\nopacity=68\r\nsleep-time=0\r\n",
	     {swca::ACCENT::Opaque, 0x44608060}},
	};
	for (const auto &file : files) {
		ASSERT_TRUE(testsupport::WriteFileBytes(file.path, file.text));
	}
	ConfigFile config_files[] = {ConfigFile(files[0].path), ConfigFile(files[1].path)};
	config_files[0].Read();
	AccentRecorder recorder;
	std::thread worker(AppearanceWorker, std::ref(*CurrentEngine()));
	for (int reload = 0; reload < 400; ++reload) {
		config_files[reload % 2].Read();
	}
	CurrentEngine()->running = false;
	worker.join();

	const HWND taskbar = shell.main_taskbar();
	ASSERT_GT(recorder.count_for(taskbar), 0u);
	for (const AccentCall &call : recorder.calls_for(taskbar)) {
		EXPECT_TRUE(Got(call, kRegular) || Got(call, files[0].appearance) || Got(call, files[1].appearance))
		    << "accent " << call.state() << " with colour 0x" << std::hex << call.gradient();
	}
}

TEST_F(Worker, RefreshWaitsForTheIterationAndTheNextSeesTheNewMap)
{
	TestShell shell;
	RefreshHandles(*CurrentEngine());
	Config::Change([&](Settings &settings) { settings.SLEEP_TIME = 0; });
	AccentRecorder recorder;
	std::thread worker(AppearanceWorker, std::ref(*CurrentEngine()));
	const HWND replacement = shell.restart_taskbars();
	RefreshHandles(*CurrentEngine());
	const bool reached = PumpUntil([&] { return recorder.count_for(replacement) > 0; });
	CurrentEngine()->running = false;
	worker.join();
	EXPECT_TRUE(reached);
}

// Explorer's thread stops answering while its taskbar wants the system look (a
// send to it): the worker gives up on it and the other taskbar keeps getting
// its look meanwhile.
TEST_F(Worker, AHungTaskbarDoesNotHoldUpTheOthers)
{
	TestShell shell;
	TestShell other({.image_name = L"Other.exe", .taskbars = false});
	// Any window of a live thread will do; the map is filled by hand below.
	const HWND second = other.open_window({.show = SW_SHOWNOACTIVATE});
	shell.open_window({.show = SW_SHOWMAXIMIZED});
	Config::Change([&](Settings &settings) { settings.look(Look::Maximised).ENABLED = true; });
	Config::Change(
	    [&](Settings &settings) { settings.look(Look::Maximised).APPEARANCE.ACCENT = swca::ACCENT::Normal; });
	Config::Change([&](Settings &settings) { settings.PEEK_MODE = PEEK::Show; });
	Config::Change([&](Settings &settings) { settings.SLEEP_TIME = 10; });
	RefreshHandles(*CurrentEngine());
	{
		std::lock_guard lock(CurrentEngine()->taskbars_mutex);
		// A monitor of its own for the second taskbar (no real monitor has
		// this handle): only the main one's has the maximised window.
		CurrentEngine()->taskbars.insert_or_assign(reinterpret_cast<HMONITOR>(0x7FFE0000),
		                                           TaskbarEntry{second, Look::Regular});
	}
	AccentRecorder recorder;
	shell.hang(6000);
	std::optional<WorkerThread> worker(std::in_place, *CurrentEngine());
	// Well before the shell answers again; each send to it costs the worker
	// its timeout until the system calls the taskbar hung.
	EXPECT_TRUE(PumpUntil([&] { return recorder.count_for(second) >= 5; }, 4000ms));
	EXPECT_TRUE(PumpUntil([&] { return shell.theme_changes(shell.main_taskbar()) == 1; }, 8000ms))
	    << "the system look reaches the taskbar once it answers again";
	worker.reset();
	EXPECT_TRUE(HasAppearance(recorder, second, kRegular));
}

TEST(FileNameMatch, SameLengthAndLettersIgnoringCase)
{
	struct Case {
		const wchar_t *name;
		bool matches;
	};
	constexpr Case cases[] = {
	    {L"SearchUI.exe", true},
	    {L"searchui.EXE", true},
	    {L"SearchUI.exe.bak", false},
	    {L"SearchUI.ex", false},
	    {L"", false},
	    {L"SearchUl.exe", false},
	};
	for (const auto &c : cases) {
		EXPECT_EQ(FileNameIs(c.name, L"SearchUI.exe"), c.matches) << static_cast<const void *>(c.name);
	}
}

TEST(TimelineTest, ClassAndOwnerDependOnTheBuild)
{
	TestShell shell;
	TestShell other({.image_name = L"Other.exe", .taskbars = false});
	const Window core = shell.open_window({.classname = L"Windows.UI.Core.CoreWindow", .show = SW_SHOWNOACTIVATE});
	const Window task_view = shell.open_window({.classname = L"MultitaskingViewFrame", .show = SW_SHOWNOACTIVATE});
	const Window foreign = other.open_window({.classname = L"Windows.UI.Core.CoreWindow", .show = SW_SHOWNOACTIVATE});
	EXPECT_TRUE(IsTimeline(core, true));
	EXPECT_FALSE(IsTimeline(foreign, true)) << "only Explorer's";
	EXPECT_FALSE(IsTimeline(task_view, true));
	EXPECT_FALSE(IsTimeline(core, false)) << "older builds have no Timeline";
	EXPECT_TRUE(IsTimeline(task_view, false));
	EXPECT_TRUE(win32::IsAtLeastBuild(kFluentBuild)) << "the test program declares Windows 10, as Mistpane.exe does";
}

} // namespace

// Two monitors side by side need Xephyr (tests/engine/two-monitors.sh); on a
// single screen these cases skip.
class TwoMonitors : public EngineTest
{
};

TEST_F(TwoMonitors, EachTaskbarFollowsItsOwnMonitorAndPeekAndTimelineAll)
{
	TestShell shell;
	if (shell.monitors().size() < 2) {
		GTEST_SKIP() << "one monitor on this display";
	}
	const auto bars = shell.taskbars();
	ASSERT_EQ(bars.size(), 2u);
	const HWND main = bars[0], secondary = bars[1];
	RefreshHandles(*CurrentEngine());
	{
		std::lock_guard lock(CurrentEngine()->taskbars_mutex);
		ASSERT_EQ(CurrentEngine()->taskbars.size(), 2u);
	}
	Config::Change([&](Settings &settings) { settings.PEEK_MODE = PEEK::Dynamic; });
	Config::Change([&](Settings &settings) { settings.PEEK_ONLY_MAIN = true; });
	AccentRecorder recorder;

	const HWND maximised = shell.open_window({.show = SW_SHOWMAXIMIZED, .monitor = 1});
	RecomputeAndApply();
	EXPECT_TRUE(HasAppearance(recorder, secondary, kMaximised));
	EXPECT_TRUE(HasAppearance(recorder, main, kRegular));
	EXPECT_TRUE(PeekTransparent(shell.peek_button())) << "only a window on the main taskbar's monitor shows it";
	Config::Change([&](Settings &settings) { settings.PEEK_ONLY_MAIN = false; });
	RecomputeAndApply();
	EXPECT_FALSE(PeekTransparent(shell.peek_button()));

	// Moved to the other monitor while maximised: the taskbars trade looks at
	// the next iteration, and back again.
	const auto monitors = shell.monitors();
	for (const int to : {0, 1}) {
		SCOPED_TRACE(to == 0 ? "moved to the main monitor" : "moved back");
		const RECT &m = monitors[to];
		SetWindowPos(maximised, nullptr, m.left, m.top, m.right - m.left, m.bottom - m.top,
		             SWP_NOACTIVATE | SWP_NOZORDER);
		PumpFor(0ms);
		UpdateTaskbars(*CurrentEngine(), *Config::Current());
		EXPECT_TRUE(HasAppearance(recorder, to == 0 ? main : secondary, kMaximised));
		EXPECT_TRUE(HasAppearance(recorder, to == 0 ? secondary : main, kRegular));
	}

	// Start follows the foreground window's monitor.
	const HWND front = shell.open_window({.show = SW_SHOWNORMAL, .monitor = 0, .foreground = true});
	ASSERT_TRUE(PumpUntil([&] { return GetForegroundWindow() == front; }));
	CurrentEngine()->start_visible = true;
	RecomputeAndApply();
	EXPECT_TRUE(HasAppearance(recorder, main, kStart));
	EXPECT_TRUE(HasAppearance(recorder, secondary, kMaximised));

	// Peek and Timeline reach every taskbar.
	shell.peek_start();
	ASSERT_TRUE(PumpUntil([] { return CurrentEngine()->peek_active.load(); }));
	RecomputeAndApply();
	EXPECT_TRUE(HasAppearance(recorder, main, kRegular));
	EXPECT_TRUE(HasAppearance(recorder, secondary, kRegular));
	shell.peek_end();
	ASSERT_TRUE(PumpUntil([] { return !CurrentEngine()->peek_active.load(); }));
	CurrentEngine()->start_visible = false;

	const HWND timeline =
	    shell.open_window({.classname = L"Windows.UI.Core.CoreWindow", .show = SW_SHOWNORMAL, .foreground = true});
	ASSERT_TRUE(PumpUntil([&] { return GetForegroundWindow() == timeline; }));
	RecomputeAndApply();
	EXPECT_TRUE(HasAppearance(recorder, main, kTimeline));
	EXPECT_TRUE(HasAppearance(recorder, secondary, kTimeline));
	shell.close_window(maximised);
}

// The window in front, maximised and moved to the other monitor once its
// process is no longer hooked (its caret moved): the taskbars trade looks at
// the next iteration.
TEST_F(TwoMonitors, TheWindowInFrontIsFollowedToTheOtherMonitorWithoutItsEvents)
{
	TestShell shell;
	if (shell.monitors().size() < 2) {
		GTEST_SKIP() << "one monitor on this display";
	}
	const auto bars = shell.taskbars();
	ASSERT_EQ(bars.size(), 2u);
	const HWND window = shell.open_window({.show = SW_SHOWMAXIMIZED, .monitor = 1, .foreground = true});
	ASSERT_TRUE(PumpUntil([&] { return GetForegroundWindow() == window; }));
	PumpFor(50ms);
	RefreshHandles(*CurrentEngine());
	AccentRecorder recorder;
	RecomputeAndApply();
	ASSERT_TRUE(HasAppearance(recorder, bars[1], kMaximised));
	shell.raise_event(EVENT_OBJECT_LOCATIONCHANGE, window, OBJID_CARET);
	PumpFor(50ms);
	UpdateTaskbars(*CurrentEngine(), *Config::Current());

	const auto monitors = shell.monitors();
	for (const int to : {0, 1}) {
		SCOPED_TRACE(to == 0 ? "moved to the main monitor" : "moved back");
		const RECT &m = monitors[to];
		SetWindowPos(window, nullptr, m.left, m.top, m.right - m.left, m.bottom - m.top, SWP_NOACTIVATE | SWP_NOZORDER);
		PumpFor(0ms);
		EXPECT_FALSE(WindowState::Take(std::chrono::steady_clock::time_point{}).anything)
		    << "the front's process is still hooked";
		recorder.clear();
		UpdateTaskbars(*CurrentEngine(), *Config::Current());
		EXPECT_TRUE(HasAppearance(recorder, bars[to], kMaximised));
		EXPECT_TRUE(HasAppearance(recorder, bars[1 - to], kRegular));
	}
	shell.close_window(window);
}
