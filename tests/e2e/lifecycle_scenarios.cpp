// Starting, handing over and ending the program, as a user and Windows do it.
#include "scenario.hpp"

#include <algorithm>
#include <string>

#include "mistpaneprocess.hpp"
#include "shellprotocol.hpp"
#include "testsupport.hpp"

namespace
{

// The value a run of dist's Mistpane.exe writes to the Run key.
std::wstring QuotedDistExe()
{
	wchar_t full[MAX_PATH * 4];
	const DWORD length = GetFullPathNameW((DistFolder() + L"Mistpane.exe").c_str(), ARRAYSIZE(full), full, nullptr);
	return L"\"" + std::wstring(full, length) + L"\"";
}

bool SamePath(const std::wstring &a, const std::wstring &b)
{
	return CompareStringOrdinal(a.c_str(), int(a.size()), b.c_str(), int(b.size()), TRUE) == CSTR_EQUAL;
}

// The stand-in's startup task of this test's package (-1 while never set).
int PackageTaskState()
{
	wchar_t root[MAX_PATH * 4];
	const std::wstring ini =
	    std::wstring(root, GetEnvironmentVariableW(L"MISTPANE_PACKAGE_ROOT", root, ARRAYSIZE(root))) +
	    L"\\StartupTask.ini";
	return int(GetPrivateProfileIntW(L"StartupTask", L"State", -1, ini.c_str()));
}

// The welcome box's text up to the folder, in this run's display language.
std::wstring Welcome()
{
	return testsupport::Shown(
	    L"欢迎使用 "
	    L"Mistpane!\n\n您可以使用任务栏图标来调整任务栏外观。如果您擅长，还可以直接编辑位于以下位置的配置文件: \"",
	    L"Welcome to Mistpane!\n\nRight-click its icon in the notification area to choose how your taskbar looks. If "
	    L"you don't see the icon, select Show hidden icons (^) beside the notification area. You can also edit the "
	    L"settings files by hand, in this folder: \"");
}

TEST_F(Scenario, FirstStartWelcomesAppliesTheRegularLookAndExitRestoresAndSaves)
{
	Mistpane &run = Start();
	HWND box = nullptr;
	ASSERT_TRUE(WaitFor([&] { return (box = FindMessageBox(run.pid(), L"Mistpane")) != nullptr; }, 10000))
	    << "no welcome box";
	EXPECT_EQ(Narrow(MessageBoxText(box)), Narrow(Welcome() + folders.settings + L"\""));
	// The look and the icon come first: the worker runs while the welcome
	// waits for the user.
	const HWND taskbar = shell->main_taskbar();
	ASSERT_TRUE(run.wait_iterations(shell->taskbars(), 30, -1)) << run.output();
	EXPECT_TRUE(IsWindow(box)) << "the welcome went by itself";
	PressButton(box);
	for (const auto &file : {L"config.cfg", L"dynamic-ws-exclude.csv"}) {
		EXPECT_EQ(ReadBytes(folders.settings + L"\\" + file), ReadBytes(DistFolder() + file)) << Narrow(file);
	}
	// The regular look on every iteration: exactly this record, each time.
	for (const auto &call : run.observer().calls()) {
		ASSERT_EQ(call.window, taskbar);
		ASSERT_EQ(call.attribute, 19);
		ASSERT_EQ(call.size, 16u);
		ASSERT_TRUE(call.has_policy);
		ASSERT_EQ(call.state, kClear);
		ASSERT_EQ(call.flags, 2);
		ASSERT_EQ(call.gradient, 0u);
		ASSERT_EQ(call.animation, 0);
	}
	// No maximised window and the dynamic peek of the defaults: transparent.
	EXPECT_TRUE(WaitFor([&] { return PeekTransparent(shell->peek_button()); }, 3000));

	MenuExit(run);
	DWORD code = 1;
	ASSERT_TRUE(run.wait_exit(10000, &code));
	EXPECT_EQ(code, 0u);
	EXPECT_EQ(ReadBytes(folders.config()), DefaultConfigFile());
	EXPECT_TRUE(PeekVisible(shell->peek_button()));
	for (HWND bar : shell->taskbars()) {
		EXPECT_EQ(shell->theme_changes(bar), 1) << "the system look once per taskbar";
	}
}

TEST_F(Scenario, SecondStartTakesOverWithoutSavingOrFlashingTheSystemLook)
{
	// A file the first instance would rewrite if it saved.
	const std::string mine = "accent=opaque\r\ncolor=123456\r\nopacity=255\r\n";
	Provision(mine);
	Mistpane &first = Start();
	const HWND taskbar = shell->main_taskbar();
	ASSERT_TRUE(first.wait_applied(taskbar, kOpaque, 0xFF563412, -1)) << first.output();

	Mistpane &second = Start();
	DWORD code = 1;
	ASSERT_TRUE(first.wait_exit(10000, &code)) << "the first instance did not hand over";
	EXPECT_EQ(code, 0u);
	ASSERT_TRUE(second.wait_applied(taskbar, kOpaque, 0xFF563412, -1)) << second.output();
	EXPECT_EQ(shell->theme_changes(taskbar), 0) << "a flash to the system look";
	EXPECT_EQ(ReadBytes(folders.config()), mine);
	EXPECT_EQ(ProcessWindows(second.pid(), L"TrayWindow", L"Mistpane").size(), 1u);
	EXPECT_TRUE(ProcessWindows(first.pid(), L"TrayWindow", L"Mistpane").empty());
}

// The icons in the tray now: added and not deleted since, one per window.
size_t IconsShown(const TestShell &shell)
{
	std::vector<uint32_t> shown;
	for (const auto &record : shell.tray_records()) {
		const auto at = std::find(shown.begin(), shown.end(), record.window);
		if (record.message == NIM_ADD && at == shown.end()) {
			shown.push_back(record.window);
		} else if (record.message == NIM_DELETE && at != shown.end()) {
			shown.erase(at);
		}
	}
	return shown.size();
}

// Every thread of the process stops, as a debugger or a hung driver call
// stops it; messages sent to it meanwhile time out.
void Suspend(DWORD pid, bool stop)
{
	using Call = LONG(WINAPI *)(HANDLE);
	const HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
	const auto call = reinterpret_cast<Call>(
	    reinterpret_cast<void *>(GetProcAddress(ntdll, stop ? "NtSuspendProcess" : "NtResumeProcess")));
	ASSERT_NE(call, nullptr);
	const HANDLE process = OpenProcess(PROCESS_SUSPEND_RESUME, FALSE, pid);
	ASSERT_NE(process, nullptr);
	EXPECT_EQ(call(process), 0);
	CloseHandle(process);
}

// A start beside an instance that did not answer in time: once that one
// runs again it learns it was replaced and leaves without saving, and the
// next start still replaces the one that is left.
TEST_F(Scenario, AnInstanceThatWasStoppedStepsDownOnceItRunsAgain)
{
	const std::string mine = "accent=opaque\r\ncolor=123456\r\nopacity=255\r\n";
	Provision(mine);
	Mistpane &first = Start();
	const HWND taskbar = shell->main_taskbar();
	ASSERT_TRUE(first.wait_applied(taskbar, kOpaque, 0xFF563412, -1)) << first.output();

	Suspend(first.pid(), true);
	Mistpane &second = Start();
	// It waits for the stopped one for its full limit, then starts beside it.
	ASSERT_TRUE(second.wait_applied(taskbar, kOpaque, 0xFF563412, -1, 20000)) << second.output();
	ASSERT_TRUE(WriteBytes(folders.config(), "accent=blur\r\n"));
	Suspend(first.pid(), false);
	ASSERT_TRUE(first.wait_exit(5000)) << "two instances once the stopped one runs again";
	EXPECT_EQ(ReadBytes(folders.config()), "accent=blur\r\n") << "the stopped one saved on its way out";
	ASSERT_TRUE(WaitFor([&] { return IconsShown(*shell) == 1; }, 3000)) << IconsShown(*shell) << " icons";

	Mistpane &third = Start();
	ASSERT_TRUE(second.wait_exit(10000)) << "the third start ran beside the second";
	ASSERT_NE(third.tray_window(), nullptr);
	EXPECT_EQ(ProcessWindows(third.pid(), L"TrayWindow", L"Mistpane").size(), 1u);
	EXPECT_TRUE(WaitFor([&] { return IconsShown(*shell) == 1; }, 3000)) << IconsShown(*shell) << " icons";
}

// taskkill without /F closes each top-level window of the program: the exit
// saves as a close does, and the windows that are already going by then are
// no failure to log.
TEST_F(Scenario, ATaskkillEndsTheProgramWithASaveAndNoFailureLogged)
{
	Provision("accent=opaque\n");
	Mistpane &run = Start();
	ASSERT_TRUE(run.wait_applied(shell->main_taskbar(), kOpaque, 0, -1)) << run.output();

	std::wstring command = L"taskkill.exe /pid " + std::to_wstring(run.pid());
	STARTUPINFOW startup = {sizeof(startup)};
	PROCESS_INFORMATION process = {};
	ASSERT_TRUE(CreateProcessW(nullptr, command.data(), nullptr, nullptr, FALSE, CREATE_NO_WINDOW, nullptr, nullptr,
	                           &startup, &process));
	CloseHandle(process.hThread);
	WaitForSingleObject(process.hProcess, 10000);
	CloseHandle(process.hProcess);
	DWORD code = 1;
	ASSERT_TRUE(run.wait_exit(10000, &code)) << run.output();
	EXPECT_EQ(code, 0u);
	std::string expected = DefaultConfigFile();
	expected.replace(expected.find("accent=clear "), 13, "accent=opaque");
	EXPECT_EQ(ReadBytes(folders.config()), expected);
	for (const auto &line : LogLines()) {
		EXPECT_EQ(line.find(L"Failed to destroy"), std::wstring::npos) << Narrow(line);
	}
}

// A handover leaves the taskbars as they are, the peek button too: a first
// instance that hid it hands over to one that shows it.
TEST_F(Scenario, ASecondStartShowsThePeekButtonTheFirstLeftHidden)
{
	Provision("peek=hide\n");
	Mistpane &first = Start();
	ASSERT_TRUE(WaitFor([&] { return PeekTransparent(shell->peek_button()); }, 5000)) << first.output();

	ASSERT_TRUE(WriteBytes(folders.config(), "peek=show\n"));
	Mistpane &second = Start();
	ASSERT_TRUE(first.wait_exit(10000));
	ASSERT_TRUE(second.wait_iterations(shell->taskbars(), 30, -1)) << second.output();
	EXPECT_TRUE(WaitFor([&] { return PeekVisible(shell->peek_button()); }, 3000)) << "still hidden";
}

TEST_F(Scenario, ExitWithoutSavingRestoresTheTaskbarsAndLeavesTheFile)
{
	const std::string mine = "; my own notes\nAccent = Blur\n";
	Provision(mine);
	Mistpane &run = Start();
	ASSERT_TRUE(run.wait_applied(shell->main_taskbar(), kBlur, 0, -1)) << run.output();

	MenuExitNoSave(run);
	DWORD code = 1;
	ASSERT_TRUE(run.wait_exit(10000, &code));
	EXPECT_EQ(code, 0u);
	EXPECT_EQ(ReadBytes(folders.config()), mine);
	EXPECT_TRUE(PeekVisible(shell->peek_button()));
	for (HWND bar : shell->taskbars()) {
		EXPECT_EQ(shell->theme_changes(bar), 1);
	}
}

// Mistpane crashes: a thread started in it from outside runs at an address
// where nothing is. Every taskbar gets its normal look back and the peek
// button its normal state, a dump lands beside the logs (the newest five
// stay), one line says so, the process ends with the exception's code, the
// settings file is left as it was, and the next start says that the previous
// run crashed and where its dump is.
TEST_F(Scenario, ACrashRestoresTheLooksWritesADumpAndTheNextStartSaysSo)
{
	Provision("accent=opaque\ncolor=ff0000\nopacity=255\npeek=hide\n");
	const std::string settings = ReadBytes(folders.config());
	// Dumps of older crashes, named as the program names them.
	CreateDirectoryW(folders.logs.c_str(), nullptr);
	for (int i = 0; i < 6; ++i) {
		ASSERT_TRUE(WriteBytes(folders.logs + L"\\crash-20000101-00000" + std::to_wstring(i) + L"-1.dmp", "MDMP"));
	}
	{
		// Not under the observer: a program being debugged hands its unhandled
		// exceptions to the debugger, never to its own filter.
		MistpaneProcess crashing(L"");
		ASSERT_NE(crashing.WaitForTrayWindow(), nullptr);
		ASSERT_TRUE(WaitFor([&] { return PeekTransparent(shell->peek_button()); }, 10000)) << "the look never came";
		ASSERT_NO_FATAL_FAILURE(CrashFromOutside(crashing.process()));
		const auto code = crashing.Wait(std::chrono::seconds(15));
		ASSERT_TRUE(code.has_value()) << "still running after the crash";
		EXPECT_EQ(*code, static_cast<DWORD>(EXCEPTION_ACCESS_VIOLATION));
	}
	EXPECT_TRUE(PeekVisible(shell->peek_button())) << "the peek button stayed hidden";
	for (HWND bar : shell->taskbars()) {
		EXPECT_EQ(shell->theme_changes(bar), 1) << "the system look once";
	}
	EXPECT_EQ(ReadBytes(folders.config()), settings);

	const std::vector<std::wstring> dumps = Dumps(folders.logs);
	ASSERT_EQ(dumps.size(), 5u) << "the newest five";
	EXPECT_EQ(dumps[0], L"crash-20000101-000002-1.dmp") << "not the oldest ones went";
	const std::wstring dump = dumps.back();
	const std::string bytes = ReadBytes(folders.logs + L"\\" + dump);
	EXPECT_GT(bytes.size(), 4u);
	EXPECT_EQ(bytes.substr(0, 4), "MDMP");
	// Lines that hold both texts.
	const auto logged = [&](const std::wstring &text, const std::wstring &also) {
		size_t n = 0;
		for (const auto &line : LogLines()) {
			n += line.find(text) != std::wstring::npos && line.find(also) != std::wstring::npos;
		}
		return n;
	};
	EXPECT_EQ(logged(L"Mistpane crashed with exception 0xC0000005", dump), 1u);

	Mistpane &next = Start();
	ASSERT_TRUE(next.wait_applied(shell->main_taskbar(), kOpaque, 0xFF0000FF, -1)) << next.output();
	EXPECT_TRUE(WaitFor([&] { return logged(L"The previous run crashed; its dump is", dump) == 1; }, 5000));
	MenuExit(next);
	ASSERT_TRUE(next.wait_exit(10000));
}

// A stack overflow on a thread of the process takes the crash path like any
// fault: the looks back, a dump, the crash line, and the end with its code.
TEST_F(Scenario, AStackOverflowRestoresTheLooksWritesADumpAndEndsWithItsCode)
{
	Provision("accent=opaque\npeek=hide\n");
	{
		MistpaneProcess crashing(L"");
		ASSERT_NE(crashing.WaitForTrayWindow(), nullptr);
		ASSERT_TRUE(WaitFor([&] { return PeekTransparent(shell->peek_button()); }, 10000)) << "the look never came";
		ASSERT_NO_FATAL_FAILURE(OverflowFromOutside(crashing.process()));
		const auto code = crashing.Wait(std::chrono::seconds(20));
		ASSERT_TRUE(code.has_value()) << "still running after the overflow";
		EXPECT_EQ(*code, static_cast<DWORD>(EXCEPTION_STACK_OVERFLOW));
	}
	EXPECT_TRUE(PeekVisible(shell->peek_button())) << "the peek button stayed hidden";
	size_t lines = 0;
	for (const auto &line : LogLines()) {
		lines += line.find(L"Mistpane crashed with exception 0xC00000FD") != std::wstring::npos &&
		         line.find(L"its dump is \"") != std::wstring::npos;
	}
	EXPECT_EQ(lines, 1u);
	EXPECT_EQ(Dumps(folders.logs).size(), 1u);
}

// Dumps are kept by their times, as logs are, and the dump a crash writes
// is never the one pruned: five older dumps whose names sort after it (a
// clock that ran ahead) leave it in place.
TEST_F(Scenario, ACrashKeepsItsOwnDumpBesideOlderOnesWithLaterNames)
{
	Provision("accent=opaque\npeek=hide\n");
	CreateDirectoryW(folders.logs.c_str(), nullptr);
	for (int i = 0; i < 5; ++i) {
		const std::wstring older = folders.logs + L"\\crash-29991231-23595" + std::to_wstring(i) + L"-1.dmp";
		ASSERT_TRUE(WriteBytes(older, "MDMP"));
		WrittenAgo(older, 60 - i);
	}
	{
		MistpaneProcess crashing(L"");
		ASSERT_NE(crashing.WaitForTrayWindow(), nullptr);
		ASSERT_TRUE(WaitFor([&] { return PeekTransparent(shell->peek_button()); }, 10000)) << "the look never came";
		ASSERT_NO_FATAL_FAILURE(CrashFromOutside(crashing.process()));
		ASSERT_TRUE(crashing.Wait(std::chrono::seconds(15)).has_value()) << "still running after the crash";
	}
	const std::vector<std::wstring> dumps = Dumps(folders.logs);
	ASSERT_EQ(dumps.size(), 5u);
	EXPECT_EQ(std::find(dumps.begin(), dumps.end(), L"crash-29991231-235950-1.dmp"), dumps.end())
	    << "the oldest by time went";
	std::wstring named;
	for (const auto &line : LogLines()) {
		if (const auto at = line.find(L"its dump is \""); at != std::wstring::npos) {
			named = line.substr(at + 13, line.find(L'"', at + 13) - at - 13);
		}
	}
	ASSERT_FALSE(named.empty()) << "no crash line";
	EXPECT_EQ(ReadBytes(named).substr(0, 4), "MDMP") << Narrow(named);
}

// The crash path's sends to a hung Explorer give up: the process still ends
// with the exception's code and its dump long before Explorer answers again.
TEST_F(Scenario, ACrashWhileExplorerHangsEndsAllTheSame)
{
	Provision("accent=opaque\npeek=hide\n");
	MistpaneProcess crashing(L"");
	ASSERT_NE(crashing.WaitForTrayWindow(), nullptr);
	ASSERT_TRUE(WaitFor([&] { return PeekTransparent(shell->peek_button()); }, 10000)) << "the look never came";
	shell->hang(30000);
	ASSERT_NO_FATAL_FAILURE(CrashFromOutside(crashing.process()));
	const auto code = crashing.Wait(std::chrono::seconds(10));
	ASSERT_TRUE(code.has_value()) << "the crash path waits for the hung taskbar";
	EXPECT_EQ(*code, static_cast<DWORD>(EXCEPTION_ACCESS_VIOLATION));
	EXPECT_EQ(Dumps(folders.logs).size(), 1u);
}

TEST_F(Scenario, SessionEndSavesAndKeepsRunningThenCloseEndsIt)
{
	Provision("accent=opaque\n");
	Mistpane &run = Start();
	const HWND tray = run.tray_window();
	ASSERT_NE(tray, nullptr);
	ASSERT_TRUE(run.wait_applied(shell->main_taskbar(), kOpaque, 0, -1)) << run.output();

	// Windows ending the session: the settings are written, nothing ends.
	EXPECT_EQ(SendMessageW(tray, WM_QUERYENDSESSION, 0, 0), TRUE);
	EXPECT_EQ(SendMessageW(tray, WM_ENDSESSION, TRUE, 0), 0);
	std::string expected = DefaultConfigFile();
	expected.replace(expected.find("accent=clear "), 13, "accent=opaque");
	EXPECT_EQ(ReadBytes(folders.config()), expected);
	const double after = run.observer().now_ms();
	EXPECT_TRUE(run.wait_iterations(shell->taskbars(), 5, after)) << "the program stopped after the session end";
	EXPECT_EQ(shell->theme_changes(shell->main_taskbar()), 0);

	// A cancelled restart for an update saves nothing.
	WriteBytes(folders.config(), "accent=blur\n");
	EXPECT_EQ(SendMessageW(tray, WM_ENDSESSION, FALSE, ENDSESSION_CLOSEAPP), 0);
	EXPECT_EQ(ReadBytes(folders.config()), "accent=blur\n");

	PostMessageW(tray, WM_CLOSE, 0, 0);
	DWORD code = 1;
	ASSERT_TRUE(run.wait_exit(10000, &code));
	EXPECT_EQ(code, 0u);
	// What the file says by then is what the exit saves, normalised.
	std::string edited = DefaultConfigFile();
	edited.replace(edited.find("accent=clear "), 13, "accent=blur  ");
	EXPECT_EQ(ReadBytes(folders.config()), edited) << "WM_CLOSE exits like the menu, with a save";
	EXPECT_EQ(shell->theme_changes(shell->main_taskbar()), 1);
}

TEST_F(Scenario, WithoutTheIconTheWindowStillAnswersAHandoverAndClose)
{
	Provision("no-tray=enable\n");
	Mistpane &first = Start();
	ASSERT_NE(first.tray_window(), nullptr);
	ASSERT_TRUE(first.wait_iterations(shell->taskbars(), 3, -1)) << first.output();
	EXPECT_EQ(IconCallback(first), 0u) << "an icon despite no-tray";

	Mistpane &second = Start();
	ASSERT_TRUE(first.wait_exit(10000)) << "no handover without the icon";
	const HWND tray = second.tray_window();
	ASSERT_NE(tray, nullptr);
	ASSERT_TRUE(second.wait_iterations(shell->taskbars(), 3, -1));
	EXPECT_EQ(IconCallback(second), 0u);

	PostMessageW(tray, WM_CLOSE, 0, 0);
	ASSERT_TRUE(second.wait_exit(10000));
	const std::string saved = ReadBytes(folders.config());
	EXPECT_NE(saved.find("\r\nno-tray=enable\r\n"), std::string::npos) << saved;
}

// Explorer does not stop while we exit: events, a restart's "TaskbarCreated"
// and a display change arrive inside the sends of the exit restore and of the
// icon's removal, and are handled right there on the main thread.
TEST_F(Scenario, EventsAndExplorerRestartsDuringTheExitRestoreAndTheIconRemoval)
{
	using mistshell::Moment;
	Provision("accent=opaque\nverbose=enable\n");
	Mistpane &run = Start();
	const HWND taskbar = shell->main_taskbar();
	ASSERT_TRUE(run.wait_applied(taskbar, kOpaque, 0, -1)) << run.output();
	ASSERT_NE(IconCallback(run), 0u);

	const uint32_t everything =
	    mistshell::kRaiseEvents | mistshell::kSendTaskbarCreated | mistshell::kSendDisplayChange;
	shell->arm_moment(Moment::ThemeChange, everything);
	shell->arm_moment(Moment::IconDelete, everything);
	MenuExit(run);
	DWORD code = 1;
	ASSERT_TRUE(run.wait_exit(10000, &code)) << run.output();
	EXPECT_EQ(code, 0u);
	EXPECT_EQ(shell->moments_played(), 2);

	EXPECT_TRUE(PeekVisible(shell->peek_button()));
	EXPECT_EQ(shell->theme_changes(taskbar), 1);
	std::string expected = DefaultConfigFile();
	expected.replace(expected.find("accent=clear "), 13, "accent=opaque");
	expected.replace(expected.find("verbose=disable"), 15, "verbose=enable");
	EXPECT_EQ(ReadBytes(folders.config()), expected);
	// The icon stays removed: a "TaskbarCreated" during its removal must not
	// add it back after the shell was told it is gone.
	const auto records = shell->tray_records();
	ASSERT_FALSE(records.empty());
	EXPECT_EQ(records.back().message, static_cast<uint32_t>(NIM_DELETE));
}

// Explorer is busy, not hung: the exit's theme change takes it longer than the
// send waits. Its thread answers again a moment later, and the icon is still
// taken off: only a thread that does not answer at all is given up on for the
// rest of the exit.
TEST_F(Scenario, ASlowThemeChangeAtTheExitLeavesTheIconRemovalItsOwnAnswer)
{
	Provision("accent=opaque\n");
	Mistpane &run = Start();
	const HWND taskbar = shell->main_taskbar();
	ASSERT_TRUE(run.wait_applied(taskbar, kOpaque, 0, -1)) << run.output();
	ASSERT_NE(IconCallback(run), 0u);

	shell->arm_moment(mistshell::Moment::ThemeChange, mistshell::kTakeLong);
	MenuExit(run);
	DWORD code = 1;
	ASSERT_TRUE(run.wait_exit(10000, &code)) << run.output();
	EXPECT_EQ(code, 0u);
	EXPECT_EQ(shell->moments_played(), 1);
	EXPECT_EQ(shell->theme_changes(taskbar), 1);
	const auto records = shell->tray_records();
	ASSERT_FALSE(records.empty());
	EXPECT_EQ(records.back().message, static_cast<uint32_t>(NIM_DELETE)) << run.output();
}

// Explorer's thread stops answering (the stand-in sleeps with the taskbar on
// screen). The worker's sends give up on it, so the looks keep coming, the
// menu answers, and the exit's restore and the icon's removal cannot hold the
// program up: the exit is done within a second. Each send to the hung thread
// gives up only after 500 ms (the system calls the thread hung after about
// 5 s), and the exit has three of them (the peek button, the taskbar's look,
// the icon's removal): it lets one give up and skips the others, so a second
// give-up would break the bound, while the rest of the exit takes some 50 ms.
TEST_F(Scenario, AHungTaskbarNeitherStopsTheWorkerNorHoldsUpTheMenuOrTheExit)
{
	Provision("dynamic-start-accent=normal\n");
	Mistpane &run = Start();
	const HWND taskbar = shell->main_taskbar();
	ASSERT_TRUE(run.wait_applied(taskbar, kClear, 0, -1)) << run.output();
	ASSERT_NE(IconCallback(run), 0u);
	const HWND front = shell->open_window({.title = L"Front", .foreground = true});
	ASSERT_NE(front, nullptr);
	ASSERT_EQ(SetStartMenu(run, false), 1u) << "the program never asked for the visibility service";

	shell->hang(30000);
	// Start opens: its look is the system's own, a send to the hung taskbar.
	ASSERT_EQ(SetStartMenu(run, true), 1u);
	Sleep(300);
	ASSERT_EQ(SetStartMenu(run, false), 1u);
	// Long before the shell answers again, though each send to it costs the
	// worker a moment until the system calls the taskbar hung.
	EXPECT_TRUE(run.wait_applied(taskbar, kClear, 0, run.observer().now_ms(), 10000))
	    << "the worker waits for the hung taskbar";

	MenuExit(run);
	DWORD code = 1;
	ASSERT_TRUE(run.wait_exit(1000, &code)) << "the exit waits for the hung taskbar";
	EXPECT_EQ(code, 0u);
	EXPECT_NE(ReadBytes(folders.config()).find("dynamic-start-accent=normal"), std::string::npos);
}

// The virtual-desktop manager hangs in a call (Explorer hangs behind it) while
// the worker asks it about a maximised window: the worker waits there, holding
// the engine, for far longer than the test. The main thread never waits for
// it: a display change and an Explorer restart are taken at once, the menu
// answers, and the exit is done within a second, with the settings saved and
// the taskbar given the system look.
TEST_F(Scenario, AHungVirtualDesktopManagerHoldsUpNeitherTheMenuNorTheExit)
{
	Provision("accent=opaque\ncolor=ff0000\nopacity=255\n");
	Mistpane &run = Start();
	const HWND taskbar = shell->main_taskbar();
	const HWND tray = run.tray_window();
	ASSERT_TRUE(run.wait_applied(taskbar, kOpaque, 0xFF0000FF, -1)) << run.output();
	const HWND big = shell->open_window({.title = L"Big", .show = SW_SHOWMAXIMIZED});
	ASSERT_TRUE(run.wait_applied(taskbar, kBlur, 0xAA000000, -1)) << run.output();

	shell->hang_desktop_manager(big, 60000);
	ASSERT_TRUE(WaitFor([&] { return GetPropW(big, mistshell::kDesktopHangProperty) == nullptr; }, 5000))
	    << "the program never asked about the window again";
	const double hung = run.observer().now_ms();
	DWORD_PTR answer = 0;
	EXPECT_TRUE(SendMessageTimeoutW(tray, WM_DISPLAYCHANGE, 32, MAKELPARAM(1280, 800), SMTO_NORMAL, 1000, &answer))
	    << "the display change waits for the worker";
	EXPECT_TRUE(SendMessageTimeoutW(tray, RegisterWindowMessageW(L"TaskbarCreated"), 0, 0, SMTO_NORMAL, 1000, &answer))
	    << "the Explorer restart waits for the worker";

	MenuExit(run);
	DWORD code = 1;
	ASSERT_TRUE(run.wait_exit(1000, &code)) << "the exit waits for the worker";
	EXPECT_EQ(code, 0u);
	EXPECT_TRUE(run.calls_for(taskbar, hung).empty()) << "the worker was not in the call";
	EXPECT_EQ(shell->theme_changes(taskbar), 1);
	EXPECT_NE(ReadBytes(folders.config()).find("accent=opaque"), std::string::npos);
	shell->close_window(big);
}

// Without a package: the user's own folders, and otherwise the same program.
TEST_F(UnpackagedScenario, FirstStartWelcomesWithTheAppDataFolderAndSavesThereAsThePackageDoes)
{
	Mistpane &first = Start();
	HWND box = nullptr;
	ASSERT_TRUE(WaitFor([&] { return (box = FindMessageBox(first.pid(), L"Mistpane")) != nullptr; }, 10000))
	    << "no welcome box\n"
	    << first.output();
	EXPECT_EQ(Narrow(MessageBoxText(box)), Narrow(Welcome() + UnpackagedFolders().settings + L"\""));
	PressButton(box);
	ASSERT_TRUE(first.wait_iterations(shell->taskbars(), 5, -1)) << first.output();
	for (const auto &file : {L"config.cfg", L"dynamic-ws-exclude.csv"}) {
		EXPECT_EQ(ReadBytes(folders.settings + L"\\" + file), ReadBytes(DistFolder() + file)) << Narrow(file);
	}
	MenuExit(first);
	DWORD code = 1;
	ASSERT_TRUE(first.wait_exit(10000, &code));
	EXPECT_EQ(code, 0u);
	EXPECT_EQ(ReadBytes(folders.config()), DefaultConfigFile());

	// The next start finds its folder: no box, straight to work.
	Mistpane &second = Start();
	ASSERT_TRUE(second.wait_iterations(shell->taskbars(), 5, -1)) << second.output();
	EXPECT_EQ(FindMessageBox(second.pid(), L"Mistpane"), nullptr);
	MenuExit(second);
	ASSERT_TRUE(second.wait_exit(10000));
	EXPECT_EQ(ReadBytes(folders.config()), DefaultConfigFile());

	// Nothing went to the package's folders.
	wchar_t root[MAX_PATH * 4];
	const std::wstring package(root, GetEnvironmentVariableW(L"MISTPANE_PACKAGE_ROOT", root, ARRAYSIZE(root)));
	EXPECT_FALSE(Exists(package + L"\\RoamingState\\Mistpane"));
	EXPECT_TRUE(FilesIn(package + L"\\TempState").empty());
}

TEST_F(UnpackagedScenario, StartAtSignInWritesTheRunValueAndRemovesIt)
{
	Provision();
	Mistpane &run = Start();
	ASSERT_TRUE(run.wait_iterations(shell->taskbars(), 3, -1)) << run.output();

	ToggleStartAtSignIn(run);
	ASSERT_TRUE(WaitFor([] { return RunValue().has_value(); }, 5000)) << "no Run value";
	EXPECT_TRUE(SamePath(*RunValue(), QuotedDistExe())) << Narrow(*RunValue());

	ToggleStartAtSignIn(run);
	EXPECT_TRUE(WaitFor([] { return !RunValue().has_value(); }, 5000)) << "the Run value stayed";
	EXPECT_EQ(PackageTaskState(), -1) << "a run without a package asked the package's task";

	MenuExit(run);
	ASSERT_TRUE(run.wait_exit(10000));
}

// In the package nothing of a run from a zip is read or written: its settings
// would show on the taskbar, and its Run value would be what the toggle
// removes.
TEST_F(Scenario, APackagedRunLeavesTheUnpackagedSettingsAndTheRunValueAlone)
{
	const ProgramFolders theirs = UnpackagedFolders();
	ASSERT_TRUE(RemoveTree(theirs.settings));
	for (const auto &file : FilesIn(theirs.logs)) {
		DeleteFileW(file.c_str());
	}
	const std::string their_config = "accent=opaque\r\ncolor=123456\r\nopacity=255\r\n";
	ASSERT_TRUE(WriteBytes(theirs.config(), their_config));
	const std::wstring their_run = QuotedDistExe();
	ASSERT_EQ(RegSetKeyValueW(HKEY_CURRENT_USER, L"Software\\Microsoft\\Windows\\CurrentVersion\\Run", L"Mistpane",
	                          REG_SZ, their_run.c_str(), DWORD((their_run.size() + 1) * sizeof(wchar_t))),
	          ERROR_SUCCESS);

	Provision("accent=blur\n");
	Mistpane &run = Start();
	const HWND taskbar = shell->main_taskbar();
	ASSERT_TRUE(run.wait_applied(taskbar, kBlur, 0, -1)) << run.output();
	ToggleStartAtSignIn(run);
	EXPECT_TRUE(WaitFor([] { return PackageTaskState() == 2; }, 5000)) << "the package's task was not enabled";
	MenuExit(run);
	ASSERT_TRUE(run.wait_exit(10000));

	for (const auto &call : run.calls_for(taskbar)) {
		ASSERT_NE(call.state, kOpaque) << "the taskbar showed the other folder's settings";
	}
	EXPECT_EQ(ReadBytes(theirs.config()), their_config);
	EXPECT_EQ(FilesIn(theirs.settings).size(), 1u);
	EXPECT_TRUE(FilesIn(theirs.logs).empty());
	EXPECT_EQ(RunValue(), their_run);

	DeleteRunValue();
	RemoveTree(theirs.settings);
}

} // namespace
