// While nobody can see the taskbars nothing is done for them: a locked or
// disconnected session, a display that is off, a full-screen window of
// another program in front. Battery saver spaces the looks out. The observer
// counts the program's accent calls.
//
// Wine has no session changes, no display power and no battery saver to
// report: the scenarios send the tray's window what Windows sends it then
// (WM_WTSSESSION_CHANGE; WM_POWERBROADCAST with PBT_POWERSETTINGCHANGE and a
// POWERBROADCAST_SETTING that Windows places in the receiver's memory, here
// written into the program's memory in its place). The full-screen window is
// real: Wine does nothing for the taskbar, so only the geometry tells.
#include "scenario.hpp"

#include <wtsapi32.h>

#include <cstring>
#include <string>
#include <vector>

#include "testsupport.hpp"

namespace
{

constexpr GUID kSessionDisplayStatus = {0x2b84c20e, 0xad23, 0x4ddf, {0x93, 0xdb, 0x05, 0xff, 0xbd, 0x7e, 0xfc, 0xa5}};
constexpr GUID kPowerSavingStatus = {0xe00958c0, 0xc213, 0x4ace, {0xac, 0x77, 0xfe, 0xcc, 0xed, 0x2e, 0xee, 0xa5}};
constexpr GUID kEnergySaverStatus = {0x550e8400, 0xe29b, 0x41d4, {0xa7, 0x16, 0x44, 0x66, 0x55, 0x44, 0x00, 0x00}};

// The look of these scenarios: opaque, ABGR 0xFF563412.
const std::string kOpaqueSettings = "accent=opaque\r\ncolor=123456\r\nopacity=255\r\n";
constexpr uint32_t kOpaqueGradient = 0xFF563412;
// No setting asks about the window in front.
const std::string kDynamicOff = "dynamic-ws=disable\r\ndynamic-start=disable\r\ndynamic-cortana=disable\r\n"
                                "dynamic-timeline=disable\r\npeek=show\r\n";

bool SendToTray(const Mistpane &run, UINT message, WPARAM wparam, LPARAM lparam = 0)
{
	DWORD_PTR answer = 0;
	return SendMessageTimeoutW(run.tray_window(), message, wparam, lparam, SMTO_NORMAL, 5000, &answer) != 0;
}

// A power setting's new value, as Windows announces it to a registered window.
bool SendPowerSetting(const Mistpane &run, const GUID &setting, DWORD value)
{
	const HANDLE process = OpenProcess(PROCESS_VM_OPERATION | PROCESS_VM_WRITE, FALSE, run.pid());
	if (!process) {
		return false;
	}
	alignas(POWERBROADCAST_SETTING) unsigned char record[sizeof(POWERBROADCAST_SETTING) + sizeof(DWORD)] = {};
	auto *data = reinterpret_cast<POWERBROADCAST_SETTING *>(record);
	data->PowerSetting = setting;
	data->DataLength = sizeof(DWORD);
	std::memcpy(data->Data, &value, sizeof(value));
	void *remote = VirtualAllocEx(process, nullptr, sizeof(record), MEM_COMMIT | MEM_RESERVE, PAGE_READWRITE);
	bool sent = remote && WriteProcessMemory(process, remote, record, sizeof(record), nullptr) &&
	            SendToTray(run, WM_POWERBROADCAST, PBT_POWERSETTINGCHANGE, reinterpret_cast<LPARAM>(remote));
	if (remote) {
		VirtualFreeEx(process, remote, 0, MEM_RELEASE);
	}
	CloseHandle(process);
	return sent;
}

// How Windows hides the taskbars from everyone, and shows them again.
struct Unseen {
	const char *name;
	std::function<bool(const Mistpane &)> hide, show;
	bool hidden = true; // false: the taskbars are still seen
};

std::function<bool(const Mistpane &)> Session(WPARAM change)
{
	return [change](const Mistpane &run) { return SendToTray(run, WM_WTSSESSION_CHANGE, change, 1); };
}

std::function<bool(const Mistpane &)> Display(DWORD status)
{
	return [status](const Mistpane &run) { return SendPowerSetting(run, kSessionDisplayStatus, status); };
}

class Nobody : public Scenario
{
protected:
	// Waits until the program has settled into its regular calls.
	Mistpane &StartSettled(const std::string &settings = kOpaqueSettings)
	{
		Provision(settings);
		Mistpane &run = Start();
		EXPECT_TRUE(run.wait_iterations(shell->taskbars(), 5, -1)) << run.output();
		return run;
	}

	// The calls to the taskbar from `after` on, once the iteration in flight
	// has had time to end, and those of the half second after: nothing
	// between the two, and at most the one call the iteration in flight was
	// making.
	void ExpectNoCallsFrom(const Mistpane &run, HWND taskbar, double after)
	{
		Sleep(300);
		const size_t settled = run.calls_for(taskbar, after).size();
		Sleep(500);
		EXPECT_EQ(run.calls_for(taskbar, after).size(), settled) << "accent calls while nobody can see the taskbar";
		EXPECT_LE(settled, 1u) << "calls after the iteration in flight";
	}

	// A full-screen window of another program in front, in `settings`, which
	// the program may go `unasked_ms` without noticing; behind, minimised or
	// with a caption it covers nothing.
	void FullScreenInFrontLeavesItsTaskbarAlone(const std::string &settings, DWORD unasked_ms);
};

TEST_F(Nobody, ALockedDisconnectedOrDarkSessionGetsNoAccentCallAndTheLookComesBackAfter)
{
	const Unseen cases[] = {
	    {"locked and unlocked", Session(WTS_SESSION_LOCK), Session(WTS_SESSION_UNLOCK)},
	    {"disconnected from the console and connected", Session(WTS_CONSOLE_DISCONNECT), Session(WTS_CONSOLE_CONNECT)},
	    {"a remote client disconnected and connected", Session(WTS_REMOTE_DISCONNECT), Session(WTS_REMOTE_CONNECT)},
	    {"the display off and on", Display(0), Display(1)},
	    {"the display dimmed still shows the taskbar", Display(2), Display(1), false},
	};
	Mistpane &run = StartSettled();
	ASSERT_FALSE(HasFailure());
	const HWND taskbar = shell->main_taskbar();
	for (const Unseen &c : cases) {
		SCOPED_TRACE(c.name);
		double at = run.observer().now_ms();
		ASSERT_TRUE(c.hide(run));
		if (c.hidden) {
			ExpectNoCallsFrom(run, taskbar, at);
		} else {
			EXPECT_TRUE(run.wait_iterations({taskbar}, 5, at)) << "the taskbar went without its look";
		}
		at = run.observer().now_ms();
		ASSERT_TRUE(c.show(run));
		EXPECT_TRUE(run.wait_applied(taskbar, kOpaque, kOpaqueGradient, at)) << "no look once it can be seen again";
	}
	// A locked session that also lost its display stays unseen until both end.
	double at = run.observer().now_ms();
	ASSERT_TRUE(Session(WTS_SESSION_LOCK)(run));
	ASSERT_TRUE(Display(0)(run));
	ASSERT_TRUE(Display(1)(run));
	ExpectNoCallsFrom(run, taskbar, at);
	at = run.observer().now_ms();
	ASSERT_TRUE(Session(WTS_SESSION_UNLOCK)(run));
	EXPECT_TRUE(run.wait_applied(taskbar, kOpaque, kOpaqueGradient, at));

	MenuExit(run);
	ASSERT_TRUE(run.wait_exit(10000));
}

void Nobody::FullScreenInFrontLeavesItsTaskbarAlone(const std::string &settings, DWORD unasked_ms)
{
	TestShell player({.image_name = L"Player.exe", .taskbars = false});
	Mistpane &run = StartSettled(settings);
	ASSERT_FALSE(HasFailure());
	const HWND taskbar = shell->main_taskbar();
	const HWND plain = shell->open_window({.show = SW_SHOWNORMAL});

	struct Case {
		const char *name;
		ShellWindowRequest window;
		bool in_front;
		bool covers;
	};
	const Case cases[] = {
	    {"full screen in front", {.show = SW_SHOWNORMAL, .full_screen = true}, true, true},
	    {"full screen behind another window", {.show = SW_SHOWNOACTIVATE, .full_screen = true}, false, false},
	    {"full screen but minimised", {.show = SW_SHOWMINIMIZED, .full_screen = true}, true, false},
	    {"a maximised window with a caption", {.show = SW_SHOWMAXIMIZED}, true, false},
	};
	for (const Case &c : cases) {
		SCOPED_TRACE(c.name);
		for (int attempt = 0; attempt < 5 && GetForegroundWindow() != plain; ++attempt) {
			shell->set_foreground(plain);
			WaitFor([&] { return GetForegroundWindow() == plain; }, 2000);
		}
		ASSERT_EQ(GetForegroundWindow(), plain);
		double at = run.observer().now_ms();
		const HWND window = player.open_window(c.window);
		if (c.in_front && !IsIconic(window)) {
			for (int attempt = 0; attempt < 5 && GetForegroundWindow() != window; ++attempt) {
				player.set_foreground(window);
				WaitFor([&] { return GetForegroundWindow() == window; }, 2000);
			}
			ASSERT_EQ(GetForegroundWindow(), window);
			// Until the program next asks which window is in front.
			Sleep(unasked_ms);
			at = run.observer().now_ms();
		}
		if (c.covers) {
			ExpectNoCallsFrom(run, taskbar, at);
		} else {
			EXPECT_TRUE(run.wait_iterations({taskbar}, 5, run.observer().now_ms()))
			    << "a taskbar someone can see went without its look";
		}
		at = run.observer().now_ms();
		player.close_window(window);
		EXPECT_TRUE(run.wait_applied(taskbar, kOpaque, kOpaqueGradient, at)) << "no look once the window went";
	}

	MenuExit(run);
	ASSERT_TRUE(run.wait_exit(10000));
}

// With the default settings a new window in front is announced (here by the
// stand-in shell, as Windows does) and its covering shows at once. With every
// dynamic mode off nothing asks about the front but this test, so it is asked
// once a second: the calls stop within that, and its going still shows at the
// next iteration, as while a taskbar is covered the front is asked each time.
TEST_F(Nobody, AFullScreenWindowOfAnotherProgramInFrontLeavesItsTaskbarAlone)
{
	FullScreenInFrontLeavesItsTaskbarAlone(kOpaqueSettings, 0);
}

TEST_F(Nobody, WithEveryDynamicModeOffAFullScreenWindowInFrontIsFoundWithinASecond)
{
	FullScreenInFrontLeavesItsTaskbarAlone(kOpaqueSettings + kDynamicOff, 1000);
}

TEST_F(Nobody, BatterySaverSpacesTheLooksOutButAnEventStillShowsAtOnce)
{
	struct Case {
		const char *name;
		const GUID *setting;
		DWORD on;
	};
	const Case cases[] = {
	    {"battery saver", &kPowerSavingStatus, 1},
	    {"energy saver, standard", &kEnergySaverStatus, 1},
	    {"energy saver, high savings", &kEnergySaverStatus, 2},
	};
	TestShell other({.image_name = L"Other.exe", .taskbars = false});
	Mistpane &run = StartSettled();
	ASSERT_FALSE(HasFailure());
	const HWND taskbar = shell->main_taskbar();
	for (const Case &c : cases) {
		SCOPED_TRACE(c.name);
		ASSERT_TRUE(SendPowerSetting(run, *c.setting, c.on));
		// One iteration in flight, then at most one a 100 ms.
		Sleep(150);
		const double from = run.observer().now_ms();
		Sleep(1000);
		const double to = run.observer().now_ms();
		size_t calls = 0;
		for (const auto &call : run.calls_for(taskbar, from)) {
			calls += call.time_ms <= to;
		}
		EXPECT_LE(calls, size_t((to - from) / 100) + 1) << "over " << (to - from) << " ms";
		EXPECT_GE(calls, 1u) << "no look at all";

		// A maximised window still has its look at the next event's iteration.
		const double before = run.observer().now_ms();
		const HWND big = other.open_window({.show = SW_SHOWMAXIMIZED});
		EXPECT_TRUE(run.wait_applied(taskbar, kBlur, 0xAA000000, before)) << "the maximised look did not come";
		other.close_window(big);
		EXPECT_TRUE(run.wait_applied(taskbar, kOpaque, kOpaqueGradient, run.observer().now_ms()));

		ASSERT_TRUE(SendPowerSetting(run, *c.setting, 0));
	}
	MenuExit(run);
	ASSERT_TRUE(run.wait_exit(10000));
}

} // namespace
