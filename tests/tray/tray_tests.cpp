// The program's tray: the window a second instance and Explorer talk to, the
// icon it adds, the menu resource, what the menu shows for given settings,
// and what its items do. Each case makes a tray of its own and takes it down
// again, as a start and an exit of the program would; the cases pass in a
// process of their own and all in one.

#include <gtest/gtest.h>
#include <windows.h>
#include <shellapi.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "app/runtimestate.hpp"
#include "app/blacklistmatch.hpp"
#include "config/blacklist.hpp"
#include "config/configfile.hpp"
#include "config/paths.hpp"
#include "config/config.hpp"
#include "diagnostics/msplog.hpp"
#include "diagnostics/packageidentity.hpp"
#include "platform/win32.hpp"
#include "pickercontrols.hpp"
#include "tray/tray.hpp"
#include "windows/icon.hpp"
#include "settingssnapshot.hpp"
#include "testsupport.hpp"
#include "traytesting.hpp"
#include "menuids.h"

namespace
{
using traytest::ItemState;
using traytest::PickItem;
using traytest::PumpUntilIdle;
using traytest::Snapshot;

class Tray : public ::testing::Test
{
protected:
	// What the tray's exit items and window messages record; outlives it.
	EXITREASON exit_reason = EXITREASON::UserAction;
	TestShell shell;
	Engine engine;               // the map a display change or the refresh item rebuilds
	Paths paths;                 // none: the settings files are not used
	std::optional<::Tray> owner; // after the shell: the icon is removed while it runs
	HWND tray = nullptr;
	UINT callback = 0;
	// The files' objects, made from `paths` by each start and shared with its
	// tray, as the run's owner does: a case's own save is the tray's too.
	std::shared_ptr<ConfigFile> config;
	std::shared_ptr<BlacklistFile> blacklist;

	void Start(bool no_tray = false)
	{
		Config::Change([&](Settings &settings) { settings.NO_TRAY = no_tray; });
		config = std::make_shared<ConfigFile>(paths.config_file);
		blacklist = std::make_shared<BlacklistFile>(paths.exclude_file);
		owner.emplace(GetModuleHandleW(nullptr), paths, config, blacklist, exit_reason);
		tray = FindWindowW(L"TrayWindow", L"Mistpane");
		ASSERT_NE(tray, nullptr);
		const auto added = traytest::TrayCalls(shell, NIM_ADD);
		if (!added.empty()) {
			callback = added.front().callback_message;
		}
	}
};

// What the tray asked to let through from lower integrity, as the filter
// call saw it. Wine answers TRUE and leaves the status at MSGFLTINFO_NONE
// whatever is asked, so only the calls tell.
struct FilterCall {
	HWND window;
	UINT message;
	DWORD action;
	bool operator==(const FilterCall &) const = default;
};
std::vector<FilterCall> filter_calls;

BOOL WINAPI RecordFilter(HWND window, UINT message, DWORD action, PCHANGEFILTERSTRUCT status)
{
	filter_calls.push_back({window, message, action});
	return status && status->cbSize == sizeof(CHANGEFILTERSTRUCT);
}

// Run as administrator, the program still hears a medium-integrity Explorer:
// exactly its "TaskbarCreated" and the icon's callback message get through
// to the tray window, nothing else; without an icon, only the first.
TEST_F(Tray, LetsThroughExactlyExplorersRestartAndTheIconsCallbackFromLowerIntegrity)
{
	for (const bool no_tray : {false, true}) {
		SCOPED_TRACE(no_tray ? "no icon" : "with the icon");
		const auto saved = win32::change_message_filter;
		win32::change_message_filter = RecordFilter;
		filter_calls.clear();
		callback = 0;
		Start(no_tray);
		win32::change_message_filter = saved;
		ASSERT_FALSE(HasFatalFailure());
		std::vector<FilterCall> expected = {{tray, RegisterWindowMessageW(L"TaskbarCreated"), MSGFLT_ALLOW}};
		if (!no_tray) {
			ASSERT_NE(callback, 0u);
			expected.push_back({tray, callback, MSGFLT_ALLOW});
		}
		std::sort(expected.begin(), expected.end(), [](auto &a, auto &b) { return a.message < b.message; });
		std::sort(filter_calls.begin(), filter_calls.end(), [](auto &a, auto &b) { return a.message < b.message; });
		EXPECT_EQ(filter_calls, expected);
		owner.reset();
	}
}

// What the tray window answers, icon or not; the effects are checked beside.
void ExpectWindowAnswers(HWND tray, EXITREASON &exit_reason)
{
	PumpUntilIdle();
	exit_reason = EXITREASON::UserActionNoSave;
	EXPECT_EQ(SendMessageW(tray, RegisterWindowMessageW(L"NewMSPInstance"), 0, 0), 0);
	EXPECT_EQ(exit_reason, EXITREASON::NewInstance);
	EXPECT_TRUE(PumpUntilIdle()) << "a second instance ends this one";

	EXPECT_EQ(SendMessageW(tray, WM_CLOSE, 0, 0), 0);
	EXPECT_EQ(exit_reason, EXITREASON::UserAction);
	EXPECT_TRUE(PumpUntilIdle()) << "closing the window ends the program";
	EXPECT_TRUE(IsWindow(tray)) << "but does not destroy the window";

	struct Case {
		const char *name;
		UINT message;
		WPARAM wParam;
		DWORD lParam;
		LRESULT answer;
	};
	const Case cases[] = {
	    {"display change", WM_DISPLAYCHANGE, 32, MAKELPARAM(1280, 800), 0},
	    {"query log-off", WM_QUERYENDSESSION, 0, static_cast<DWORD>(ENDSESSION_LOGOFF), TRUE},
	    {"query shutdown", WM_QUERYENDSESSION, 0, 0, TRUE},
	    {"query restart for update", WM_QUERYENDSESSION, 0, ENDSESSION_CLOSEAPP, TRUE},
	    {"session ends", WM_ENDSESSION, TRUE, static_cast<DWORD>(ENDSESSION_LOGOFF), 0},
	    {"update restart cancelled", WM_ENDSESSION, FALSE, ENDSESSION_CLOSEAPP, 0},
	};
	for (const auto &test : cases) {
		EXPECT_EQ(SendMessageW(tray, test.message, test.wParam, static_cast<LPARAM>(test.lParam)), test.answer)
		    << test.name;
		EXPECT_FALSE(PumpUntilIdle()) << test.name << " does not end the program";
		EXPECT_EQ(exit_reason, EXITREASON::UserAction) << test.name;
	}
}

TEST_F(Tray, AddsItsIconAtStartAndAgainWhenExplorerRestarts)
{
	Start();
	const auto added = traytest::TrayCalls(shell, NIM_ADD);
	// Must be an ASSERT, as front() on an empty list is undefined.
	ASSERT_EQ(added.size(), 1u);
	const auto &icon = added.front();
	EXPECT_EQ(reinterpret_cast<HWND>(icon.window), tray);
	EXPECT_EQ(icon.id, 102u);
	EXPECT_EQ(icon.flags, static_cast<UINT>(NIF_MESSAGE | NIF_ICON | NIF_TIP));
	// 0x8000 to 0xBFFF is the WM_APP range, which Windows leaves to applications, so the callback
	// cannot collide with a system message.
	EXPECT_GE(icon.callback_message, 0x8000u);
	EXPECT_LE(icon.callback_message, 0xBFFFu);
	EXPECT_STREQ(icon.tip, L"Mistpane");
	const auto records = shell.tray_records();
	// The add comes first and the version call last; the shell needs the icon before its version
	// can be set.
	ASSERT_EQ(records.size(), 2u);
	EXPECT_EQ(records.back().message, static_cast<uint32_t>(NIM_SETVERSION));
	EXPECT_NE(GetClassLongPtrW(tray, GCLP_HICON), 0) << "class icon 101";

	// Explorer restarts and broadcasts "TaskbarCreated"; the tray window is
	// top-level, so it hears it.
	shell.restart_taskbars();
	std::vector<mistshell::TrayRecord> again;
	// The broadcast arrives through the queue, so each round pumps before it looks. TrayCalls
	// returns the first add as well, hence 2; the limit is about five seconds.
	for (int waited = 0; waited < 5000 && again.size() < 2; waited += 10) {
		PumpUntilIdle();
		again = traytest::TrayCalls(shell, NIM_ADD);
		Sleep(10);
	}
	ASSERT_EQ(again.size(), 2u);
	// Window, id and callback message must be unchanged, so that the re-added icon reaches the
	// same handler as before.
	EXPECT_EQ(again[1].window, icon.window);
	EXPECT_EQ(again[1].id, icon.id);
	EXPECT_EQ(again[1].callback_message, icon.callback_message);
	EXPECT_STREQ(again[1].tip, icon.tip);

	// The menu keeps working through the same message.
	EXPECT_NO_THROW(Snapshot(tray, again[1].callback_message));
}

TEST_F(Tray, WindowAnswersItsMessagesWithTheIcon)
{
	Start();
	ASSERT_NE(callback, 0u);
	ExpectWindowAnswers(tray, exit_reason);
}

TEST_F(Tray, WithoutTrayThereIsNoIconButTheWindowStillAnswers)
{
	Start(true);
	EXPECT_TRUE(shell.tray_records().empty());
	shell.restart_taskbars();
	Sleep(100);
	PumpUntilIdle();
	EXPECT_TRUE(shell.tray_records().empty()) << "no icon after an Explorer restart either";
	ExpectWindowAnswers(tray, exit_reason);
}

// The loaded menu, item by item: depth, id, text, separator, popup.
struct MenuLine {
	int depth;
	unsigned id;
	// Set in the expected lines only. Walk leaves it null and returns the texts separately,
	// because its text buffer is gone after each item.
	const wchar_t *text;
	bool separator = false;
	bool popup = false;
};

// Adds a popup before its own items, so the lists come out in display order, and line i always
// belongs to text i.
void Walk(HMENU menu, int depth, std::vector<MenuLine> &lines, std::vector<std::wstring> &texts)
{
	for (int position = 0; position < GetMenuItemCount(menu); ++position) {
		wchar_t text[128] = {};
		MENUITEMINFOW info = {};
		info.cbSize = sizeof(info);
		info.fMask = MIIM_FTYPE | MIIM_ID | MIIM_STRING | MIIM_SUBMENU | MIIM_STATE;
		info.dwTypeData = text;
		// One less than the buffer, which keeps the final zero in place.
		info.cch = 127;
		ASSERT_TRUE(GetMenuItemInfoW(menu, position, TRUE, &info));
		// The resource itself must carry no check or grey marks; what the user sees is set from
		// the settings when the menu is displayed.
		EXPECT_EQ(info.fState, 0u) << "no initial state on item " << info.wID;
		texts.emplace_back(text);
		lines.push_back({depth, info.wID, nullptr, (info.fType & MFT_SEPARATOR) != 0, info.hSubMenu != nullptr});
		if (info.hSubMenu) {
			Walk(info.hSubMenu, depth + 1, lines, texts);
		}
	}
}

// The icon's colour pixels, top row first; empty without an icon.
std::vector<DWORD> PixelsOf(HICON icon, int &width, int &height)
{
	ICONINFO info = {};
	// Width and height keep the caller's values in this case, so callers start them at 0.
	if (!icon || !GetIconInfo(icon, &info)) {
		return {};
	}
	BITMAP bitmap = {};
	GetObjectW(info.hbmColor, sizeof(bitmap), &bitmap);
	width = bitmap.bmWidth;
	height = bitmap.bmHeight;
	BITMAPINFO format = {};
	// The negative height asks for the top row first. At 32 bits a pixel fills one DWORD and rows
	// need no padding, so the vector's size is exactly width times height.
	format.bmiHeader = {sizeof(format.bmiHeader), width, -height, 1, 32, BI_RGB};
	std::vector<DWORD> pixels(static_cast<size_t>(width) * height);
	const HDC screen = GetDC(nullptr);
	GetDIBits(screen, info.hbmColor, 0, height, pixels.data(), &format, DIB_RGB_COLORS);
	ReleaseDC(nullptr, screen);
	// GetIconInfo hands out copies of both bitmaps, and the caller has to delete them.
	DeleteObject(info.hbmColor);
	DeleteObject(info.hbmMask);
	return pixels;
}

// The window class and tray icons come at the system's icon sizes from the
// icon's own image of that size (user32's pick for an exact size is the
// reference); a missing icon is reported, never an icon of another.
TEST(TrayIcons, AreMadeAtTheSystemSizesFromTheirOwnImages)
{
	const HINSTANCE instance = GetModuleHandleW(nullptr);
	const struct {
		int id, metric;
	} cases[] = {{101, SM_CXICON}, {101, SM_CXSMICON}, {102, SM_CXSMICON}, {103, SM_CXSMICON}};
	for (const auto &c : cases) {
		HICON made = nullptr;
		ASSERT_EQ(LoadIconForMetric(instance, MAKEINTRESOURCEW(c.id), c.metric, &made), S_OK) << c.id;
		const int size = GetSystemMetrics(c.metric);
		// Loaded without LR_SHARED, so this icon belongs to the test and is destroyed below like
		// the other one.
		const auto reference =
		    static_cast<HICON>(LoadImageW(instance, MAKEINTRESOURCEW(c.id), IMAGE_ICON, size, size, LR_DEFAULTCOLOR));
		ASSERT_NE(reference, nullptr);
		int width = 0, height = 0, reference_width = 0, reference_height = 0;
		const auto pixels = PixelsOf(made, width, height);
		EXPECT_EQ(width, size) << c.id;
		EXPECT_EQ(height, size) << c.id;
		EXPECT_TRUE(pixels == PixelsOf(reference, reference_width, reference_height)) << c.id << " at " << size;
		DestroyIcon(made);
		DestroyIcon(reference);
	}
	// Starts as a non-null value, so the check below proves that the function itself clears the
	// result on failure.
	HICON missing = reinterpret_cast<HICON>(1);
	EXPECT_EQ(LoadIconForMetric(instance, MAKEINTRESOURCEW(999), SM_CXSMICON, &missing),
	          HRESULT_FROM_WIN32(ERROR_RESOURCE_NAME_NOT_FOUND));
	EXPECT_EQ(missing, nullptr);
}

TEST(TrayMenuResource, HoldsEveryItemInOrder)
{
	const MenuLine sep = {0, 0, L"", true};
	auto at = [](int depth, MenuLine line) {
		line.depth = depth;
		return line;
	};
	auto popup = [](const wchar_t *text, unsigned id = 0) { return MenuLine{1, id, text, false, true}; };
	auto item = [](unsigned id, const wchar_t *text) { return MenuLine{2, id, text}; };
	auto accents = [&](unsigned first, std::vector<MenuLine> &into) {
		const wchar_t *names[] = {L"正常", L"透明", L"不透明", L"模糊", L"亚克力"};
		for (unsigned i = 0; i < 5; ++i) {
			into.push_back(item(first + i, names[i]));
		}
	};

	std::vector<MenuLine> expected = {{0, 0, L"", false, true}};
	expected.push_back(popup(L"常规"));
	expected.insert(expected.end(), {item(IDM_REGULAR_COLOR, L"主题色"), at(2, sep)});
	accents(IDM_REGULAR_NORMAL, expected);
	expected.push_back(popup(L"窗口最大化"));
	expected.insert(expected.end(),
	                {item(IDM_MAXIMISED_ENABLE, L"启用"), item(IDM_MAXIMISED_REGULAR_ON_PEEK, L"预览时正常"),
	                 item(IDM_MAXIMISED_COLOR, L"主题色"), at(2, sep)});
	accents(IDM_MAXIMISED_NORMAL, expected);
	expected.push_back(popup(L"打开开始菜单"));
	expected.insert(expected.end(), {item(IDM_START_ENABLE, L"启用"), item(IDM_START_COLOR, L"主题色"), at(2, sep)});
	accents(IDM_START_NORMAL, expected);
	expected.push_back(popup(L"打开小娜/搜索"));
	expected.insert(expected.end(),
	                {item(IDM_CORTANA_ENABLE, L"启用"), item(IDM_CORTANA_COLOR, L"主题色"), at(2, sep)});
	accents(IDM_CORTANA_NORMAL, expected);
	expected.push_back(popup(L"打开时间轴", IDM_TIMELINE_POPUP));
	expected.insert(expected.end(),
	                {item(IDM_TIMELINE_ENABLE, L"启用"), item(IDM_TIMELINE_COLOR, L"主题色"), at(2, sep)});
	accents(IDM_TIMELINE_NORMAL, expected);
	expected.push_back(at(1, sep));
	expected.push_back(popup(L"显示桌面预览"));
	expected.insert(expected.end(),
	                {item(IDM_PEEK_SHOW, L"总是"), item(IDM_PEEK_DYNAMIC, L"动态"), item(IDM_PEEK_HIDE, L"从不"),
	                 at(2, sep), item(IDM_PEEK_ONLY_MAIN, L"仅考虑主显示器")});
	expected.push_back(popup(L"高级"));
	expected.insert(expected.end(),
	                {item(IDM_OPEN_LOG, L"打开日志文件"), item(IDM_VERBOSE, L"详细日志"), at(2, sep),
	                 item(IDM_SAVE_SETTINGS, L"保存设置"), item(IDM_LOAD_SETTINGS, L"载入设置"),
	                 item(IDM_EDIT_SETTINGS, L"编辑设置"), item(IDM_RESET_SETTINGS, L"还原默认设置"), at(2, sep),
	                 item(IDM_LOAD_BLACKLIST, L"加载黑名单"), item(IDM_EDIT_BLACKLIST, L"编辑黑名单"),
	                 item(IDM_RESET_BLACKLIST, L"重置黑名单"), at(2, sep), item(IDM_REFRESH_HANDLES, L"刷新任务栏句柄"),
	                 item(IDM_CLEAR_BLACKLIST_CACHE, L"清除黑名单缓存"), item(IDM_CHECK, L"检查此电脑…"),
	                 item(IDM_EXIT_NO_SAVE, L"不保存退出")});
	expected.insert(expected.end(), {at(1, item(IDM_AUTOSTART, L"开机启动")), at(1, item(IDM_TIPS, L"技巧和窍门")),
	                                 at(1, item(IDM_EXIT, L"退出"))});

	// The resource's outer menu holds the one popup that is shown.
	HMENU menu = LoadMenuW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(IDM_TRAY_MENU));
	ASSERT_NE(menu, nullptr);
	std::vector<MenuLine> lines;
	std::vector<std::wstring> texts;
	Walk(menu, 0, lines, texts);
	DestroyMenu(menu);

	ASSERT_EQ(lines.size(), expected.size());
	for (std::size_t i = 0; i < lines.size(); ++i) {
		EXPECT_EQ(lines[i].depth, expected[i].depth) << "line " << i;
		EXPECT_EQ(lines[i].id, expected[i].id) << "line " << i;
		EXPECT_EQ(texts[i], expected[i].text) << "line " << i << ", id " << expected[i].id;
		EXPECT_EQ(lines[i].separator, expected[i].separator) << "line " << i;
		EXPECT_EQ(lines[i].popup, expected[i].popup) << "line " << i;
	}
}

// Settings → what the menu shows. Unlisted items are only checked to exist.
struct Shown {
	unsigned id;
	bool checked;
	bool grayed;
};

TEST_F(Tray, MenuShowsTheSettingsAtEachDisplay)
{
	Start();
	ASSERT_NE(callback, 0u);
	using swca::ACCENT;
	struct Case {
		const char *name;
		Settings settings;
		std::vector<Shown> items;
	};
	const Settings defaults = Settings{};
	Settings every_mode_off = defaults;
	every_mode_off.look(Look::Maximised).ENABLED = every_mode_off.look(Look::Start).ENABLED =
	    every_mode_off.look(Look::Cortana).ENABLED = every_mode_off.look(Look::Timeline).ENABLED = false;
	every_mode_off.look(Look::Maximised).APPEARANCE.ACCENT = every_mode_off.look(Look::Start).APPEARANCE.ACCENT =
	    every_mode_off.look(Look::Cortana).APPEARANCE.ACCENT = every_mode_off.look(Look::Timeline).APPEARANCE.ACCENT =
	        ACCENT::Blur;
	Settings regular_normal = defaults;
	regular_normal.look(Look::Regular).APPEARANCE.ACCENT = ACCENT::Normal;
	Settings coloured_modes = defaults;
	coloured_modes.look(Look::Start).APPEARANCE.ACCENT = ACCENT::Opaque;
	coloured_modes.look(Look::Cortana).APPEARANCE.ACCENT = ACCENT::Fluent;
	coloured_modes.look(Look::Timeline).APPEARANCE.ACCENT = ACCENT::Clear;
	coloured_modes.DYNAMIC_REGULAR_ON_PEEK = false;
	coloured_modes.VERBOSE = true;
	coloured_modes.PEEK_ONLY_MAIN = false;
	Settings peek_shown = defaults;
	peek_shown.PEEK_MODE = Config::PEEK::Show;
	Settings peek_hidden = defaults;
	peek_hidden.PEEK_MODE = Config::PEEK::Hide;
	Settings maximised_normal = defaults;
	maximised_normal.look(Look::Maximised).APPEARANCE.ACCENT = ACCENT::Normal;

	const Case cases[] = {
	    {"defaults", defaults, {{IDM_REGULAR_COLOR, false, false},   {IDM_REGULAR_NORMAL, false, false},
	                            {IDM_REGULAR_CLEAR, true, false},    {IDM_REGULAR_ACRYLIC, false, false},
	                            {IDM_MAXIMISED_ENABLE, true, false}, {IDM_MAXIMISED_REGULAR_ON_PEEK, true, false},
	                            {IDM_MAXIMISED_COLOR, false, false}, {IDM_MAXIMISED_BLUR, true, false},
	                            {IDM_START_ENABLE, true, false},     {IDM_START_COLOR, false, true},
	                            {IDM_START_NORMAL, true, false},     {IDM_CORTANA_ENABLE, true, false},
	                            {IDM_CORTANA_COLOR, false, true},    {IDM_TIMELINE_ENABLE, true, false},
	                            {IDM_TIMELINE_COLOR, false, true},   {IDM_PEEK_SHOW, false, false},
	                            {IDM_PEEK_DYNAMIC, true, false},     {IDM_PEEK_HIDE, false, false},
	                            {IDM_PEEK_ONLY_MAIN, true, false},   {IDM_VERBOSE, false, false}}},
	    {"every dynamic mode off",
	     every_mode_off,
	     {{IDM_MAXIMISED_ENABLE, false, false},
	      {IDM_MAXIMISED_REGULAR_ON_PEEK, true, true},
	      {IDM_MAXIMISED_COLOR, false, true},
	      {IDM_MAXIMISED_NORMAL, false, true},
	      {IDM_MAXIMISED_BLUR, true, true},
	      {IDM_MAXIMISED_ACRYLIC, false, true},
	      {IDM_START_ENABLE, false, false},
	      {IDM_START_COLOR, false, true},
	      {IDM_START_NORMAL, false, true},
	      {IDM_START_BLUR, true, true},
	      {IDM_CORTANA_ENABLE, false, false},
	      {IDM_CORTANA_COLOR, false, true},
	      {IDM_CORTANA_BLUR, true, true},
	      {IDM_CORTANA_ACRYLIC, false, true},
	      {IDM_TIMELINE_ENABLE, false, false},
	      {IDM_TIMELINE_COLOR, false, true},
	      {IDM_TIMELINE_OPAQUE, false, true},
	      {IDM_TIMELINE_BLUR, true, true}}},
	    {"regular accent normal",
	     regular_normal,
	     {{IDM_REGULAR_COLOR, false, true}, {IDM_REGULAR_NORMAL, true, false}, {IDM_REGULAR_CLEAR, false, false}}},
	    {"maximised accent normal",
	     maximised_normal,
	     {{IDM_MAXIMISED_COLOR, false, true}, {IDM_MAXIMISED_NORMAL, true, false}}},
	    {"coloured dynamic modes",
	     coloured_modes,
	     {{IDM_MAXIMISED_REGULAR_ON_PEEK, false, false},
	      {IDM_START_COLOR, false, false},
	      {IDM_START_OPAQUE, true, false},
	      {IDM_START_NORMAL, false, false},
	      {IDM_CORTANA_COLOR, false, false},
	      {IDM_CORTANA_ACRYLIC, true, false},
	      {IDM_TIMELINE_COLOR, false, false},
	      {IDM_TIMELINE_CLEAR, true, false},
	      {IDM_PEEK_ONLY_MAIN, false, false},
	      {IDM_VERBOSE, true, false}}},
	    {"peek always",
	     peek_shown,
	     {{IDM_PEEK_SHOW, true, false}, {IDM_PEEK_DYNAMIC, false, false}, {IDM_PEEK_ONLY_MAIN, true, true}}},
	    {"peek never",
	     peek_hidden,
	     {{IDM_PEEK_HIDE, true, false}, {IDM_PEEK_DYNAMIC, false, false}, {IDM_PEEK_ONLY_MAIN, true, true}}},
	    // Back to the start: marks set by earlier displays do not linger.
	    {"defaults again",
	     defaults,
	     {{IDM_REGULAR_CLEAR, true, false}, {IDM_REGULAR_NORMAL, false, false}, {IDM_START_COLOR, false, true}}},
	};
	for (const auto &test : cases) {
		Config::Publish(test.settings);
		const auto shown = Snapshot(tray, callback);
		for (unsigned id = IDM_REGULAR_COLOR; id <= IDM_EXIT; ++id) {
			EXPECT_TRUE(shown.at(id).exists) << test.name << ": item " << id;
		}
		for (const auto &want : test.items) {
			const ItemState &item = shown.at(want.id);
			EXPECT_EQ(item.checked, want.checked) << test.name << ": item " << want.id;
			EXPECT_EQ(item.grayed, want.grayed) << test.name << ": item " << want.id;
		}
		// Each radio group carries exactly one mark, as a radio mark.
		for (unsigned first : {40002u, 40010u, 40017u, 40024u, 40032u}) {
			int marks = 0;
			for (unsigned id = first; id < first + 5; ++id) {
				marks += shown.at(id).checked;
				if (shown.at(id).checked) {
					EXPECT_TRUE(shown.at(id).radio) << test.name << ": item " << id;
				}
			}
			EXPECT_EQ(marks, 1) << test.name << ": group from " << first;
		}
		EXPECT_EQ(shown.at(IDM_TIMELINE_POPUP).text, L"打开时间轴") << "this system has acrylic";
	}
}

TEST_F(Tray, LogItemTellsWhetherThereIsALogToOpen)
{
	Start();
	ASSERT_NE(callback, 0u);
	// Run on its own, nothing has been logged in this process yet; after
	// other cases in the same process, the log exists already.
	auto item = Snapshot(tray, callback).at(IDM_OPEN_LOG);
	if (Log::GetState() == Log::State::NotStarted) {
		EXPECT_TRUE(item.grayed);
		EXPECT_EQ(item.text, L"尚未记录任何内容");
	}

	Log::OutputMessage(L"A line for the log item.");
	item = Snapshot(tray, callback).at(IDM_OPEN_LOG);
	if (Log::GetFilePath().empty()) {
		EXPECT_TRUE(item.grayed);
		EXPECT_EQ(item.text, L"初始化日志文件错误");
	} else {
		EXPECT_FALSE(item.grayed);
		EXPECT_EQ(item.text, L"打开日志文件");
	}
}

TEST_F(Tray, PickedItemsChangeTheirSettings)
{
	Start();
	ASSERT_NE(callback, 0u);
	Config::Publish(Settings{});
	using swca::ACCENT;
	struct Case {
		unsigned id;
		std::function<bool()> changed;
	};
	const Case cases[] = {
	    {IDM_REGULAR_BLUR, [] { return Config::Current()->look(Look::Regular).APPEARANCE.ACCENT == ACCENT::Blur; }},
	    {IDM_REGULAR_NORMAL, [] { return Config::Current()->look(Look::Regular).APPEARANCE.ACCENT == ACCENT::Normal; }},
	    {IDM_MAXIMISED_ENABLE, [] { return !Config::Current()->look(Look::Maximised).ENABLED; }},
	    {IDM_MAXIMISED_ENABLE, [] { return Config::Current()->look(Look::Maximised).ENABLED; }},
	    {IDM_MAXIMISED_REGULAR_ON_PEEK, [] { return !Config::Current()->DYNAMIC_REGULAR_ON_PEEK; }},
	    {IDM_MAXIMISED_OPAQUE,
	     [] { return Config::Current()->look(Look::Maximised).APPEARANCE.ACCENT == ACCENT::Opaque; }},
	    {IDM_START_ENABLE, [] { return !Config::Current()->look(Look::Start).ENABLED; }},
	    {IDM_START_ENABLE, [] { return Config::Current()->look(Look::Start).ENABLED; }},
	    {IDM_START_ACRYLIC, [] { return Config::Current()->look(Look::Start).APPEARANCE.ACCENT == ACCENT::Fluent; }},
	    {IDM_CORTANA_ENABLE, [] { return !Config::Current()->look(Look::Cortana).ENABLED; }},
	    {IDM_CORTANA_ENABLE, [] { return Config::Current()->look(Look::Cortana).ENABLED; }},
	    {IDM_CORTANA_CLEAR, [] { return Config::Current()->look(Look::Cortana).APPEARANCE.ACCENT == ACCENT::Clear; }},
	    {IDM_TIMELINE_ENABLE, [] { return !Config::Current()->look(Look::Timeline).ENABLED; }},
	    {IDM_TIMELINE_ENABLE, [] { return Config::Current()->look(Look::Timeline).ENABLED; }},
	    {IDM_TIMELINE_BLUR, [] { return Config::Current()->look(Look::Timeline).APPEARANCE.ACCENT == ACCENT::Blur; }},
	    {IDM_PEEK_ONLY_MAIN, [] { return !Config::Current()->PEEK_ONLY_MAIN; }},
	    {IDM_PEEK_HIDE, [] { return Config::Current()->PEEK_MODE == Config::PEEK::Hide; }},
	    {IDM_PEEK_SHOW, [] { return Config::Current()->PEEK_MODE == Config::PEEK::Show; }},
	    {IDM_VERBOSE, [] { return Config::Current()->VERBOSE; }},
	};
	for (const auto &test : cases) {
		ASSERT_TRUE(PickItem(tray, callback, test.id)) << test.id;
		EXPECT_TRUE(test.changed()) << "after picking " << test.id;
		EXPECT_FALSE(PumpUntilIdle()) << test.id;
	}
}

TEST_F(Tray, ExitItemsEndTheProgramWithTheirReason)
{
	Start();
	ASSERT_NE(callback, 0u);
	PumpUntilIdle();
	const std::pair<unsigned, EXITREASON> cases[] = {{IDM_EXIT_NO_SAVE, EXITREASON::UserActionNoSave},
	                                                 {IDM_EXIT, EXITREASON::UserAction}};
	for (const auto &[id, reason] : cases) {
		exit_reason = EXITREASON::NewInstance;
		ASSERT_TRUE(PickItem(tray, callback, id));
		EXPECT_EQ(exit_reason, reason) << id;
		EXPECT_TRUE(PumpUntilIdle()) << id << " posts the quit message";
	}
}

} // namespace

namespace
{
// The start-at-sign-in item asks the startup task in the background; it
// settles on a later display.
ItemState SettledAutostartItem(HWND tray, UINT callback, bool want_checked)
{
	ItemState item;
	for (int attempt = 0; attempt < 100; ++attempt) {
		item = Snapshot(tray, callback, IDM_AUTOSTART, IDM_AUTOSTART).at(IDM_AUTOSTART);
		if (item.text == L"开机启动" && item.checked == want_checked) {
			break;
		}
		Sleep(50);
	}
	return item;
}

TEST_F(Tray, StartAtSignInItemTogglesTheStartupTask)
{
	Start();
	ASSERT_NE(callback, 0u);
	// A new package's task starts disabled.
	auto item = SettledAutostartItem(tray, callback, false);
	EXPECT_EQ(item.text, L"开机启动");
	EXPECT_FALSE(item.checked);

	ASSERT_TRUE(PickItem(tray, callback, IDM_AUTOSTART));
	item = SettledAutostartItem(tray, callback, true);
	EXPECT_TRUE(item.checked) << "enabled";
	EXPECT_FALSE(item.grayed);

	ASSERT_TRUE(PickItem(tray, callback, IDM_AUTOSTART));
	EXPECT_FALSE(SettledAutostartItem(tray, callback, false).checked) << "disabled again";
}
} // namespace

namespace
{
std::string ReadFile(const std::wstring &path)
{
	// Binary mode keeps "\r\n" as it is, which the searches for line starts and the comparisons
	// with the stock files rely on. A missing file reads as an empty string.
	std::ifstream file(std::filesystem::path(path), std::ios::binary);
	return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

bool Exists(const std::wstring &path)
{
	return GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

// The settings files in this test program's own package folder.
class TraySettings : public Tray
{
protected:
	void SetUp() override
	{
		paths = GetPaths();
		ASSERT_FALSE(paths.config_file.empty());
		CreateDirectoryW(paths.config_folder.c_str(), nullptr);
		// As the first case of a process finds it: no config.cfg. One that an
		// earlier case's tray saved is a file this tray's object has never
		// read, which its exit save would take for the user's edit and read.
		DeleteFileW(paths.config_file.c_str());
		Start();
		ASSERT_NE(callback, 0u);
	}
};

TEST_F(TraySettings, SaveShowsItsBoxAndLoadReadsWhatWasSaved)
{
	Config::Change([&](Settings &settings) { settings.look(Look::Regular).APPEARANCE.ACCENT = swca::ACCENT::Blur; });
	ASSERT_TRUE(PickItem(tray, callback, IDM_SAVE_SETTINGS));
	EXPECT_TRUE(Exists(paths.config_file));
	EXPECT_NE(ReadFile(paths.config_file).find("accent=blur"), std::string::npos);

	// The command has returned while the box is still up, on its own.
	HWND box = traytest::WaitForWindow(L"#32770", L"Mistpane");
	ASSERT_NE(box, nullptr);
	wchar_t text[128] = {};
	GetDlgItemTextW(box, 0xFFFF, text, 127);
	EXPECT_STREQ(text, L"Settings have been saved.");
	EXPECT_EQ(GetWindow(box, GW_OWNER), nullptr);
	PostMessageW(box, WM_COMMAND, IDOK, 0);

	Config::Change([&](Settings &settings) { settings.look(Look::Regular).APPEARANCE.ACCENT = swca::ACCENT::Opaque; });
	ASSERT_TRUE(PickItem(tray, callback, IDM_LOAD_SETTINGS)) << "the menu opens again while the box closes";
	EXPECT_EQ(Config::Current()->look(Look::Regular).APPEARANCE.ACCENT, swca::ACCENT::Blur);
}

std::wstring TemporaryFolder()
{
	wchar_t path[MAX_PATH + 1];
	const DWORD length = GetTempPathW(MAX_PATH + 1, path);
	std::wstring folder(path, length);
	if (!folder.empty() && folder.back() == L'\\') {
		folder.pop_back();
	}
	return folder;
}

// A save that cannot write config.cfg (a full disk, a read-only folder: here
// a folder in the place of the file it writes first) keeps the text in the
// first place it can write, and its box says so instead of "saved".
TEST_F(TraySettings, ASaveThatCannotWriteTheFileSaysWhereTheSettingsWent)
{
	const std::wstring beside = paths.config_file + L".new";
	const std::wstring in_logs = LogFolder() + L"\\config.cfg.new";
	const std::wstring in_temp = TemporaryFolder() + L"\\Mistpane-config.cfg.new";
	struct Case {
		std::vector<std::wstring> blocked; // made folders, so nothing can be written there
		std::wstring kept;                 // where the text lands; empty: nowhere
	};
	const Case cases[] = {
	    {{paths.config_file + L".tmp"}, beside},
	    {{paths.config_file + L".tmp", beside + L".tmp"}, in_logs},
	    {{paths.config_file + L".tmp", beside + L".tmp", in_logs + L".tmp"}, in_temp},
	    {{paths.config_file + L".tmp", beside + L".tmp", in_logs + L".tmp", in_temp + L".tmp"}, L""},
	};
	CreateDirectoryW(LogFolder().c_str(), nullptr);
	for (const auto &c : cases) {
		const std::string before = "; the user's file\r\n";
		ASSERT_TRUE(testsupport::WriteFileBytes(paths.config_file, before));
		for (const auto &kept : {beside, in_logs, in_temp}) {
			DeleteFileW(kept.c_str());
		}
		for (const auto &folder : c.blocked) {
			ASSERT_TRUE(CreateDirectoryW(folder.c_str(), nullptr)) << testing::PrintToString(folder);
		}
		// The box of an earlier save may still be closing: the text read must
		// be this save's own.
		for (int i = 0; i < 500 && FindWindowW(L"#32770", L"Mistpane") != nullptr; ++i) {
			Sleep(10);
		}
		ASSERT_EQ(FindWindowW(L"#32770", L"Mistpane"), nullptr);
		Config::Change(
		    [&](Settings &settings) { settings.look(Look::Regular).APPEARANCE.ACCENT = swca::ACCENT::Blur; });
		ASSERT_TRUE(PickItem(tray, callback, IDM_SAVE_SETTINGS));

		HWND box = traytest::WaitForWindow(L"#32770", L"Mistpane");
		ASSERT_NE(box, nullptr) << testing::PrintToString(c.kept);
		wchar_t text[1024] = {};
		GetDlgItemTextW(box, 0xFFFF, text, 1023);
		const std::wstring shown = text;
		PostMessageW(box, WM_COMMAND, IDOK, 0);
		for (int i = 0; i < 500 && IsWindow(box); ++i) {
			Sleep(10);
		}

		EXPECT_NE(shown, L"Settings have been saved.") << testing::PrintToString(c.kept);
		EXPECT_NE(shown.find(paths.config_file), std::wstring::npos) << testing::PrintToString(shown);
		EXPECT_EQ(ReadFile(paths.config_file), before);
		if (c.kept.empty()) {
			for (const auto &kept : {beside, in_logs, in_temp}) {
				EXPECT_FALSE(Exists(kept)) << testing::PrintToString(kept);
			}
		} else {
			EXPECT_NE(shown.find(c.kept), std::wstring::npos) << testing::PrintToString(shown);
			EXPECT_NE(ReadFile(c.kept).find("accent=blur"), std::string::npos) << testing::PrintToString(c.kept);
		}
		for (const auto &folder : c.blocked) {
			RemoveDirectoryW(folder.c_str());
		}
	}
	for (const auto &kept : {beside, in_logs, in_temp}) {
		DeleteFileW(kept.c_str());
	}
}

TEST_F(TraySettings, ResetItemsBringBackTheStockFiles)
{
	const std::wstring stock = MISTPANE_STOCK_DIR;
	Config::Change([&](Settings &settings) { settings.look(Look::Regular).APPEARANCE.ACCENT = swca::ACCENT::Opaque; });
	config->Save();
	// Both resets run on a thread of their own.
	const auto eventually = [](const std::function<bool()> &done) {
		for (int waited = 0; waited < 5000; waited += 20) {
			if (done()) {
				return true;
			}
			Sleep(20);
		}
		return done();
	};
	ASSERT_TRUE(PickItem(tray, callback, IDM_RESET_SETTINGS));
	EXPECT_TRUE(eventually([&] {
		return Config::Current()->look(Look::Regular).APPEARANCE.ACCENT == swca::ACCENT::Clear;
	})) << "and read";
	EXPECT_EQ(ReadFile(paths.config_file), ReadFile(stock + L"/config.cfg"));

	HWND probe = CreateWindowExW(0, L"STATIC", L"probe", 0, 0, 0, 0, 0, nullptr, nullptr, nullptr, nullptr);
	ASSERT_TRUE(testsupport::WriteFileBytes(paths.exclude_file, "class,Static\r\n"));
	ASSERT_TRUE(PickItem(tray, callback, IDM_LOAD_BLACKLIST));
	EXPECT_TRUE(IsBlacklisted(probe)) << "the edited blacklist is loaded";

	ASSERT_TRUE(PickItem(tray, callback, IDM_CLEAR_BLACKLIST_CACHE));
	EXPECT_TRUE(blacklist_cache.empty()) << "the answer for the probe is forgotten";

	ASSERT_TRUE(PickItem(tray, callback, IDM_RESET_BLACKLIST));
	EXPECT_TRUE(eventually([&] { return !IsBlacklisted(probe); })) << "the stock blacklist is loaded";
	EXPECT_EQ(ReadFile(paths.exclude_file), ReadFile(stock + L"/dynamic-ws-exclude.csv"));
	DestroyWindow(probe);
}

TEST_F(TraySettings, SessionEndSavesUnlessAnUpdateRestartWasCancelled)
{
	struct Case {
		const char *name;
		WPARAM ending;
		DWORD flags;
		bool saves;
	};
	const Case cases[] = {
	    {"log-off", TRUE, static_cast<DWORD>(ENDSESSION_LOGOFF), true},
	    {"shutdown", TRUE, 0, true},
	    {"restart for an update", TRUE, ENDSESSION_CLOSEAPP, true},
	    {"update restart cancelled", FALSE, ENDSESSION_CLOSEAPP, false},
	    {"shutdown cancelled", FALSE, 0, true},
	};
	for (const auto &test : cases) {
		DeleteFileW(paths.config_file.c_str());
		EXPECT_EQ(SendMessageW(tray, WM_ENDSESSION, test.ending, static_cast<LPARAM>(test.flags)), 0) << test.name;
		EXPECT_EQ(Exists(paths.config_file), test.saves) << test.name;
		EXPECT_FALSE(PumpUntilIdle()) << test.name << ": the program goes on";
	}
}
// A command's error box waits for the user on a thread of its own: the
// command returns at once and the tray answers the next click meanwhile.
TEST_F(TraySettings, ACommandsErrorBoxLeavesTheTrayAnswering)
{
	// The settings folder cannot be made: a file stands in its place.
	const std::wstring folder = paths.config_folder;
	const std::wstring away = folder + L".away";
	ASSERT_TRUE(MoveFileW(folder.c_str(), away.c_str()));
	ASSERT_TRUE(testsupport::WriteFileBytes(folder, ""));
	// Closes a box left on this thread after a while, so the test ends either way.
	std::atomic<bool> done = false;
	std::thread closer([&] {
		for (int waited = 0; !done && waited < 4000; waited += 50) {
			Sleep(50);
		}
		if (HWND box = FindWindowW(L"#32770", L"Mistpane - Error")) {
			PostMessageW(box, WM_COMMAND, IDOK, 0);
		}
	});
	ASSERT_TRUE(PickItem(tray, callback, IDM_RESET_SETTINGS));
	const HWND box = traytest::WaitForWindow(L"#32770", L"Mistpane - Error", 3000);
	EXPECT_NE(box, nullptr) << "the box came and went before the command returned";
	if (box) {
		EXPECT_NO_THROW(Snapshot(tray, callback)) << "the menu opens while the box is up";
		EXPECT_TRUE(IsWindow(box));
		EXPECT_NE(GetWindowThreadProcessId(box, nullptr), GetCurrentThreadId());
	}
	done = true;
	closer.join();
	DeleteFileW(folder.c_str());
	MoveFileW(away.c_str(), folder.c_str());
}

// The session ends while a colour dialog is open: it is closed as at exit,
// unconfirmed, before the settings are saved, so the file holds the colour in
// force before the dialog and not its preview.
TEST_F(TraySettings, SessionEndClosesAnOpenColourDialogBeforeSaving)
{
	Config::Change([&](Settings &settings) { settings.look(Look::Regular).APPEARANCE.ACCENT = swca::ACCENT::Clear; });
	Config::Change([&](Settings &settings) { settings.look(Look::Regular).APPEARANCE.COLOR = 0x80102030u; });
	ASSERT_TRUE(PickItem(tray, callback, IDM_REGULAR_COLOR));
	const HWND picker = traytest::WaitForWindow(nullptr, cpicker::kTitle);
	ASSERT_NE(picker, nullptr);
	HWND hex = nullptr;
	for (int waited = 0; !(hex = GetDlgItem(picker, cpicker::kHexId)) && waited < 5000; waited += 20) {
		Sleep(20);
	}
	ASSERT_NE(hex, nullptr);
	SendMessageW(hex, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(L"C0405060"));
	// The dialog hands each colour back within its poll.
	ASSERT_TRUE(testsupport::PumpUntil([] {
		return Config::Current()->look(Look::Regular).APPEARANCE.COLOR == 0xC0405060u;
	})) << "the preview is in force";

	EXPECT_EQ(SendMessageW(tray, WM_ENDSESSION, TRUE, 0), 0);
	const std::string saved = ReadFile(paths.config_file);
	EXPECT_NE(saved.find("\r\ncolor=102030"), std::string::npos) << saved;
	EXPECT_NE(saved.find("\r\nopacity=128"), std::string::npos) << saved;
	EXPECT_FALSE(IsWindow(picker)) << "the dialog was closed";
	EXPECT_EQ(Config::Current()->look(Look::Regular).APPEARANCE.COLOR, 0x80102030u);
}
} // namespace

namespace
{
// Clears the known taskbars, so a handle found afterwards must come from a new search. The lock is
// needed because the engine's map is shared between threads.
void ForgetTaskbars()
{
	std::lock_guard lock(CurrentEngine()->taskbars_mutex);
	CurrentEngine()->main_taskbar = NullWindow;
	CurrentEngine()->taskbars.clear();
}

// Copies the handle out under the same lock, so the caller compares a value that cannot change
// meanwhile.
HWND KnownMainTaskbar()
{
	std::lock_guard lock(CurrentEngine()->taskbars_mutex);
	return CurrentEngine()->main_taskbar.handle();
}

TEST_F(Tray, DisplayChangesExplorerRestartsAndTheRefreshItemFindTheTaskbars)
{
	Start();
	ASSERT_NE(callback, 0u);

	ForgetTaskbars();
	SendMessageW(tray, WM_DISPLAYCHANGE, 32, MAKELPARAM(1280, 800));
	EXPECT_EQ(KnownMainTaskbar(), shell.main_taskbar()) << "display change";

	ForgetTaskbars();
	ASSERT_TRUE(PickItem(tray, callback, IDM_REFRESH_HANDLES));
	EXPECT_EQ(KnownMainTaskbar(), shell.main_taskbar()) << "刷新任务栏句柄";

	const HWND restarted = shell.restart_taskbars();
	for (int waited = 0; waited < 5000 && KnownMainTaskbar() != restarted; waited += 10) {
		PumpUntilIdle();
		Sleep(10);
	}
	EXPECT_EQ(KnownMainTaskbar(), restarted) << "Explorer restarted";
}
} // namespace
