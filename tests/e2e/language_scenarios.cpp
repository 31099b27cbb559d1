// The program in the user's display language, read from the screen: the
// welcome box, the menu the tray icon opens, a warning box. The suite runs
// these scenarios with a Chinese display language and once more with an
// English one (CMakeLists.txt); the log stays as it always was in both.
#include "scenario.hpp"

#include <algorithm>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "pickercontrols.hpp"
#include "testsupport.hpp"

namespace
{

using testsupport::Shown;

// The menu as the tray icon opens it with the stock settings, in display
// order ("" for separators): the Chinese texts and the English ones.
const std::vector<std::pair<std::wstring, std::wstring>> kMenu = {
    {L"常规", L"Regular"},
    {L"主题色", L"Taskbar color…"},
    {L"", L""},
    {L"正常", L"Normal"},
    {L"透明", L"Clear"},
    {L"不透明", L"Opaque"},
    {L"模糊", L"Blur"},
    {L"亚克力", L"Acrylic"},
    {L"窗口最大化", L"When a window is maximized"},
    {L"启用", L"Enabled"},
    {L"预览时正常", L"Normal while peeking at the desktop"},
    {L"主题色", L"Taskbar color…"},
    {L"", L""},
    {L"正常", L"Normal"},
    {L"透明", L"Clear"},
    {L"不透明", L"Opaque"},
    {L"模糊", L"Blur"},
    {L"亚克力", L"Acrylic"},
    {L"打开开始菜单", L"When Start is open"},
    {L"启用", L"Enabled"},
    {L"主题色", L"Taskbar color…"},
    {L"", L""},
    {L"正常", L"Normal"},
    {L"透明", L"Clear"},
    {L"不透明", L"Opaque"},
    {L"模糊", L"Blur"},
    {L"亚克力", L"Acrylic"},
    {L"打开小娜/搜索", L"When search is open"},
    {L"启用", L"Enabled"},
    {L"主题色", L"Taskbar color…"},
    {L"", L""},
    {L"正常", L"Normal"},
    {L"透明", L"Clear"},
    {L"不透明", L"Opaque"},
    {L"模糊", L"Blur"},
    {L"亚克力", L"Acrylic"},
    {L"打开时间轴", L"When Timeline is open"},
    {L"启用", L"Enabled"},
    {L"主题色", L"Taskbar color…"},
    {L"", L""},
    {L"正常", L"Normal"},
    {L"透明", L"Clear"},
    {L"不透明", L"Opaque"},
    {L"模糊", L"Blur"},
    {L"亚克力", L"Acrylic"},
    {L"", L""},
    {L"显示桌面预览", L"Show desktop button"},
    {L"总是", L"Always"},
    {L"动态", L"Dynamic"},
    {L"从不", L"Never"},
    {L"", L""},
    {L"仅考虑主显示器", L"Main display only"},
    {L"高级", L"Advanced"},
    {L"打开日志文件", L"Open log file…"},
    {L"详细日志", L"Verbose log"},
    {L"", L""},
    {L"保存设置", L"Save settings"},
    {L"载入设置", L"Load settings"},
    {L"编辑设置", L"Edit settings…"},
    {L"还原默认设置", L"Restore default settings"},
    {L"", L""},
    {L"加载黑名单", L"Load exclusion list"},
    {L"编辑黑名单", L"Edit exclusion list…"},
    {L"重置黑名单", L"Reset exclusion list"},
    {L"", L""},
    {L"刷新任务栏句柄", L"Find taskbars again"},
    {L"清除黑名单缓存", L"Clear exclusion cache"},
    {L"检查此电脑…", L"Check this computer…"},
    {L"不保存退出", L"Exit without saving"},
    {L"开机启动", L"Open at sign-in"},
    {L"技巧和窍门", L"Tips and tricks"},
    {L"退出", L"Exit"},
};

class Language : public Scenario
{
};

TEST_F(Language, TheWelcomeAndTheTrayMenuReadInTheDisplayLanguage)
{
	SCOPED_TRACE(testsupport::ChineseDisplay() ? "Chinese display" : "English display");
	Mistpane &run = Start();
	HWND box = nullptr;
	ASSERT_TRUE(WaitFor([&] { return (box = FindMessageBox(run.pid(), L"Mistpane")) != nullptr; }, 10000))
	    << "no welcome box";
	EXPECT_EQ(
	    Narrow(MessageBoxText(box)),
	    Narrow(Shown(L"欢迎使用 Mistpane!\n\n"
	                 L"您可以使用任务栏图标来调整任务栏外观。如果您擅长，还可以直接编辑位于以下位置的配置文件: \"",
	                 L"Welcome to Mistpane!\n\nRight-click its icon in the notification area to choose how your "
	                 L"taskbar looks. If you don't see the icon, select Show hidden icons (^) beside the notification "
	                 L"area. You can also edit the settings files by hand, in this folder: \"") +
	           folders.settings + L"\""));
	PressButton(box);
	ASSERT_TRUE(run.wait_iterations(shell->taskbars(), 3, -1)) << run.output();
	// The log item names the log once it has a first line (under Wine, the
	// first look's cloaking query, which Wine does not implement): the start
	// no longer waits for the welcome, so that line can come after the box.
	ASSERT_TRUE(WaitFor([&] { return !testsupport::FilesIn(folders.logs, L"*.log").empty(); }, 5000)) << run.output();

	OpenMenu(run);
	ASSERT_FALSE(HasFatalFailure());
	// The start-at-sign-in item reads "querying" until the task answers.
	std::vector<MenuLine> menu;
	ASSERT_TRUE(WaitFor(
	    [&] {
		    menu = ReadOpenMenu(run.pid());
		    return !menu.empty() && menu[menu.size() - 3].text == Shown(L"开机启动", L"Open at sign-in");
	    },
	    5000, 50))
	    << (menu.empty()
	            ? std::string("nothing read")
	            : std::to_string(menu.size()) + " items, the third last " + Narrow(menu[menu.size() - 3].text));
	ASSERT_EQ(menu.size(), kMenu.size());
	for (size_t i = 0; i < menu.size(); ++i) {
		EXPECT_EQ(Narrow(menu[i].text), Narrow(Shown(kMenu[i].first, kMenu[i].second))) << "item " << i;
	}
	ASSERT_TRUE(CloseMenu(run.pid()));
	ASSERT_TRUE(WaitFor([&] { return OpenMenus(run.pid()).empty(); }, 5000));
	MenuExit(run);
	ASSERT_TRUE(run.wait_exit(10000));
}

// The warning box of a change of the startup task that fails speaks the
// user's language; its log line reads as it always has.
TEST_F(Language, AFailedStartAtSignInIsShownInTheDisplayLanguageAndLoggedAsBefore)
{
	Provision();
	wchar_t root[MAX_PATH * 4];
	const std::wstring ini =
	    std::wstring(root, GetEnvironmentVariableW(L"MISTPANE_PACKAGE_ROOT", root, ARRAYSIZE(root))) +
	    L"\\StartupTask.ini";
	ASSERT_TRUE(WritePrivateProfileStringW(L"StartupTask", L"EnableError", L"2147942405", ini.c_str()));
	ASSERT_TRUE(WritePrivateProfileStringW(L"StartupTask", L"State", L"0", ini.c_str()));
	Mistpane &run = Start();
	ASSERT_TRUE(run.wait_iterations(shell->taskbars(), 3, -1)) << run.output();

	ToggleStartAtSignIn(run);
	HWND box = nullptr;
	ASSERT_TRUE(WaitFor([&] { return (box = FindMessageBox(run.pid(), L"Mistpane - Error")) != nullptr; }, 10000))
	    << "no warning box";
	const std::wstring text = MessageBoxText(box);
	EXPECT_TRUE(text.starts_with(Shown(L"Changing startup task state failed!\n\nException from HRESULT: ",
	                                   L"Could not change Open at sign-in.\n\nException from HRESULT: ")))
	    << Narrow(text);
	PressButton(box);
	WritePrivateProfileStringW(L"StartupTask", L"EnableError", nullptr, ini.c_str());

	MenuExit(run);
	ASSERT_TRUE(run.wait_exit(10000));
	size_t logged = 0;
	for (const auto &line : LogLines()) {
		logged += line.find(L"Changing startup task state failed! Exception from HRESULT: ") != std::wstring::npos;
	}
	EXPECT_EQ(logged, 1u);
}

// Adds "[class: title]" of each visible window of process `first` to `second`.
BOOL CALLBACK AddVisibleWindow(HWND window, LPARAM found)
{
	auto &[pid, text] = *reinterpret_cast<std::pair<DWORD, std::string> *>(found);
	DWORD owner = 0;
	GetWindowThreadProcessId(window, &owner);
	if (owner == pid && IsWindowVisible(window)) {
		text += "[" + Narrow(ClassName(window)) + ": " + Narrow(WindowText(window)) + "]";
	}
	return TRUE;
}

// A report shown in a box: the box speaks the user's language, the log line
// carries the Chinese text it always had, whatever the language.
TEST_F(Language, AnUnusableSettingsFileIsShownInTheDisplayLanguageAndLoggedAsBefore)
{
	// Bytes no editor writes as text: the start of a program.
	Provision(std::string("MZ\x90\x00\x03\x00\x00\x00"
	                      "accent=blur\r\n"
	                      "\x00\xFF\x00",
	                      24));
	Mistpane &run = Start();
	HWND box = nullptr;
	ASSERT_TRUE(WaitFor([&] { return (box = FindMessageBox(run.pid(), L"Mistpane - Error")) != nullptr; }, 10000))
	    << "no box";
	const std::wstring text = MessageBoxText(box);
	EXPECT_EQ(text, Shown(L"设置文件 " + folders.config() +
	                          L" 无法使用（不是文本），本次以默认设置运行，更改将保存到它旁边的 config.cfg.new：请打开"
	                          L"该文件修正它，或选择“还原默认设置”。",
	                      L"The settings file " + folders.config() +
	                          L" cannot be used (it is not text), so Mistpane runs on the default settings and saves "
	                          L"your changes next to it, in config.cfg.new: open the file and fix it, or choose "
	                          L"Restore default settings."))
	    << Narrow(text);
	PressButton(box);
	// As the other scenarios do, use the menu once the program has applied
	// its first looks.
	ASSERT_TRUE(run.wait_iterations(shell->taskbars(), 3, -1)) << run.output();
	MenuExitNoSave(run);
	if (!run.wait_exit(10000)) {
		std::pair<DWORD, std::string> open = {run.pid(), {}};
		EnumWindows(AddVisibleWindow, reinterpret_cast<LPARAM>(&open));
		std::string log;
		for (const auto &line : LogLines()) {
			log += Narrow(line) + "\n";
		}
		FAIL() << "still running; visible windows " << open.second << "\nlog:\n" << log;
	}
	size_t logged = 0;
	for (const auto &line : LogLines()) {
		logged += line.find(L"设置文件不是文本，未读取：" + folders.config() + L"\n其中的设置未被采用。") !=
		          std::wstring::npos;
	}
	EXPECT_EQ(logged, 1u);
}

// On Windows 11's own taskbar no look would ever show: one box says so in
// the user's language and the program ends, applying nothing and writing no
// settings. Start at sign-in, when on, is turned off with it, so the box does
// not greet the user at every sign-in.
TEST_F(Language, OnWindows11sOwnTaskbarOneBoxSaysSoAndTheProgramEnds)
{
	const std::wstring refusal =
	    Shown(L"Mistpane 无法更改 Windows 11 任务栏的外观：它由 XAML 内容绘制，遮住了设置在任务栏窗口上的任何外观。"
	          L"Mistpane 适用于 Windows 10，以及 Windows 11 上的经典任务栏。\n\n程序将退出。",
	          L"Mistpane cannot change the look of the Windows 11 taskbar: it is drawn by XAML content that covers any "
	          L"look set on the taskbar window. Mistpane works on Windows 10, and with the classic taskbar on Windows "
	          L"11.\n\nMistpane will exit.");
	const std::wstring off = Shown(L"已关闭开机启动，此消息不会在每次登录时出现。",
	                               L"Open at sign-in has been turned off, so this message does not come back at every "
	                               L"sign-in.");
	wchar_t root[MAX_PATH * 4];
	const std::wstring ini =
	    std::wstring(root, GetEnvironmentVariableW(L"MISTPANE_PACKAGE_ROOT", root, ARRAYSIZE(root))) +
	    L"\\StartupTask.ini";
	const std::string mine = "accent=opaque\r\n";
	Provision(mine);
	shell->host_xaml_content();

	struct Case {
		const char *name;
		const wchar_t *task_state; // the startup task before the start
		std::wstring text;
	};
	const Case cases[] = {
	    {"start at sign-in on", L"2", refusal + L"\n\n" + off},
	    {"start at sign-in off", L"0", refusal},
	};
	for (const Case &c : cases) {
		SCOPED_TRACE(c.name);
		ASSERT_TRUE(WritePrivateProfileStringW(L"StartupTask", L"State", c.task_state, ini.c_str()));
		const size_t logged_before = LogLines().size();
		Mistpane &run = Start();
		HWND box = nullptr;
		ASSERT_TRUE(WaitFor([&] { return (box = FindMessageBox(run.pid(), L"Mistpane")) != nullptr; }, 10000))
		    << "no box\n"
		    << run.output();
		EXPECT_EQ(Narrow(MessageBoxText(box)), Narrow(c.text));
		EXPECT_EQ(GetPrivateProfileIntW(L"StartupTask", L"State", -1, ini.c_str()), 0u)
		    << "start at sign-in was left on";
		EXPECT_EQ(FindWindowW(L"TrayWindow", L"Mistpane"), nullptr) << "the tray came up anyway";
		PressButton(box);
		DWORD code = 1;
		ASSERT_TRUE(run.wait_exit(10000, &code)) << "the program did not end";
		EXPECT_EQ(code, 0u);
		EXPECT_EQ(run.observer().call_count(), 0u) << "a look was applied";
		for (const HWND taskbar : shell->taskbars()) {
			EXPECT_EQ(shell->theme_changes(taskbar), 0) << "the system look was asked for";
		}
		EXPECT_EQ(ReadBytes(folders.config()), mine) << "the settings were written";
		const auto lines = LogLines();
		size_t said = 0;
		for (size_t i = logged_before; i < lines.size(); ++i) {
			said += lines[i].find(L"Mistpane 无法更改 Windows 11 任务栏的外观") != std::wstring::npos;
		}
		EXPECT_EQ(said, 1u) << "logged once, in the log's language";
	}
}

// An Explorer that starts again with Windows 11's own taskbar gets the same
// box once, and the program ends as at an exit, saving its settings.
TEST_F(Language, AnExplorerRestartOntoWindows11sOwnTaskbarSaysSoOnceAndEnds)
{
	Provision("accent=opaque\r\n");
	Mistpane &run = Start();
	ASSERT_TRUE(run.wait_iterations(shell->taskbars(), 3, -1)) << run.output();
	shell->host_xaml_content();
	shell->restart_taskbars();
	HWND box = nullptr;
	ASSERT_TRUE(WaitFor([&] { return (box = FindMessageBox(run.pid(), L"Mistpane")) != nullptr; }, 10000))
	    << "no box\n"
	    << run.output();
	EXPECT_TRUE(MessageBoxText(box).starts_with(Shown(L"Mistpane 无法更改 Windows 11 任务栏的外观",
	                                                  L"Mistpane cannot change the look of the Windows 11 taskbar")))
	    << Narrow(MessageBoxText(box));
	PressButton(box);
	DWORD code = 1;
	ASSERT_TRUE(run.wait_exit(10000, &code)) << "the program did not end";
	EXPECT_EQ(code, 0u);
	EXPECT_NE(ReadBytes(folders.config()).find("accent=opaque"), std::string::npos) << "the settings were lost";
}

BOOL CALLBACK AddChildText(HWND child, LPARAM texts)
{
	if (const std::wstring text = WindowText(child); !text.empty()) {
		reinterpret_cast<std::vector<std::wstring> *>(texts)->push_back(text);
	}
	return TRUE;
}

// The colour dialog that the first accent-colour item opens: its labels and
// buttons in the user's language, each label with its accelerator key.
TEST_F(Language, TheColourDialogReadsInTheDisplayLanguage)
{
	Provision();
	Mistpane &run = Start();
	ASSERT_TRUE(run.wait_iterations(shell->taskbars(), 3, -1)) << run.output();
	// The first popup, then its first item: the regular look's colour.
	ChooseFromMenu(run, {0, 0});
	HWND dialog = nullptr;
	ASSERT_TRUE(WaitFor(
	    [&] {
		    const auto found = ProcessWindows(run.pid(), L"MistpaneColourPicker");
		    dialog = found.empty() ? nullptr : found.front();
		    return dialog != nullptr;
	    },
	    10000))
	    << "no colour dialog";
	EXPECT_EQ(WindowText(dialog), L"Color Picker");
	// The first line names the look, as its popup in the menu reads.
	const std::vector<std::wstring> expected =
	    testsupport::ChineseDisplay()
	        ? std::vector<std::wstring>{L"常规",         L"红色(&R)",           L"绿色(&G)",       L"蓝色(&B)",
	                                    L"不透明度(&O)", L"十六进制(&H)",       L"色调(&U)",       L"饱和度(&S)",
	                                    L"亮度(&T)",     L"颜色(&C)",           L"从屏幕取色(&P)", L"主题色(&A)",
	                                    L"基本颜色(&I)", L"最近使用的颜色(&N)", L"确定",           L"取消"}
	        : std::vector<std::wstring>{L"Regular",
	                                    L"&Red",
	                                    L"&Green",
	                                    L"&Blue",
	                                    L"&Opacity",
	                                    L"&Hex",
	                                    L"H&ue",
	                                    L"&Saturation",
	                                    L"Brigh&tness",
	                                    L"&Color",
	                                    L"&Pick from screen",
	                                    L"&Accent color",
	                                    L"Bas&ic colors",
	                                    L"Rece&nt colors",
	                                    L"OK",
	                                    L"Cancel"};
	EXPECT_EQ(WindowText(GetDlgItem(dialog, cpicker::kSubjectId)), expected.front());
	// The dialog makes its controls after its window: wait for all of them.
	std::vector<std::wstring> texts;
	WaitFor(
	    [&] {
		    texts.clear();
		    EnumChildWindows(dialog, AddChildText, reinterpret_cast<LPARAM>(&texts));
		    return std::all_of(expected.begin(), expected.end(), [&](const std::wstring &text) {
			    return std::find(texts.begin(), texts.end(), text) != texts.end();
		    });
	    },
	    5000);
	std::string shown;
	for (const auto &text : texts) {
		shown += "[" + Narrow(text) + "]";
	}
	for (const auto &text : expected) {
		EXPECT_TRUE(std::find(texts.begin(), texts.end(), text) != texts.end()) << Narrow(text) << " among " << shown;
	}
	PostMessageW(dialog, WM_COMMAND, IDCANCEL, 0);
	ASSERT_TRUE(WaitFor([&] { return ProcessWindows(run.pid(), L"MistpaneColourPicker").empty(); }, 5000));
	MenuExit(run);
	ASSERT_TRUE(run.wait_exit(10000));
}

// While the user picks, the taskbar shows the colour; Cancel gives it back
// the colour it had.
TEST_F(Language, TheTaskbarShowsTheColourWhilePickingAndCancelPutsTheOldOneBack)
{
	Provision();
	Mistpane &run = Start();
	const HWND taskbar = shell->main_taskbar();
	// The stock regular look: clear, black at no opacity.
	ASSERT_TRUE(run.wait_applied(taskbar, kClear, 0, -1)) << run.output();
	ChooseFromMenu(run, {0, 0});
	HWND hex = nullptr;
	ASSERT_TRUE(WaitFor(
	    [&] {
		    const auto found = ProcessWindows(run.pid(), L"MistpaneColourPicker");
		    hex = found.empty() ? nullptr : GetDlgItem(found.front(), cpicker::kHexId);
		    return hex != nullptr;
	    },
	    10000))
	    << "no colour dialog";
	const HWND dialog = GetParent(hex);
	const struct {
		const wchar_t *typed;
		uint32_t gradient; // ABGR
	} steps[] = {{L"80336699", 0x80996633}, {L"#102030", 0x80302010}, {L"FF00FF00", 0xFF00FF00}};
	for (const auto &step : steps) {
		const double before = run.observer().now_ms();
		SendMessageW(hex, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(step.typed));
		EXPECT_TRUE(run.wait_applied(taskbar, kClear, step.gradient, before)) << Narrow(step.typed);
	}
	const double before = run.observer().now_ms();
	PostMessageW(dialog, WM_COMMAND, IDCANCEL, 0);
	EXPECT_TRUE(run.wait_applied(taskbar, kClear, 0, before)) << "Cancel put the old colour back";
	ASSERT_TRUE(WaitFor([&] { return ProcessWindows(run.pid(), L"MistpaneColourPicker").empty(); }, 5000));
	MenuExit(run);
	ASSERT_TRUE(run.wait_exit(10000));
}

} // namespace
