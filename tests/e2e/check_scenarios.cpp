// "Mistpane.exe --check" against the stand-in shell: the running instance
// steps aside and comes back, and the report says what can be seen here.
#include "scenario.hpp"

#include <algorithm>
#include <string>

#include "menuids.h"
#include "testsupport.hpp"

namespace
{

std::wstring Utf8(const std::string &bytes)
{
	const int size = MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, bytes.data(), int(bytes.size()), nullptr, 0);
	std::wstring text(size_t(std::max(size, 0)), L'\0');
	MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, bytes.data(), int(bytes.size()), text.data(), size);
	return text;
}

// The report's row that starts with this first cell.
std::wstring RowOf(const std::wstring &report, const std::wstring &first_cell)
{
	const size_t at = report.find(L"\n| " + first_cell + L" |");
	return at == std::wstring::npos ? std::wstring() : report.substr(at + 1, report.find(L'\n', at + 1) - at - 1);
}

std::vector<std::wstring> CellsOf(const std::wstring &row)
{
	std::vector<std::wstring> cells;
	if (row.size() < 4) {
		return cells;
	}
	const std::wstring inner = row.substr(2, row.size() - 4);
	for (size_t from = 0;;) {
		const size_t to = inner.find(L" | ", from);
		cells.push_back(inner.substr(from, to == std::wstring::npos ? std::wstring::npos : to - from));
		if (to == std::wstring::npos) {
			return cells;
		}
		from = to + 3;
	}
}

struct Found {
	HWND window = nullptr;
	DWORD pid = 0;
};

// A top-level window whose title holds `part`, of any process.
Found WindowTitledWith(const std::wstring &part)
{
	Found found;
	for (HWND window = GetTopWindow(nullptr); window; window = GetWindow(window, GW_HWNDNEXT)) {
		if (IsWindowVisible(window) && WindowText(window).find(part) != std::wstring::npos) {
			found.window = window;
			GetWindowThreadProcessId(window, &found.pid);
		}
	}
	return found;
}

bool EndProcess(DWORD pid, HWND window_to_close)
{
	const HANDLE process = OpenProcess(SYNCHRONIZE | PROCESS_TERMINATE, FALSE, pid);
	if (!process) {
		return false;
	}
	PostMessageW(window_to_close, WM_CLOSE, 0, 0);
	const bool ended = WaitForSingleObject(process, 10000) == WAIT_OBJECT_0;
	if (!ended) {
		TerminateProcess(process, 1);
	}
	CloseHandle(process);
	return ended;
}

} // namespace

TEST_F(Scenario, TheCheckStepsInSaysWhatItSawHereAndHandsBackToTheRunningInstance)
{
	// As a save writes it: the instance that steps aside saves, and leaves a
	// file that holds its settings as it is.
	std::string mine = DefaultConfigFile();
	mine = "accent=opaque; accent values are: clear (default), fluent (only on build 17063 and up), opaque, normal, "
	       "or blur.\r\ncolor=123456 ; A color in hexadecimal notation.\r\nopacity=255  ; A value in the range 0 to "
	       "255.\r\n" +
	       mine.substr(mine.find("\r\n\r\n") + 2);
	Provision(mine);
	Mistpane &first = Start();
	const HWND taskbar = shell->main_taskbar();
	ASSERT_TRUE(first.wait_applied(taskbar, kOpaque, 0xFF563412, -1)) << first.output();
	// Another program's window, whose title must not reach the report.
	shell->open_window({.title = L"Letter to Ann (private)", .show = SW_SHOWNOACTIVATE});
	const LONG themes_before = shell->theme_changes(taskbar);

	Mistpane &check = Start(L"--check");
	DWORD code = 1;
	ASSERT_TRUE(first.wait_exit(10000, &code)) << "the running instance did not step aside";
	EXPECT_EQ(code, 0u);
	EXPECT_EQ(shell->theme_changes(taskbar), themes_before) << "stepping aside restored the looks";

	// Asked to open Start, the user does so: the question goes away at once.
	HWND question = nullptr;
	ASSERT_TRUE(WaitFor([&] { return (question = FindMessageBox(check.pid(), L"Mistpane")) != nullptr; }, 10000));
	EXPECT_EQ(MessageBoxText(question),
	          testsupport::Shown(
	              L"Mistpane 正在检查此电脑。请在十秒内打开开始菜单，看看 Mistpane 能否察觉；不想打开就点“确定”。",
	              L"Mistpane is checking this computer. Please open the Start menu within ten seconds, so Mistpane "
	              L"can see whether it notices; choose OK to skip this."));
	EXPECT_GT(SetStartMenu(check, true), 0u);
	EXPECT_TRUE(WaitFor([&] { return !IsWindow(question); }, 3000)) << "the question outlived the Start menu";
	SetStartMenu(check, false);

	// Its opaque looks went on, one after the other, and came off again.
	EXPECT_TRUE(check.wait_applied(taskbar, kOpaque, 0xFFE020E0, -1, 10000));
	EXPECT_TRUE(check.wait_applied(taskbar, kOpaque, 0xFF40C020, -1, 10000));
	ASSERT_TRUE(check.wait_exit(60000, &code)) << "the check took more than a minute";
	EXPECT_EQ(code, 0u);

	const auto reports = testsupport::FilesIn(folders.logs, L"check-*.md");
	ASSERT_EQ(reports.size(), 1u);
	const std::string bytes = ReadBytes(reports[0]);
	const std::wstring report = Utf8(bytes);
	ASSERT_FALSE(report.empty()) << "not UTF-8";
	std::printf("--- the report:\n%s\n", bytes.c_str());

	// Every part, with what the stand-ins make of it.
	for (const wchar_t *part :
	     {L"# Mistpane check\n", L"\n## This computer\n", L"\n### Monitors\n", L"\n## Taskbars\n",
	      L"\n### Is a look visible?\n", L"\n## Events\n", L"\n## Start, search and Timeline\n", L"\n## Cost\n"}) {
		EXPECT_NE(report.find(part), std::wstring::npos) << Narrow(part);
	}
	// Cell by cell: the column says what the text means.
	struct Row {
		const wchar_t *first_cell;
		size_t column;
		std::vector<std::wstring> holds;
	};
	const Row rows[] = {
	    {L"Windows build", 1, {L"10.0."}},
	    {L"Windows build", 2, {L"RtlGetVersion"}},
	    {L"Package", 1, {L"packaged"}},
	    {L"High contrast", 1, {L"off"}},
	    {L"Session", 1, {L"console"}},
	    // From the root that holds it on (the tests' package lies in the
	    // temporary folder, in the profile).
	    {L"Settings folder", 1, {L"%", L"\\RoamingState\\Mistpane"}},
	    {L"Log folder", 1, {L"%", L"\\TempState"}},
	    {L"1", 1, {L"Shell_TrayWnd"}},
	    {L"1", 5, {L"TrayShowDesktopButtonWClass"}},
	    // Wine raises the create event, the stand-in shell the foreground one;
	    // neither raises the others for a window the shell did not open.
	    {L"shown and brought to the front", 1, {L"EVENT_OBJECT_CREATE", L"EVENT_SYSTEM_FOREGROUND"}},
	    {L"shown and brought to the front", 2, {L"EVENT_OBJECT_SHOW"}},
	    {L"maximised", 2, {L"EVENT_OBJECT_LOCATIONCHANGE"}},
	    {L"renamed", 2, {L"EVENT_OBJECT_NAMECHANGE"}},
	    {L"App visibility (the Start menu)", 1, {L"answered: Start is closed, in "}},
	    {L"Virtual-desktop manager (search, Timeline, windows on other desktops)",
	     1,
	     {L"answered: our window is on the current desktop, in "}},
	};
	for (const auto &row : rows) {
		const std::vector<std::wstring> cells = CellsOf(RowOf(report, row.first_cell));
		ASSERT_GT(cells.size(), row.column) << Narrow(row.first_cell);
		for (const auto &part : row.holds) {
			EXPECT_NE(cells[row.column].find(part), std::wstring::npos)
			    << Narrow(row.first_cell) << ", column " << row.column << ": " << Narrow(cells[row.column]);
		}
	}
	// Wine puts no accent on the screen: none of the three looks is seen.
	const size_t looks = report.find(L"### Is a look visible?");
	ASSERT_NE(looks, std::wstring::npos);
	const std::vector<std::wstring> visibility = CellsOf(RowOf(report.substr(looks), L"1"));
	ASSERT_EQ(visibility.size(), 4u);
	for (size_t look = 1; look < 4; ++look) {
		EXPECT_TRUE(visibility[look].starts_with(L"not seen (")) << Narrow(visibility[look]);
	}
	EXPECT_NE(report.find(L"The Start menu was seen open "), std::wstring::npos);
	EXPECT_NE(RowOf(report, L"Accent calls per second").size(), 0u);
	// Nothing personal: neither the user's name nor another program's title.
	wchar_t user[256];
	DWORD user_length = ARRAYSIZE(user);
	ASSERT_TRUE(GetUserNameW(user, &user_length));
	EXPECT_EQ(report.find(user), std::wstring::npos);
	EXPECT_EQ(report.find(L"Letter to Ann"), std::wstring::npos);

	// Opened for the user, who is not waited for.
	const std::wstring name = reports[0].substr(reports[0].find_last_of(L'\\') + 1);
	Found opened;
	EXPECT_TRUE(WaitFor([&] { return (opened = WindowTitledWith(name.substr(0, name.size() - 3))).window; }, 20000))
	    << "no window shows the report";
	if (opened.window) {
		EndProcess(opened.pid, opened.window);
	}

	// The running instance is back, with its icon and its settings.
	Found back;
	ASSERT_TRUE(WaitFor(
	    [&] {
		    back.window = FindWindowW(L"TrayWindow", L"Mistpane");
		    return back.window && GetWindowThreadProcessId(back.window, &back.pid) && back.pid != check.pid();
	    },
	    20000));
	EXPECT_NE(back.pid, first.pid());
	EXPECT_NE(back.pid, check.pid());
	EXPECT_TRUE(WaitFor(
	    [&] {
		    const auto records = shell->tray_records();
		    return std::any_of(records.begin(), records.end(), [&](const mistshell::TrayRecord &record) {
			    return HWND(uintptr_t(record.window)) == back.window && record.message == NIM_ADD;
		    });
	    },
	    10000))
	    << "no icon";
	EXPECT_EQ(ReadBytes(folders.config()), mine);
	// Its regular look is the one it had: Opaque, as the menu shows it.
	UINT callback = 0;
	for (const auto &record : shell->tray_records()) {
		if (HWND(uintptr_t(record.window)) == back.window && record.message == NIM_ADD) {
			callback = record.callback_message;
		}
	}
	SetCursorPos(GetSystemMetrics(SM_CXSCREEN) / 2, GetSystemMetrics(SM_CYSCREEN) / 2);
	PostMessageW(back.window, callback, 102, WM_RBUTTONUP);
	ASSERT_TRUE(WaitFor([&] { return !OpenMenus(back.pid).empty(); }, 5000)) << "the menu did not open";
	bool opaque_checked = false;
	for (const auto &item : ReadOpenMenu(back.pid)) {
		if (item.id == IDM_REGULAR_OPAQUE) {
			opaque_checked = (item.state & MFS_CHECKED) != 0;
		}
	}
	EXPECT_TRUE(opaque_checked);
	CloseMenu(back.pid);
	EXPECT_TRUE(EndProcess(back.pid, back.window));
	EXPECT_EQ(ReadBytes(folders.config()), mine);
}

// A check starts the program again when it is done: the instance that steps
// aside for it keeps what the user chose in the menu, unsaved, and leaves
// its looks on (no flash of the system look in between). A plain start still
// takes over without a save.
TEST_F(Scenario, AnInstanceSteppingAsideForACheckKeepsItsUnsavedChoicesAndItsLooks)
{
	const std::string mine = "accent=opaque\r\ncolor=123456\r\nopacity=255\r\n";
	struct Case {
		WPARAM why;
		bool saved;
	};
	for (const Case c : {Case{0, false}, Case{1, true}}) {
		Provision(mine);
		Mistpane &run = Start();
		const HWND taskbar = shell->main_taskbar();
		ASSERT_TRUE(run.wait_applied(taskbar, kOpaque, 0xFF563412, -1)) << run.output();
		ChooseFromMenu(run, {0, 4}); // "常规" > "模糊"
		ASSERT_TRUE(run.wait_applied(taskbar, kBlur, 0xFF563412, -1)) << run.output();
		const LONG themes = shell->theme_changes(taskbar);

		PostMessageW(run.tray_window(), RegisterWindowMessageW(L"NewMSPInstance"), c.why, 0);
		DWORD code = 1;
		ASSERT_TRUE(run.wait_exit(10000, &code));
		EXPECT_EQ(code, 0u);
		const std::string file = ReadBytes(folders.config());
		if (c.saved) {
			EXPECT_TRUE(file.starts_with("accent=blur ")) << file.substr(0, 40);
		} else {
			EXPECT_EQ(file, mine) << "wParam " << c.why;
		}
		EXPECT_EQ(shell->theme_changes(taskbar), themes) << "the system look came back, wParam " << c.why;
	}
}

// The menu item starts the check; a start during the check cuts it short: the
// check ends at once with what it has, says so, and leaves the running to
// that start instead of starting the program once more.
TEST_F(Scenario, TheMenuStartsTheCheckAndAStartDuringItCutsItShort)
{
	Provision();
	Mistpane &first = Start();
	const HWND taskbar = shell->main_taskbar();
	ASSERT_TRUE(first.wait_applied(taskbar, kClear, 0, -1)) << first.output();
	ChooseFromMenu(first, {6, -2}); // "高级" > "检查此电脑…"
	DWORD code = 1;
	ASSERT_TRUE(first.wait_exit(10000, &code)) << "the running instance did not step aside";
	EXPECT_EQ(code, 0u);

	// The check asks for the Start menu first.
	HWND question = nullptr;
	ASSERT_TRUE(
	    WaitFor([&] { return (question = FindWindowW(L"#32770", L"Mistpane")) && IsWindowVisible(question); }, 20000));
	DWORD check_pid = 0;
	GetWindowThreadProcessId(question, &check_pid);
	const HANDLE check = OpenProcess(SYNCHRONIZE, FALSE, check_pid);
	ASSERT_NE(check, nullptr);

	Mistpane &later = Start();
	EXPECT_EQ(WaitForSingleObject(check, 10000), WAIT_OBJECT_0) << "the check did not end when cut short";
	CloseHandle(check);
	ASSERT_TRUE(later.wait_applied(taskbar, kClear, 0, later.observer().now_ms())) << later.output();

	const auto reports = testsupport::FilesIn(folders.logs, L"check-*.md");
	ASSERT_EQ(reports.size(), 1u);
	const std::wstring report = Utf8(ReadBytes(reports[0]));
	for (const wchar_t *says :
	     {L"While it ran, the Mistpane that was running stepped aside; it was not started again (see the notes).",
	      L"\nNot asked, or not to the end: the check ended before this step.\n",
	      L"\n- Another start of Mistpane took over during the check, and runs instead.\n",
	      L"\n- Skipped: measuring the cost (another start of Mistpane took over).\n"}) {
		EXPECT_NE(report.find(says), std::wstring::npos) << Narrow(says) << "\nin:\n" << Narrow(report);
	}
	// Nobody else takes over from the start that cut the check short.
	testsupport::PumpFor(std::chrono::milliseconds(1000));
	EXPECT_TRUE(later.observer().running());
	const std::wstring name = reports[0].substr(reports[0].find_last_of(L'\\') + 1);
	Found opened;
	if (WaitFor([&] { return (opened = WindowTitledWith(name.substr(0, name.size() - 3))).window; }, 20000)) {
		EndProcess(opened.pid, opened.window);
	}
}

// On Windows 11's own taskbar the check still runs, where a start would not:
// it names the taskbar XAML-hosted by the program's rule and sees no look on
// it. With no instance running it starts none afterwards; the user may close
// the question about the Start menu instead of opening it.
TEST_F(Scenario, OnWindows11sOwnTaskbarTheCheckSaysSoAndStartsNothingAfterwards)
{
	Provision();
	shell->host_xaml_content();
	Mistpane &check = Start(L"--check");
	HWND question = nullptr;
	ASSERT_TRUE(WaitFor([&] { return (question = FindMessageBox(check.pid(), L"Mistpane")) != nullptr; }, 10000));
	PressButton(question);
	DWORD code = 1;
	ASSERT_TRUE(check.wait_exit(60000, &code)) << "the check took more than a minute";
	EXPECT_EQ(code, 0u);

	const auto reports = testsupport::FilesIn(folders.logs, L"check-*.md");
	ASSERT_EQ(reports.size(), 1u);
	const std::wstring report = Utf8(ReadBytes(reports[0]));
	const std::vector<std::wstring> taskbar = CellsOf(RowOf(report, L"1"));
	ASSERT_EQ(taskbar.size(), 6u) << Narrow(report);
	EXPECT_EQ(taskbar[1], L"Shell_TrayWnd");
	EXPECT_EQ(taskbar[4], L"XAML-hosted");
	const std::vector<std::wstring> visibility =
	    CellsOf(RowOf(report.substr(report.find(L"### Is a look visible?")), L"1"));
	ASSERT_EQ(visibility.size(), 4u);
	for (size_t look = 1; look < 4; ++look) {
		EXPECT_TRUE(visibility[look].starts_with(L"not seen (")) << Narrow(visibility[look]);
	}
	for (const wchar_t *says : {L" No other Mistpane was running.\n",
	                            L"\nNot seen: the question was closed without the Start menu being opened.\n"}) {
		EXPECT_NE(report.find(says), std::wstring::npos) << Narrow(says);
	}
	const std::wstring name = reports[0].substr(reports[0].find_last_of(L'\\') + 1);
	Found opened;
	if (WaitFor([&] { return (opened = WindowTitledWith(name.substr(0, name.size() - 3))).window; }, 20000)) {
		EndProcess(opened.pid, opened.window);
	}
	EXPECT_EQ(FindWindowW(L"TrayWindow", L"Mistpane"), nullptr) << "a start after a check that replaced none";
}
