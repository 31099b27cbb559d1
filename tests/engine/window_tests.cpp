// The window wrapper's queries and caches, the finders, and the event hooks
// that keep the caches current.
#include <atomic>
#include <cstring>
#include <set>

#include <memory>

#include "app/detection.hpp"
#include "app/taskbars.hpp"
#include "app/windowstate.hpp"
#include "app/windowtracking.hpp"
#include "app/blacklistmatch.hpp"
#include "config/blacklist.hpp"
#include "diagnostics/msplog.hpp"
#include "testsupport.hpp"
#include "enginetest.hpp"
#include "windows/eventhook.hpp"
#include "windows/window.hpp"

using namespace std::chrono_literals;

namespace
{

// The caches and every hook of the program, as the run has them while the
// settings ask about windows.
struct Tracked {
	WindowCaches caches;
	WindowTracking tracking;
};

// A window of the shell, in front: name changes are hooked for the
// foreground window's process only.
Window OpenInFront(TestShell &shell, const wchar_t *title)
{
	const HWND window = shell.open_window({.title = title, .show = SW_SHOWNORMAL, .foreground = true});
	EXPECT_TRUE(PumpUntil([&] { return GetForegroundWindow() == window; }));
	PumpFor(50ms);
	return Window(window);
}

TEST(WindowCache, TitleStaysUntilTheNameChangeEventArrives)
{
	TestShell shell;
	const Tracked tracked;
	const Window window = OpenInFront(shell, L"first");
	EXPECT_EQ(*window.title(), L"first");

	shell.rename_window(window, L"second", false);
	PumpFor(200ms);
	EXPECT_EQ(*window.title(), L"first") << "no event, no new query";

	const auto held = window.title();
	shell.rename_window(window, L"third", true);
	EXPECT_TRUE(PumpUntil([&] { return *window.title() == L"third"; }));
	EXPECT_EQ(*held, L"first") << "a string handed out stays valid after its entry is dropped";
}

TEST(WindowCache, RenamedWindowGetsANewBlacklistVerdict)
{
	TestShell shell;
	const HANDLE file =
	    CreateFileW(L"engine-title-blacklist.csv", GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
	DWORD written = 0;
	WriteFile(file, "title,secret\n", 13, &written, nullptr);
	CloseHandle(file);
	BlacklistFile(L"engine-title-blacklist.csv").Read();
	DeleteFileW(L"engine-title-blacklist.csv");
	const Tracked tracked;

	const Window window = OpenInFront(shell, L"plain");
	EXPECT_FALSE(IsBlacklisted(window));
	shell.rename_window(window, L"top secret", true);
	EXPECT_TRUE(PumpUntil([&] { return IsBlacklisted(window); }));
	BlacklistFile(L"").Read();
}

// Whatever the hooks follow: the front alone (what Start, search and the
// Timeline need) also caches what was in front.
TEST(WindowCache, DestroyedWindowIsQueriedAfresh)
{
	TestShell shell;
	TestShell search({.image_name = L"SearchApp.exe", .taskbars = false});
	const WindowCaches caches;
	for (const auto needs : {WindowTracking::Needs{false, true, false}, WindowTracking::Needs{}}) {
		SCOPED_TRACE(needs.windows ? "every hook" : "the front only");
		const WindowTracking tracking(needs);
		const Window window =
		    search.open_window({.classname = L"SearchPane", .title = L"Search", .show = SW_SHOWNOACTIVATE});
		EXPECT_EQ(*window.classname(), L"SearchPane");
		EXPECT_EQ(*window.filename(), L"SearchApp.exe");
		EXPECT_EQ(*window.title(), L"Search");

		search.close_window(window);
		// Answers come from the caches until the destroy event is handled;
		// then the handle is asked again, and a gone window has no strings.
		EXPECT_TRUE(PumpUntil([&] { return window.classname()->empty(); }));
		EXPECT_TRUE(window.filename()->empty());
		EXPECT_TRUE(window.title()->empty());
	}
}

TEST(WindowQueries, AnswerWhatTheSystemSays)
{
	TestShell shell;
	const Window maximised = shell.open_window({.show = SW_SHOWMAXIMIZED});
	EXPECT_EQ(maximised.placement().showCmd, static_cast<UINT>(SW_SHOWMAXIMIZED));
	EXPECT_EQ(maximised.placement().length, sizeof(WINDOWPLACEMENT));
	EXPECT_EQ(*maximised.filename(), L"Explorer.exe") << "the shell runs under Explorer's name";

	const Window gone(reinterpret_cast<HWND>(0x7FFF0));
	EXPECT_EQ(gone.placement().length, 0u);
	EXPECT_TRUE(gone.title()->empty());
	// Wine's DWM knows no cloaking: the failed query must leave windows counting.
	EXPECT_EQ(maximised.get_attribute<int>(DWMWA_CLOAKED), 0);
}

int LogLines(const std::wstring &text)
{
	Log::Flush();
	const auto content = testsupport::ReadUtf16(Log::GetFilePath());
	int count = 0;
	for (const auto &line : testsupport::SplitLines(content.value_or(L""))) {
		count += line.find(text) != std::wstring::npos;
	}
	return count;
}

// Debugger output reaches a vectored handler first, as the exception that
// OutputDebugStringW raises; counts the attribute reports among it.
std::atomic<int> debugger_reports = 0;
LONG CALLBACK CountAttributeReports(EXCEPTION_POINTERS *info)
{
	const DWORD code = info->ExceptionRecord->ExceptionCode;
	if (code == DBG_PRINTEXCEPTION_C && info->ExceptionRecord->NumberParameters >= 2) {
		const auto *text = reinterpret_cast<const char *>(info->ExceptionRecord->ExceptionInformation[1]);
		if (text && std::strstr(text, "Getting attribute of a window failed.")) {
			++debugger_reports;
		}
	}
	return EXCEPTION_CONTINUE_SEARCH;
}

TEST(WindowQueries, ADwmWithoutCloakingIsLoggedOnceNotForEveryWindow)
{
	TestShell shell;
	const Window first = shell.open_window({.show = SW_SHOWNOACTIVATE});
	const Window second = shell.open_window({.show = SW_SHOWNOACTIVATE});
	int cloaked = 0;
	if (DwmGetWindowAttribute(first, DWMWA_CLOAKED, &cloaked, sizeof(cloaked)) != E_NOTIMPL) {
		GTEST_SKIP() << "this DWM knows the cloaked attribute";
	}
	// Once per process: an earlier case in this process may have had it.
	const int logged_before = LogLines(L"Getting attribute of a window failed.");
	debugger_reports = 0;
	const PVOID watch = AddVectoredExceptionHandler(1, CountAttributeReports);
	for (int i = 0; i < 3; ++i) {
		EXPECT_EQ(first.get_attribute<int>(DWMWA_CLOAKED), 0);
		EXPECT_EQ(second.get_attribute<int>(DWMWA_CLOAKED), 0);
	}
	RemoveVectoredExceptionHandler(watch);
	EXPECT_EQ(LogLines(L"Getting attribute of a window failed."), 1);
	// Nor formatted and sent to the debugger again (about nine times a
	// second in the running program): the one report is the logged line.
	EXPECT_EQ(debugger_reports.load(), 1 - logged_before);
}

TEST(WindowQueries, VirtualDesktopComesFromTheManager)
{
	TestShell shell;
	const Window here = shell.open_window({.show = SW_SHOWNOACTIVATE});
	const Window elsewhere = shell.open_window({.show = SW_SHOWNOACTIVATE, .desktop_state = 1});
	const Window unknown = shell.open_window({.show = SW_SHOWNOACTIVATE, .desktop_state = 2});
	EXPECT_TRUE(here.on_current_desktop());
	EXPECT_FALSE(elsewhere.on_current_desktop());
	EXPECT_TRUE(unknown.on_current_desktop()) << "a failed question counts as the current desktop";
	shell.set_desktop_state(elsewhere, 0);
	EXPECT_TRUE(elsewhere.on_current_desktop()) << "not cached";
}

// The manager of an ended Explorer fails every call: the program makes it
// again at the first failure (no "TaskbarCreated" reaches this test), and says
// so once, not for every window it asks about.
TEST(WindowQueries, AVirtualDesktopManagerOfAnEndedExplorerIsMadeAgain)
{
	TestShell shell;
	const Window here = shell.open_window({.show = SW_SHOWNOACTIVATE});
	const Window elsewhere = shell.open_window({.show = SW_SHOWNOACTIVATE, .desktop_state = 1});
	// The manager may come from an earlier case's Explorer: asked once first.
	EXPECT_FALSE(elsewhere.on_current_desktop());
	const wchar_t remade[] = L"The virtual-desktop manager ended with Explorer";
	const wchar_t failed[] = L"Verifying if a window is on the current virtual desktop failed.";
	const int remade_before = LogLines(remade), failed_before = LogLines(failed);

	shell.restart_taskbars();
	for (int i = 0; i < 3; ++i) {
		EXPECT_TRUE(here.on_current_desktop());
		EXPECT_FALSE(elsewhere.on_current_desktop()) << "asked the old manager, round " << i;
	}
	EXPECT_EQ(LogLines(remade) - remade_before, 1);
	EXPECT_EQ(LogLines(failed) - failed_before, 0);
}

TEST(WindowFind, EmptyNamesMatchAnythingAndTheIteratorWalksEveryMatch)
{
	// Children of a window of this process: each step of the walk is a search
	// of its own, and top-level windows can change places in between (any
	// program's activation raises a window, and Wine restacks windows as their
	// X windows appear), which skips or repeats a window. Nothing but this
	// thread reorders these.
	WNDCLASSW wc = {};
	wc.lpfnWndProc = DefWindowProcW;
	wc.hInstance = GetModuleHandleW(nullptr);
	wc.lpszClassName = L"FindMe";
	ASSERT_TRUE(RegisterClassW(&wc) || GetLastError() == ERROR_CLASS_ALREADY_EXISTS);
	struct Destroy {
		void operator()(HWND window) const { DestroyWindow(window); }
	};
	const std::unique_ptr<HWND__, Destroy> parent(
	    CreateWindowExW(0, L"STATIC", L"parent", 0, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr));
	ASSERT_NE(parent, nullptr);
	const Window under(parent.get());
	std::set<HWND> opened;
	for (const wchar_t *title : {L"a", L"b", L"c"}) {
		opened.insert(
		    CreateWindowExW(0, L"FindMe", title, WS_CHILD, 0, 0, 1, 1, parent.get(), nullptr, nullptr, nullptr));
	}
	ASSERT_EQ(opened.size(), 3u);
	std::set<HWND> found;
	for (const Window window : WindowFindIterator(L"FindMe", L"", under)) {
		found.insert(window);
	}
	EXPECT_EQ(found, opened);

	EXPECT_EQ(Window::Find(L"FindMe", L"b", under).title()->front(), L'b');
	EXPECT_EQ(*Window::Find(L"", L"c", under).classname(), L"FindMe") << "empty class name matches any class";
	EXPECT_EQ(Window::Find(L"FindMe", L"d", under), NullWindow);
	int titled = 0;
	for ([[maybe_unused]] const Window window : WindowFindIterator(L"FindMe", L"a", under)) {
		++titled;
	}
	EXPECT_EQ(titled, 1);

	TestShell shell;
	EXPECT_EQ(
	    Window::Find(L"TrayShowDesktopButtonWClass", L"", Window::Find(L"TrayNotifyWnd", L"", shell.main_taskbar())),
	    Window(shell.peek_button()));
}

TEST(EventHookTest, RoutesEachEventToItsOwnCallbackUntilRemoved)
{
	TestShell shell;
	int first = 0, second = 0;
	auto counter = [](int &count) {
		return [&count](DWORD event, const Window &, LONG, LONG, DWORD, DWORD) { count += event == 0x21; };
	};
	EventHook keep(0x21, 0x22, counter(first));
	{
		EventHook broken(0x22, 0x21, counter(second)); // an empty range cannot be installed
		EXPECT_EQ(broken.handle(), nullptr);
		auto gone = std::make_unique<EventHook>(0x21, 0x22, counter(second));
		ASSERT_NE(gone->handle(), nullptr);
		shell.peek_start();
		EXPECT_TRUE(PumpUntil([&] { return first == 1 && second == 1; }));

		// An event that was already queued for the removed hook reaches the
		// procedure with its old handle and finds nothing to call.
		const HWINEVENTHOOK old = gone->handle();
		gone.reset();
		EventHook::RawHookProcedure(old, 0x21, shell.main_taskbar(), OBJID_WINDOW, CHILDID_SELF, 0, 0);
		shell.peek_start();
		EXPECT_TRUE(PumpUntil([&] { return first == 2; }));
	}
	PumpFor(100ms);
	EXPECT_EQ(second, 1);
}

TEST(EventHookTest, PeekHookFollowsTheShellsEvents)
{
	TestShell shell;
	const Engine engine;
	const WindowTracking hooks;
	shell.peek_start();
	EXPECT_TRUE(PumpUntil([] { return CurrentEngine()->peek_active.load(); }));
	shell.peek_end();
	EXPECT_TRUE(PumpUntil([] { return !CurrentEngine()->peek_active.load(); }));
}

TEST(EventHookTest, TaskbarHookRefreshesWhenExplorerRestarts)
{
	TestShell shell;
	const Engine engine;
	RefreshHandles(*CurrentEngine());
	const WindowTracking hooks;
	EXPECT_EQ(CurrentEngine()->main_taskbar, Window(shell.main_taskbar()));
	const HWND replacement = shell.restart_taskbars();
	EXPECT_TRUE(PumpUntil([&] {
		std::lock_guard lock(CurrentEngine()->taskbars_mutex);
		return CurrentEngine()->main_taskbar == Window(replacement);
	}));
}

// What the engine has heard since the last call: any note, and a look at the
// taskbars asked for.
struct Heard {
	bool anything = false, taskbars = false;
};

Heard TakeHeard()
{
	// Taken at a time from which the safety net is never due: its full look
	// every 10 s is no news of a taskbar, and a slow run of a case reaches it.
	const WindowState::Changes changes = WindowState::Take(std::chrono::steady_clock::time_point{});
	return {changes.anything, changes.full_scan || changes.refresh};
}

// Pumps until `wanted` of what is heard comes, or for the time a late event
// would take when it should not come at all.
bool HearsWithin(bool Heard::*what, bool wanted)
{
	bool heard = false;
	PumpUntil(
	    [&] {
		    heard = TakeHeard().*what || heard;
		    return heard;
	    },
	    wanted ? 5000ms : 300ms);
	return heard;
}

// Each hook is there only while a setting needs it: under Wine any hook for
// every process makes each event any other process raises a round trip to
// the server. Explorer's windows are heard of whatever the settings (its
// taskbars), a taskbar-like window of another process never.
TEST(EventHookTest, EachHookIsThereOnlyWhileASettingNeedsIt)
{
	TestShell shell;
	TestShell other({.image_name = L"Other.exe", .taskbars = false});
	const Engine engine;
	RefreshHandles(*CurrentEngine());
	const HWND others = other.open_window({.show = SW_SHOWNOACTIVATE});
	using Needs = WindowTracking::Needs;
	struct Row {
		const char *name;
		Needs needs;
		bool foreground, peek;
	};
	const Row rows[] = {
	    {"every dynamic mode off", {false, false, false}, false, false},
	    {"Start, search or Timeline", {false, true, false}, true, false},
	    {"the regular look on peek", {false, false, true}, false, true},
	    {"maximised windows", {true, true, false}, true, false},
	    {"every mode off again", {false, false, false}, false, false},
	};
	WindowTracking tracking(rows[0].needs);
	for (const Row &row : rows) {
		SCOPED_TRACE(row.name);
		tracking.Follow(row.needs);
		PumpFor(50ms);
		TakeHeard();

		other.raise_event(EVENT_SYSTEM_FOREGROUND, others);
		EXPECT_EQ(HearsWithin(&Heard::anything, row.foreground), row.foreground) << "a foreground change";

		CurrentEngine()->peek_active = false;
		shell.peek_start();
		EXPECT_EQ(PumpUntil([] { return CurrentEngine()->peek_active.load(); }, row.peek ? 5000ms : 300ms), row.peek)
		    << "a peek";
		shell.peek_end();
		EXPECT_TRUE(PumpUntil([] { return !CurrentEngine()->peek_active.load(); }));
		TakeHeard();

		other.open_window({.classname = L"Shell_SecondaryTrayWnd", .show = SW_SHOWNOACTIVATE});
		EXPECT_FALSE(HearsWithin(&Heard::taskbars, false)) << "another process's window was taken for a taskbar";
		shell.open_window({.classname = L"Shell_SecondaryTrayWnd", .show = SW_SHOWNOACTIVATE});
		EXPECT_TRUE(HearsWithin(&Heard::taskbars, true)) << "Explorer's new taskbar went unheard";
	}
}

// A new Explorer is a new process: its windows are heard of once the program
// follows it, which it does at the new one's "TaskbarCreated".
TEST(EventHookTest, TheTaskbarHookFollowsANewExplorerProcess)
{
	auto old = std::make_unique<TestShell>();
	const Engine engine;
	RefreshHandles(*CurrentEngine());
	WindowTracking tracking(WindowTracking::Needs{false, false, false});
	TakeHeard();
	old->remove_taskbars();
	EXPECT_TRUE(HearsWithin(&Heard::taskbars, true)) << "the old Explorer's taskbars went unheard";

	TestShell reborn;
	old.reset();
	TakeHeard();
	reborn.open_window({.classname = L"Shell_SecondaryTrayWnd", .show = SW_SHOWNOACTIVATE});
	EXPECT_FALSE(HearsWithin(&Heard::taskbars, false)) << "the hooks followed a process they were not told of";

	tracking.FollowExplorer();
	EXPECT_TRUE(TakeHeard().taskbars) << "what the new Explorer made before is not looked at";
	reborn.open_window({.classname = L"Shell_SecondaryTrayWnd", .show = SW_SHOWNOACTIVATE});
	EXPECT_TRUE(HearsWithin(&Heard::taskbars, true)) << "the new Explorer's taskbar went unheard";
}

} // namespace
