// The taskbars' appearance as windows come and go and the shell changes.
#include "scenario.hpp"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <thread>

#include "mistpaneprocess.hpp"

namespace
{

constexpr uint32_t kMaximisedGradient = 0xAA000000; // blur, 000000, opacity 170

struct Reaction {
	double ms;                               // from the request to the new look
	size_t iterations;                       // calls to the taskbar from the change up to the new look
	double asked_ms, changed_ms, applied_ms; // the observer's clock
};

std::ostream &operator<<(std::ostream &out, const Reaction &reaction)
{
	return out << reaction.iterations << " calls between the shell's answer at " << reaction.changed_ms
	           << " ms and the new look at " << reaction.applied_ms << " ms (asked at " << reaction.asked_ms << " ms)";
}

// Acts, then waits for the taskbar's new look; how long it took and in how
// many of the worker's iterations.
//
// The iterations count from the shell's answer: the shell changes the window
// and raises its events before it answers, so from then on the events are
// the program's to take. Before that the worker's regular iterations have
// nothing to see; under load Wine took up to 82 ms for one ShowWindow in the
// shell, while the worker went on with an iteration every 20 to 30 ms, and
// counting those made the bound one on Wine's time, not on the program's.
template <typename Act>
std::optional<Reaction> Measure(const Mistpane &run, HWND taskbar, int32_t state, uint32_t gradient, Act act)
{
	const double before = run.observer().now_ms();
	act();
	const double changed = run.observer().now_ms();
	const auto hit = run.wait_applied(taskbar, state, gradient, before);
	if (!hit) {
		return std::nullopt;
	}
	size_t iterations = 0;
	for (const auto &call : run.calls_for(taskbar, changed)) {
		if (call.time_ms <= hit->time_ms) {
			++iterations;
		}
	}
	return Reaction{hit->time_ms - before, iterations, before, changed, hit->time_ms};
}

void Summarise(const char *what, std::vector<Reaction> reactions)
{
	std::sort(reactions.begin(), reactions.end(), [](auto &a, auto &b) { return a.ms < b.ms; });
	const auto worst_iterations = std::max_element(reactions.begin(), reactions.end(),
	                                               [](auto &a, auto &b) { return a.iterations < b.iterations; });
	std::printf("%s: %zu transitions, median %.1f ms, worst %.1f ms; worst %zu iterations\n", what, reactions.size(),
	            reactions[reactions.size() / 2].ms, reactions.back().ms, worst_iterations->iterations);
	::testing::Test::RecordProperty(std::string(what) + "_median_ms", int(reactions[reactions.size() / 2].ms));
	::testing::Test::RecordProperty(std::string(what) + "_worst_ms", int(reactions.back().ms));
}

TEST_F(Scenario, AMaximisedWindowChangesItsTaskbarAndShowsThePeekButtonWithinARecompute)
{
	Provision();
	Mistpane &run = Start();
	const HWND taskbar = shell->main_taskbar();
	ASSERT_TRUE(run.wait_applied(taskbar, kClear, 0, -1)) << run.output();
	ASSERT_TRUE(WaitFor([&] { return PeekTransparent(shell->peek_button()); }, 3000));

	// The design bound: the iteration in flight when the window changed and
	// the one its events wake; one more for margin.
	constexpr size_t bound = 3;
	const HWND window = shell->open_window({.title = L"Document", .show = SW_SHOWNORMAL});
	std::vector<Reaction> maximise, restore;
	// Each change is made at a different point of the worker's cycle.
	auto offset = [](int i) { return std::chrono::milliseconds((i * 37) % 131); };
	for (int i = 0; i < 20; ++i) {
		std::this_thread::sleep_for(offset(2 * i));
		auto up = Measure(run, taskbar, kBlur, kMaximisedGradient, [&] { shell->show_window(window, SW_MAXIMIZE); });
		ASSERT_TRUE(up) << "maximise " << i;
		EXPECT_LE(up->iterations, bound) << "maximise " << i << ": " << *up;
		maximise.push_back(*up);
		EXPECT_TRUE(WaitFor([&] { return PeekVisible(shell->peek_button()); }, 3000)) << "maximise " << i;

		std::this_thread::sleep_for(offset(2 * i + 1));
		auto down = Measure(run, taskbar, kClear, 0, [&] { shell->show_window(window, SW_RESTORE); });
		ASSERT_TRUE(down) << "restore " << i;
		EXPECT_LE(down->iterations, bound) << "restore " << i << ": " << *down;
		restore.push_back(*down);
		EXPECT_TRUE(WaitFor([&] { return PeekTransparent(shell->peek_button()); }, 3000)) << "restore " << i;
	}
	Summarise("maximise", maximise);
	Summarise("restore", restore);
	EXPECT_EQ(shell->theme_changes(taskbar), 0);
}

TEST_F(Scenario, WindowsThatDoNotCountLeaveTheTaskbarAlone)
{
	Provision({}, "class , Player Class ;films\n"
	              "windowtitle,Report\n"
	              "exename,NOSUCH.EXE,\n"
	              "foo,bar\n");
	Mistpane &run = Start();
	const HWND taskbar = shell->main_taskbar();
	ASSERT_TRUE(run.wait_applied(taskbar, kClear, 0, -1)) << run.output();

	const double before = run.observer().now_ms();
	shell->open_window({.classname = L"Player Class", .title = L"Film", .show = SW_SHOWMAXIMIZED});
	shell->open_window({.title = L"Monthly Report - Editor", .show = SW_SHOWMAXIMIZED});
	shell->open_window({.title = L"Tiny", .show = SW_SHOWMINNOACTIVE});
	shell->open_window({.title = L"Hidden", .show = SW_HIDE, .style = WS_MAXIMIZE});
	shell->open_window({.title = L"Elsewhere", .show = SW_SHOWMAXIMIZED, .desktop_state = 1});
	// Three recomputes later still nothing but the regular look.
	ASSERT_TRUE(run.wait_iterations({taskbar}, 34, before));
	for (const auto &call : run.calls_for(taskbar, before)) {
		ASSERT_EQ(call.state, kClear);
		ASSERT_EQ(call.gradient, 0u);
	}
	EXPECT_TRUE(PeekTransparent(shell->peek_button()));

	// A window matching nothing counts; a case-changed title does not match.
	shell->open_window({.title = L"monthly report", .show = SW_SHOWMAXIMIZED});
	EXPECT_TRUE(run.wait_applied(taskbar, kBlur, kMaximisedGradient, before));
}

TEST_F(Scenario, StartSearchTimelineAndPeekTakeTheirOwnLook)
{
	Provision("dynamic-start-accent=opaque\ndynamic-start-color=010203\ndynamic-start-opacity=255\n"
	          "dynamic-timeline-accent=blur\ndynamic-timeline-color=0a0b0c\ndynamic-timeline-opacity=128\n");
	Mistpane &run = Start();
	const HWND taskbar = shell->main_taskbar();
	ASSERT_TRUE(run.wait_applied(taskbar, kClear, 0, -1)) << run.output();

	// The Start menu, as the shell's visibility service reports it: the look
	// of the monitor of the window in front.
	const HWND front = shell->open_window({.title = L"Front", .foreground = true});
	EXPECT_EQ(SetStartMenu(run, true), 1u) << "the program never asked for the visibility service";
	ASSERT_TRUE(run.wait_applied(taskbar, kOpaque, 0xFF030201, -1)) << "no Start look";
	ASSERT_EQ(SetStartMenu(run, false), 1u);
	ASSERT_TRUE(run.wait_applied(taskbar, kClear, 0, run.observer().now_ms()));
	shell->close_window(front);

	// Search in front: the default look for it is the system's own, asked
	// for once with a theme change, not on every iteration.
	{
		TestShell search({.image_name = L"SearchApp.exe", .taskbars = false});
		const HWND pane = search.open_window({.title = L"Search", .foreground = true});
		ASSERT_TRUE(WaitFor([&] { return shell->theme_changes(taskbar) == 1; }, 5000));
		const double normal = run.observer().now_ms();
		search.close_window(pane);
		ASSERT_TRUE(run.wait_applied(taskbar, kClear, 0, normal));
		EXPECT_EQ(shell->theme_changes(taskbar), 1);
	}

	// Timeline: Explorer's core window in front, on this Windows 10 build.
	const HWND timeline =
	    shell->open_window({.classname = L"Windows.UI.Core.CoreWindow", .title = L"Task View", .foreground = true});
	ASSERT_TRUE(run.wait_applied(taskbar, kBlur, 0x800C0B0A, -1));
	shell->close_window(timeline);
	ASSERT_TRUE(run.wait_applied(taskbar, kClear, 0, run.observer().now_ms()));

	// Desktop peek with a maximised window: the regular look while peeking.
	const HWND big = shell->open_window({.title = L"Big", .show = SW_SHOWMAXIMIZED});
	ASSERT_TRUE(run.wait_applied(taskbar, kBlur, kMaximisedGradient, -1));
	shell->peek_start();
	ASSERT_TRUE(run.wait_applied(taskbar, kClear, 0, run.observer().now_ms()));
	shell->peek_end();
	ASSERT_TRUE(run.wait_applied(taskbar, kBlur, kMaximisedGradient, run.observer().now_ms()));
	shell->close_window(big);
}

TEST_F(Scenario, AnExplorerRestartGetsTheIconBackAndTheNewTaskbarsTheLook)
{
	Provision("accent=opaque\ncolor=ff0000\nopacity=255\n");
	Mistpane &run = Start();
	ASSERT_TRUE(run.wait_applied(shell->main_taskbar(), kOpaque, 0xFF0000FF, -1)) << run.output();
	ASSERT_TRUE(WaitFor([&] { return IconCallback(run) != 0; }, 5000));
	const UINT callback = IconCallback(run);
	const long icons_before = long(shell->tray_records().size());

	const HWND reborn = shell->restart_taskbars();
	ASSERT_NE(reborn, nullptr);
	ASSERT_TRUE(run.wait_applied(reborn, kOpaque, 0xFF0000FF, -1)) << "the new taskbar never got the look";
	ASSERT_TRUE(WaitFor([&] { return long(shell->tray_records().size()) > icons_before; }, 5000));
	const auto records = shell->tray_records();
	const auto again = std::find_if(records.rbegin(), records.rend(), [&](const auto &r) {
		return r.message == NIM_ADD && HWND(uintptr_t(r.window)) == run.tray_window(0);
	});
	ASSERT_NE(again, records.rend());
	EXPECT_EQ(again->callback_message, callback);
	EXPECT_EQ(std::wstring(again->tip), L"Mistpane");
	// And the menu still works through it.
	MenuExit(run);
	ASSERT_TRUE(run.wait_exit(10000));
	EXPECT_EQ(shell->theme_changes(reborn), 1);
}

// Explorer's services die with it: the program asks the new Explorer's, so
// the Start menu still shows its look and a window on another desktop still
// does not count, and a failing question is not logged for every window.
TEST_F(Scenario, AfterAnExplorerRestartTheStartMenuAndTheOtherDesktopsAreSeenAsBefore)
{
	Provision("dynamic-start-accent=opaque\ndynamic-start-color=010203\ndynamic-start-opacity=255\n");
	Mistpane &run = Start();
	ASSERT_TRUE(run.wait_applied(shell->main_taskbar(), kClear, 0, -1)) << run.output();
	// Both services in use before Explorer goes.
	const HWND elsewhere = shell->open_window({.title = L"Elsewhere", .show = SW_SHOWMAXIMIZED, .desktop_state = 1});
	ASSERT_TRUE(WaitFor([&] { return GetPropW(elsewhere, mistshell::kDesktopQueriesProperty) != nullptr; }, 5000))
	    << "the program never asked where the window is";

	const HWND reborn = shell->restart_taskbars();
	ASSERT_TRUE(run.wait_applied(reborn, kClear, 0, -1)) << run.output();
	const double after = run.observer().now_ms();
	// The refresh looked at every window again; still only the regular look.
	ASSERT_TRUE(run.wait_iterations({reborn}, 30, after));
	for (const auto &call : run.calls_for(reborn)) {
		ASSERT_EQ(call.state, kClear) << "the window on another desktop counts";
	}

	const HWND front = shell->open_window({.title = L"Front", .foreground = true});
	EXPECT_EQ(SetStartMenu(run, true), 1u) << "no sink with the new Explorer's service";
	EXPECT_TRUE(run.wait_applied(reborn, kOpaque, 0xFF030201, after)) << "no Start look";
	SetStartMenu(run, false);
	shell->close_window(front);
	shell->close_window(elsewhere);

	size_t restarts = 0, failures = 0;
	for (const auto &line : LogLines()) {
		restarts += line.find(L"Explorer started again") != std::wstring::npos;
		failures += line.find(L"virtual desktop failed") != std::wstring::npos;
	}
	EXPECT_EQ(restarts, 1u);
	EXPECT_EQ(failures, 0u);
}

// A monitor comes and goes in Windows' order: the display change first, the
// monitor's taskbar made or destroyed a moment later. On one screen the extra
// taskbar maps to the main monitor, as that of a monitor already gone does:
// the main taskbar keeps its look and the peek button its state throughout.
TEST_F(Scenario, AMonitorComingAndGoingLeavesTheMainTaskbarItsLook)
{
	Provision("accent=opaque\ncolor=ff0000\nopacity=255\npeek=hide\n");
	Mistpane &run = Start();
	const HWND taskbar = shell->main_taskbar();
	ASSERT_TRUE(run.wait_applied(taskbar, kOpaque, 0xFF0000FF, -1)) << run.output();
	ASSERT_TRUE(WaitFor([&] { return PeekTransparent(shell->peek_button()); }, 5000));
	for (const bool plug : {true, false}) {
		SCOPED_TRACE(plug ? "plugged in" : "unplugged");
		const size_t bars = shell->taskbars().size();
		if (plug) {
			shell->plug_monitor(300);
		} else {
			ASSERT_TRUE(shell->unplug_monitor(300));
		}
		ASSERT_TRUE(WaitFor([&] { return shell->taskbars().size() == (plug ? bars + 1 : bars - 1); }, 5000));
		// Also past the second look at the taskbars after the change.
		EXPECT_TRUE(run.wait_applied(taskbar, kOpaque, 0xFF0000FF, run.observer().now_ms() + 2500, 8000))
		    << "the main taskbar lost its look";
		EXPECT_TRUE(PeekTransparent(shell->peek_button()));
	}
	MenuExit(run);
	ASSERT_TRUE(run.wait_exit(10000));
	EXPECT_EQ(shell->theme_changes(taskbar), 1);
}

} // namespace

namespace
{

// Run by two-monitors.sh on a display of two screens; skipped on one.
class TwoMonitors : public Scenario
{
protected:
	void SetUp() override
	{
		Scenario::SetUp();
		if (HasFatalFailure()) {
			return;
		}
		if (shell->monitors().size() < 2 || shell->taskbars().size() < 2) {
			if (GetEnvironmentVariableW(L"MISTPANE_TWO_MONITORS", nullptr, 0)) {
				FAIL() << "two screens were asked for, the shell sees " << shell->monitors().size();
			}
			GTEST_SKIP() << "one monitor only: run by two-monitors.sh";
		}
	}
};

// A crash gives the second monitor's taskbar its normal look too: the crash
// path finds the taskbars by their class, without the engine's map.
TEST_F(TwoMonitors, ACrashGivesEveryTaskbarItsNormalLook)
{
	Provision("accent=opaque\npeek=hide\n");
	{
		MistpaneProcess crashing(L"");
		ASSERT_NE(crashing.WaitForTrayWindow(), nullptr);
		ASSERT_TRUE(WaitFor([&] { return PeekTransparent(shell->peek_button()); }, 10000)) << "the look never came";
		ASSERT_NO_FATAL_FAILURE(CrashFromOutside(crashing.process()));
		const auto code = crashing.Wait(std::chrono::seconds(15));
		ASSERT_TRUE(code.has_value()) << "still running after the crash";
		EXPECT_EQ(*code, static_cast<DWORD>(EXCEPTION_ACCESS_VIOLATION));
	}
	EXPECT_TRUE(PeekVisible(shell->peek_button()));
	const auto bars = shell->taskbars();
	ASSERT_EQ(bars.size(), 2u);
	for (HWND bar : bars) {
		EXPECT_EQ(shell->theme_changes(bar), 1) << "the system look once";
	}
}

TEST_F(TwoMonitors, AMaximisedWindowChangesOnlyItsOwnTaskbarAndThePeekButtonFollowsTheMainOne)
{
	Provision();
	Mistpane &run = Start();
	const auto bars = shell->taskbars();
	const HWND main = bars[0], second = bars[1];
	ASSERT_TRUE(run.wait_applied(main, kClear, 0, -1)) << run.output();
	ASSERT_TRUE(run.wait_applied(second, kClear, 0, -1)) << run.output();
	ASSERT_TRUE(WaitFor([&] { return PeekTransparent(shell->peek_button()); }, 3000));

	// Only the second monitor's taskbar changes, and with the button for the
	// main monitor only, it stays transparent.
	double before = run.observer().now_ms();
	const HWND there = shell->open_window({.title = L"There", .show = SW_SHOWMAXIMIZED, .monitor = 1});
	ASSERT_TRUE(run.wait_applied(second, kBlur, kMaximisedGradient, before));
	ASSERT_TRUE(run.wait_iterations({main}, 12, run.observer().now_ms()));
	for (const auto &call : run.calls_for(main, before)) {
		ASSERT_EQ(call.state, kClear);
	}
	EXPECT_TRUE(PeekTransparent(shell->peek_button()));

	// One on the main monitor too: both changed, the button visible.
	before = run.observer().now_ms();
	const HWND here = shell->open_window({.title = L"Here", .show = SW_SHOWMAXIMIZED, .monitor = 0});
	ASSERT_TRUE(run.wait_applied(main, kBlur, kMaximisedGradient, before));
	EXPECT_TRUE(WaitFor([&] { return PeekVisible(shell->peek_button()); }, 3000));

	// Back to one only on the second: transparent again.
	before = run.observer().now_ms();
	shell->close_window(here);
	ASSERT_TRUE(run.wait_applied(main, kClear, 0, before));
	EXPECT_TRUE(WaitFor([&] { return PeekTransparent(shell->peek_button()); }, 3000));
	ASSERT_TRUE(run.wait_applied(second, kBlur, kMaximisedGradient, before));
	shell->close_window(there);
	ASSERT_TRUE(run.wait_applied(second, kClear, 0, run.observer().now_ms()));
}

// The second monitor unplugged and plugged in again, in Windows' order (the
// display change first, its taskbar destroyed or made a moment later): the
// main taskbar keeps its look, the new second taskbar gets it, and the peek
// button keeps its state.
TEST_F(TwoMonitors, UnpluggingAndPluggingTheSecondMonitorKeepsEveryTaskbarsLook)
{
	Provision("accent=opaque\ncolor=ff0000\nopacity=255\npeek=hide\n");
	Mistpane &run = Start();
	const HWND main = shell->taskbars()[0];
	ASSERT_TRUE(run.wait_applied(shell->taskbars()[1], kOpaque, 0xFF0000FF, -1)) << run.output();
	ASSERT_TRUE(WaitFor([&] { return PeekTransparent(shell->peek_button()); }, 5000));

	ASSERT_TRUE(shell->unplug_monitor(300));
	ASSERT_TRUE(WaitFor([&] { return shell->taskbars().size() == 1; }, 5000));
	EXPECT_TRUE(run.wait_applied(main, kOpaque, 0xFF0000FF, run.observer().now_ms() + 2500, 8000));

	shell->plug_monitor(300);
	ASSERT_TRUE(WaitFor([&] { return shell->taskbars().size() == 2; }, 5000));
	const HWND second = shell->taskbars()[1];
	EXPECT_TRUE(run.wait_applied(second, kOpaque, 0xFF0000FF, -1)) << "the new taskbar never got the look";
	EXPECT_TRUE(run.wait_applied(main, kOpaque, 0xFF0000FF, run.observer().now_ms() + 2500, 8000));
	EXPECT_TRUE(PeekTransparent(shell->peek_button()));
}

} // namespace
