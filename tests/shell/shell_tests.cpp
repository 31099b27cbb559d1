// The stand-in shell must look to a program like Explorer does: the tests of
// the engine, the tray and the end-to-end suite all stand on this.
#include <gtest/gtest.h>
#include <windows.h>
#include <shellapi.h>

#include <chrono>
#include <functional>
#include <vector>

#include "shellclient.hpp"
#include "testsupport.hpp"

namespace
{

// Out-of-context hooks and broadcasts arrive through this thread's queue.
using testsupport::PumpUntil;

// One event as the hook delivered it. Record fills the list below while this thread pumps
// messages, and Seen and the tests read it between pumps.
struct Event {
	DWORD event;
	HWND window;
};
// Shared by the tests that set a hook, so each one clears it before the actions whose events it
// checks.
std::vector<Event> events;

// Runs on the thread that set the hook, and only while that thread handles messages, so the list
// needs no lock.
void CALLBACK Record(HWINEVENTHOOK, DWORD event, HWND window, LONG, LONG, DWORD, DWORD)
{
	events.push_back({event, window});
}

// Both the event and the window must match, because the hooks cover all processes and other
// windows raise the same events.
bool Seen(DWORD event, HWND window)
{
	for (const auto &e : events) {
		if (e.event == event && e.window == window) {
			return true;
		}
	}
	return false;
}

// A class name has at most 256 characters, plus the terminator. The zeroed buffer gives an empty
// string if the call fails.
std::wstring ClassOf(HWND window)
{
	wchar_t name[257] = {};
	GetClassNameW(window, name, 257);
	return name;
}

TEST(StandInShell, OwnsTheFirstTaskbarWithThePeekButtonInside)
{
	TestShell shell;
	ASSERT_NE(shell.main_taskbar(), nullptr);
	EXPECT_EQ(FindWindowExW(nullptr, nullptr, L"Shell_TrayWnd", nullptr), shell.main_taskbar());
	const HWND notify = FindWindowExW(shell.main_taskbar(), nullptr, L"TrayNotifyWnd", nullptr);
	ASSERT_NE(notify, nullptr);
	EXPECT_EQ(FindWindowExW(notify, nullptr, L"TrayShowDesktopButtonWClass", nullptr), shell.peek_button());
	EXPECT_TRUE(GetWindowLongW(shell.main_taskbar(), GWL_EXSTYLE) & WS_EX_TOPMOST);

	// One taskbar per monitor, each on its own monitor.
	const auto bars = shell.taskbars();
	// Stops the test here on a mismatch, since the loop uses one index for both lists.
	ASSERT_EQ(bars.size(), shell.monitors().size());
	for (size_t i = 0; i < bars.size(); ++i) {
		EXPECT_EQ(ClassOf(bars[i]), i == 0 ? L"Shell_TrayWnd" : L"Shell_SecondaryTrayWnd");
		// The shell puts taskbar i on monitor i, with the primary monitor moved to the front of
		// its list, so the main taskbar belongs to index 0.
		EXPECT_EQ(MonitorFromWindow(bars[i], MONITOR_DEFAULTTOPRIMARY), shell.monitor_handles()[i]);
	}
}

TEST(StandInShell, CountsThemeChangesPerTaskbar)
{
	TestShell shell;
	EXPECT_EQ(shell.theme_changes(shell.main_taskbar()), 0);
	// SendMessageW returns after the taskbar has handled the message, so the count can be read
	// without pumping.
	SendMessageW(shell.main_taskbar(), WM_THEMECHANGED, 0, 0);
	SendMessageW(shell.main_taskbar(), WM_THEMECHANGED, 0, 0);
	EXPECT_EQ(shell.theme_changes(shell.main_taskbar()), 2);
	// A window that is not one of the shell's taskbars gives -1, which differs from a taskbar that
	// counted 0 changes.
	EXPECT_EQ(shell.theme_changes(GetDesktopWindow()), -1);
	shell.reset_counts();
	EXPECT_EQ(shell.theme_changes(shell.main_taskbar()), 0);
}

TEST(StandInShell, RecordsTheNotifyIconCalls)
{
	TestShell shell;
	const HWND owner =
	    CreateWindowExW(0, L"STATIC", L"owner", WS_POPUP, 0, 0, 1, 1, nullptr, nullptr, nullptr, nullptr);
	NOTIFYICONDATAW data = {};
	data.cbSize = sizeof(data);
	data.hWnd = owner;
	data.uID = 7;
	data.uFlags = NIF_MESSAGE | NIF_TIP | NIF_ICON;
	data.uCallbackMessage = WM_APP + 3;
	data.hIcon = LoadIconW(nullptr, IDI_APPLICATION);
	wcscpy(data.szTip, L"Mistpane");
	// Shell_NotifyIconW passes the call to the main taskbar as WM_COPYDATA. The taskbar records it
	// and answers TRUE, which becomes the result here.
	ASSERT_TRUE(Shell_NotifyIconW(NIM_ADD, &data));
	ASSERT_TRUE(Shell_NotifyIconW(NIM_DELETE, &data));

	const auto records = shell.tray_records();
	ASSERT_EQ(records.size(), 2u);
	EXPECT_EQ(records[0].message, static_cast<uint32_t>(NIM_ADD));
	EXPECT_EQ(records[0].window, reinterpret_cast<uintptr_t>(owner));
	EXPECT_EQ(records[0].id, 7u);
	EXPECT_EQ(records[0].callback_message, static_cast<uint32_t>(WM_APP + 3));
	EXPECT_EQ(std::wstring(records[0].tip), L"Mistpane");
	EXPECT_EQ(records[1].message, static_cast<uint32_t>(NIM_DELETE));
	DestroyWindow(owner);
}

TEST(StandInShell, RaisesTheEventsWineDoesNot)
{
	TestShell shell;
	events.clear();
	// The range includes both ends: the peek events 0x21 and 0x22, then the object events up to
	// the name change, with destroy among them. Flags of 0 mean out of context, so events wait
	// until this thread pumps.
	const HWINEVENTHOOK hook = SetWinEventHook(0x21, EVENT_OBJECT_NAMECHANGE, nullptr, Record, 0, 0, 0);
	ASSERT_NE(hook, nullptr);

	const HWND window = shell.open_window({.title = L"before"});
	shell.rename_window(window, L"quiet", false);
	shell.rename_window(window, L"after", true);
	shell.peek_start();
	shell.peek_end();
	EXPECT_TRUE(shell.close_window(window));
	// The shell takes the handle off its list of opened windows before destroying it, so the
	// second request finds nothing to close.
	EXPECT_FALSE(shell.close_window(window)) << "only windows the shell opened and still has";

	// Destroy is the last event raised and out-of-context events arrive in order, so once it is
	// here the checks below need no waiting of their own.
	EXPECT_TRUE(PumpUntil([&] { return Seen(EVENT_OBJECT_DESTROY, window); }));
	EXPECT_TRUE(Seen(EVENT_OBJECT_NAMECHANGE, window));
	EXPECT_TRUE(Seen(0x21, shell.main_taskbar()));
	EXPECT_TRUE(Seen(0x22, shell.main_taskbar()));
	int renames = 0;
	for (const auto &e : events) {
		// The comparison adds 0 or 1. The quiet rename adds nothing and the second one adds 1,
		// hence the total of 1.
		renames += e.event == EVENT_OBJECT_NAMECHANGE && e.window == window;
	}
	EXPECT_EQ(renames, 1) << "a rename without notify raises nothing";
	UnhookWinEvent(hook);
}

TEST(StandInShell, RaisesWhatWindowsRaisesAsItsWindowsChange)
{
	TestShell shell;
	const HWINEVENTHOOK hook =
	    SetWinEventHook(EVENT_SYSTEM_FOREGROUND, EVENT_OBJECT_UNCLOAKED, nullptr, Record, 0, 0, 0);
	ASSERT_NE(hook, nullptr);
	const HWND window = shell.open_window({.show = SW_SHOWNOACTIVATE});
	const RECT m = shell.monitors()[0];

	// One change to the window and the event that must follow it; the name labels a failure.
	struct Step {
		const char *name;
		std::function<void()> act;
		DWORD event;
	};
	// The order matters, as each step starts from the state the one before left. For example, the
	// shell raises the minimise end event only if it saw the window minimised before.
	const Step steps[] = {
	    {"maximised", [&] { shell.show_window(window, SW_SHOWMAXIMIZED); }, EVENT_OBJECT_LOCATIONCHANGE},
	    {"restored", [&] { shell.show_window(window, SW_RESTORE); }, EVENT_OBJECT_LOCATIONCHANGE},
	    {"moved",
	     [&] {
		     // The zero size is ignored because of SWP_NOSIZE. The move alone is enough for the
		     // shell to raise a location change.
		     SetWindowPos(window, nullptr, m.left + 5, m.top + 5, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
	     },
	     EVENT_OBJECT_LOCATIONCHANGE},
	    {"minimised", [&] { shell.show_window(window, SW_SHOWMINNOACTIVE); }, EVENT_SYSTEM_MINIMIZESTART},
	    {"back from minimised", [&] { shell.show_window(window, SW_SHOWNOACTIVATE); }, EVENT_SYSTEM_MINIMIZEEND},
	    {"hidden", [&] { shell.show_window(window, SW_HIDE); }, EVENT_OBJECT_HIDE},
	    {"shown", [&] { shell.show_window(window, SW_SHOWNOACTIVATE); }, EVENT_OBJECT_SHOW},
	    {"to another virtual desktop", [&] { shell.set_desktop_state(window, 1); }, EVENT_OBJECT_CLOAKED},
	    {"back", [&] { shell.set_desktop_state(window, 0); }, EVENT_OBJECT_UNCLOAKED},
	    {"in front", [&] { shell.set_foreground(window); }, EVENT_SYSTEM_FOREGROUND},
	};
	for (const Step &step : steps) {
		SCOPED_TRACE(step.name);
		// The first three steps wait for the same event, so one left in the list would satisfy the
		// next step at once.
		events.clear();
		step.act();
		EXPECT_TRUE(PumpUntil([&] { return Seen(step.event, window); }));
	}
	UnhookWinEvent(hook);
}

UINT taskbar_created_seen = 0;
// A registered message has the same number in every process of the session, so this matches the
// one the shell broadcasts.
LRESULT CALLBACK Listener(HWND window, UINT message, WPARAM wparam, LPARAM lparam)
{
	static const UINT taskbar_created = RegisterWindowMessageW(L"TaskbarCreated");
	if (message == taskbar_created) {
		++taskbar_created_seen;
		return 0;
	}
	return DefWindowProcW(window, message, wparam, lparam);
}

TEST(StandInShell, RestartMakesNewTaskbarsAndBroadcasts)
{
	TestShell shell;
	WNDCLASSW wc = {};
	wc.lpfnWndProc = Listener;
	wc.lpszClassName = L"ShellTestListener";
	RegisterClassW(&wc);
	// Hidden but top-level: message-only windows miss broadcasts.
	const HWND listener =
	    CreateWindowExW(0, wc.lpszClassName, L"", WS_POPUP, 0, 0, 1, 1, nullptr, nullptr, nullptr, nullptr);
	const HWND old_main = shell.main_taskbar();
	const HWND new_main = shell.restart_taskbars();
	EXPECT_NE(new_main, nullptr);
	EXPECT_NE(new_main, old_main);
	EXPECT_FALSE(IsWindow(old_main));
	EXPECT_EQ(FindWindowExW(nullptr, nullptr, L"Shell_TrayWnd", nullptr), new_main);
	// The shell broadcasts without waiting for receivers, so the message may reach the listener
	// only while this thread pumps.
	EXPECT_TRUE(PumpUntil([] { return taskbar_created_seen > 0; }));

	shell.remove_taskbars();
	EXPECT_TRUE(shell.taskbars().empty());
	EXPECT_FALSE(IsWindow(new_main));
	DestroyWindow(listener);
}

TEST(StandInShell, OpensWindowsAsAskedUnderTheNameItRunsAs)
{
	TestShell shell;
	TestShell search({.image_name = L"SearchUI.exe", .taskbars = false});
	EXPECT_TRUE(search.taskbars().empty());

	const HWND pane = search.open_window({.classname = L"Windows.UI.Core.CoreWindow", .foreground = true});
	EXPECT_EQ(ClassOf(pane), L"Windows.UI.Core.CoreWindow");
	EXPECT_EQ(GetForegroundWindow(), pane);
	DWORD pid = 0;
	GetWindowThreadProcessId(pane, &pid);
	EXPECT_EQ(pid, search.process_id());
	// Limited query access is enough to read the image path.
	const HANDLE process = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, pid);
	wchar_t path[MAX_PATH];
	DWORD size = MAX_PATH;
	ASSERT_TRUE(QueryFullProcessImageNameW(process, 0, path, &size));
	CloseHandle(process);
	// The leading backslash makes the whole file name match, not just its ending.
	EXPECT_TRUE(std::wstring(path).ends_with(L"\\SearchUI.exe")) << path;

	const HWND maximised = shell.open_window({.show = SW_SHOWMAXIMIZED});
	WINDOWPLACEMENT placement = {sizeof(placement)};
	GetWindowPlacement(maximised, &placement);
	EXPECT_EQ(placement.showCmd, static_cast<UINT>(SW_SHOWMAXIMIZED));
	EXPECT_TRUE(IsWindowVisible(maximised));

	// Never shown, yet its placement must read maximised, because that comes from the window's
	// style and not from its visibility.
	const HWND hidden = shell.open_window({.show = SW_HIDE, .style = WS_MAXIMIZE});
	GetWindowPlacement(hidden, &placement);
	EXPECT_FALSE(IsWindowVisible(hidden));
	EXPECT_EQ(placement.showCmd, static_cast<UINT>(SW_SHOWMAXIMIZED));

	const HWND minimised = shell.open_window({.show = SW_SHOWMINNOACTIVE});
	GetWindowPlacement(minimised, &placement);
	// The placement reports the state, not the command that led to it, so SW_SHOWMINNOACTIVE reads
	// back as SW_SHOWMINIMIZED.
	EXPECT_EQ(placement.showCmd, static_cast<UINT>(SW_SHOWMINIMIZED));

	const HWND marked = shell.open_window({.desktop_state = 1});
	EXPECT_EQ(GetPropW(marked, mistshell::kDesktopProperty), reinterpret_cast<HANDLE>(1));
	shell.set_desktop_state(marked, 0);
	// State 0 removes the property instead of storing a zero.
	EXPECT_EQ(GetPropW(marked, mistshell::kDesktopProperty), nullptr);

	// The shell polls for up to about 3 seconds until a foreground window is reported, then
	// returns it.
	EXPECT_EQ(shell.clear_foreground(), GetDesktopWindow());
	EXPECT_EQ(GetForegroundWindow(), GetDesktopWindow());
}

} // namespace
