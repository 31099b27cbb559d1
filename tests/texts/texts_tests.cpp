// Both languages of every text Mistpane shows, read from the shipped
// Mistpane.exe as a data file: the same ids, the same placeholders and
// keyboard accelerators, no empty text, and the Chinese texts exactly as the
// program has always shown them.
#include <gtest/gtest.h>

#include <windows.h>

#include <map>
#include <memory>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "diagnostics/uitext.hpp"
#include "menuids.h"
#include "pickercontrols.hpp"
#include "pickertextids.h"
#include "platform/uilanguage.hpp"
#include "testsupport.hpp"
#include "textids.h"

namespace
{

// Builds the path of a shipped file from the folder of the test module, so the result does not
// depend on the current directory. With a module at C:\w\tests\t.exe and the name Mistpane.exe it
// gives C:\w\tests\..\dist\Mistpane.exe. The dist folder therefore has to sit beside the folder
// that holds the tests.
std::wstring DistFile(const wchar_t *name)
{
	std::wstring folder = testsupport::ModulePath();
	// The + 1 keeps the last backslash, so the relative part can be appended as it is.
	folder.erase(folder.find_last_of(L'\\') + 1);
	return folder + L"..\\dist\\" + name;
}

// Lets a unique_ptr own a loaded module. unique_ptr does not call its deleter for a null pointer,
// so a load that failed never reaches FreeLibrary.
struct ModuleCloser {
	void operator()(HMODULE module) const { FreeLibrary(module); }
};
using Module = std::unique_ptr<std::remove_pointer_t<HMODULE>, ModuleCloser>;

// Maps the file for its resources only: none of its code runs and its imports are not loaded. The
// handle serves the resource functions but is no use for GetProcAddress. A file that cannot be
// loaded gives a null Module, so each test asserts on the result before it reads from it.
Module LoadData(const wchar_t *name)
{
	return Module(
	    LoadLibraryExW(DistFile(name).c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE | LOAD_LIBRARY_AS_IMAGE_RESOURCE));
}

// Called by EnumResourceNamesW once for each block of strings. String blocks are named by number,
// so the name is not a pointer to text but the block number itself, and it is cast back without
// being read through. The last parameter carries the caller's vector.
BOOL CALLBACK AddBlock(HMODULE, LPCWSTR, LPWSTR name, LONG_PTR found)
{
	reinterpret_cast<std::vector<unsigned> *>(found)->push_back(
	    static_cast<unsigned>(reinterpret_cast<uintptr_t>(name)));
	// TRUE asks for the next block; FALSE would end the enumeration and leave the later strings
	// out of the map.
	return TRUE;
}

// Every string of one language's table, by id.
std::map<unsigned, std::wstring> StringsIn(HMODULE module, LANGID language)
{
	// The blocks are collected first and read afterwards. The enumeration goes by resource name
	// and takes no language, so both languages start from the same list of blocks, and the
	// language counts only in the TableText lookup below.
	std::vector<unsigned> blocks;
	// The address of a local can be handed over because the enumeration is finished when this call
	// returns.
	EnumResourceNamesW(module, RT_STRING, AddBlock, reinterpret_cast<LONG_PTR>(&blocks));
	std::map<unsigned, std::wstring> strings;
	for (const unsigned block : blocks) {
		// Windows stores strings in blocks of sixteen, numbered from 1. Block 1 holds ids 0 to 15
		// and block 7 holds ids 96 to 111: (7 - 1) * 16 = 96, up to but not including 7 * 16 =
		// 112.
		for (unsigned id = (block - 1) * 16; id < block * 16; ++id) {
			// A block has sixteen slots even when fewer are used, and an unused slot reads as
			// empty. Skipping those leaves just the real texts, but it also means that an empty
			// text and a missing one look alike here: either way the id is not in the map.
			if (const auto text = TableText(module, id, language); !text.empty()) {
				// The text is copied into the map, so the result owns its strings and does not
				// lean on the module's memory.
				strings.emplace(id, std::wstring(text));
			}
		}
	}
	return strings;
}

// "%1" to "%9" as they occur, in order of their numbers.
std::multiset<wchar_t> Placeholders(const std::wstring &text)
{
	// A multiset, because a translation may put its placeholders in another order but has to use
	// each of them equally often. "%2 before %1" equals "%1 then %2", while "%1 %1" does not equal
	// "%1".
	std::multiset<wchar_t> found;
	// Comparing i + 1 with the size keeps text[i + 1] in range and also works for an empty text,
	// where size() - 1 would wrap around. A lone percent sign at the very end is not counted.
	for (size_t i = 0; i + 1 < text.size(); ++i) {
		if (text[i] == L'%' && text[i + 1] == L'%') {
			// Steps over both signs of an escaped "%%". Otherwise the second one would pair with
			// what follows, and "%%1" would count as placeholder 1.
			++i;
		} else if (text[i] == L'%') {
			// Takes whatever character follows a single percent sign, digit or not. A text with a
			// bare "% " in one language only therefore shows up as a difference too.
			found.insert(text[i + 1]);
		}
	}
	return found;
}

// The letters after single ampersands: the keyboard accelerators.
std::wstring Accelerators(const std::wstring &text)
{
	// Kept as a string and not as a set, so the order of the letters and any repeats survive for
	// the callers to compare.
	std::wstring found;
	for (size_t i = 0; i + 1 < text.size(); ++i) {
		if (text[i] == L'&' && text[i + 1] == L'&') {
			// "&&" is how Windows labels write a visible ampersand, so both characters are passed
			// over and no key is recorded.
			++i;
		} else if (text[i] == L'&') {
			// Access keys ignore case, so "&r" and "&R" have to compare as the same key. A label
			// such as "红色(&R)" gives "R".
			found += static_cast<wchar_t>(towupper(text[i + 1]));
		}
	}
	return found;
}

// The Chinese texts as the program has always shown them, %1... where it
// puts in a path or a system text.
const std::map<unsigned, std::wstring> kChinese = {
    {IDS_APP_NAME, L"Mistpane"},
    {IDS_CAPTION_ERROR, L"Mistpane - Error"},
    {IDS_CAPTION_FATAL, L"Mistpane - Fatal error"},
    {IDS_PROGRAM_WILL_EXIT, L"Program will exit."},
    {IDS_TOOLTIP, L"Mistpane"},
    {IDS_WELCOME,
     L"欢迎使用 Mistpane!\n\n您可以使用任务栏图标来调整任务栏外观。如果您擅长，还可以直接编辑位于以下位置的配置"
     L"文件: \"%1\""},
    {IDS_SETTINGS_SAVED, L"Settings have been saved."},
    {IDS_OPEN_FILE_FAILED, L"打开文件 \"%1\" 失败。\n\n%2\n\n复制文件路径到剪贴板？"},
    {IDS_OPEN_LINK_FAILED, L"打开链接 \"%1\" 失败。\n\n%2\n\n复制链接到剪贴板？"},
    {IDS_LOG_UNAVAILABLE, L"%1 Logs will not be available during this session.\n\n%2"},
    {IDS_AUTOSTART_QUERYING, L"正在查询启动状态..."},
    {IDS_AUTOSTART, L"开机启动"},
    {IDS_AUTOSTART_DISABLED_BY_USER, L"开机启动被任务管理器禁用"},
    {IDS_AUTOSTART_DISABLED_BY_POLICY, L"开机启动被组策略禁用"},
    {IDS_AUTOSTART_ENABLED_BY_POLICY, L"开机启动被组策略启用"},
    {IDS_LOG_OPEN, L"打开日志文件"},
    {IDS_LOG_FAILED, L"初始化日志文件错误"},
    {IDS_LOG_EMPTY, L"尚未记录任何内容"},
    {IDS_TASK_VIEW, L"Task View opened"},
    {IDS_FILE_TOO_LARGE, L"设置文件太大（超过 4 MB），未读取：%1"},
    {IDS_FILE_NOT_TEXT, L"设置文件不是文本，未读取：%1"},
    {IDS_FILE_UNREADABLE, L"读取设置文件失败：%1"},
    {IDS_CONFIG_KEPT_BESIDE, L"其中的设置未被采用。退出时设置将保存到旁边的 %1，此文件保持不变。"},
    {IDS_BLACKLIST_EMPTY_UNTIL_READ, L"黑名单为空，直到文件可以读取并重新加载。"},
    {IDS_BLACKLIST_KEPT, L"黑名单保持不变，直到文件可以读取。"},
    {IDS_SETTINGS_FOLDER_LOST, L"设置文件夹已不存在，且无法重新创建，设置无法保存：%1"},
    {IDS_SETTINGS_FOLDER_IS_FILE, L"设置文件夹的位置上是一个文件，设置无法读取或保存，请将它移走：%1"},
    {IDS_SETTINGS_SAVED_ELSEWHERE, L"设置无法保存到 %1（%2），已改为保存到 %3。"},
    {IDS_SETTINGS_NOT_SAVED,
     L"设置无法保存到 %1（%2），也无法保存到其他位置。请释放磁盘空间或让该文件夹可写，然后再次保存设置。"},
    {IDS_SETTINGS_KEPT_ELSEWHERE, L"上次退出时设置无法保存到 %1，已保存在 %2。要保留这些设置，请用该文件替换 %1。"},
    {IDS_CONFIG_UNUSABLE,
     L"设置文件 %1 无法使用（%2），本次以默认设置运行，更改将保存到它旁边的 config.cfg.new：请打开该文件修正它，"
     L"或选择“还原默认设置”。"},
    {IDS_CONFIG_READ_BESIDE,
     L"设置文件 %1 仍无法使用，已改为读取上次运行保存在它旁边的 config.cfg.new，您上次的更改得以保留：请打开"
     L"设置文件修正它，或选择“还原默认设置”。"},
    {IDS_REASON_TOO_LARGE, L"超过 4 MB"},
    {IDS_REASON_NOT_TEXT, L"不是文本"},
    {IDS_ERR_APPDATA_FOLDER, L"获取应用程序文件夹路径失败！"},
    {IDS_ERR_COMBINE_APPDATA, L"无法合并 AppData 文件夹和应用程序名称！"},
    {IDS_ERR_COMBINE_CONFIG, L"无法合并配置文件夹和配置文件！"},
    {IDS_ERR_COMBINE_EXCLUDE, L"无法合并配置文件夹和排除文件！"},
    {IDS_ERR_COMBINE_EXE_CONFIG, L"无法合并可执行文件文件夹和配置文件！"},
    {IDS_ERR_CREATE_CONFIG_FOLDER, L"创建配置文件目录失败！"},
    {IDS_ERR_COPY_STOCK, L"复制默认配置文件失败！"},
    {IDS_ERR_EXE_LOCATION, L"无法确定可执行文件的位置！"},
    {IDS_ERR_OPEN_CLIPBOARD, L"无法打开剪贴板"},
    {IDS_ERR_EMPTY_CLIPBOARD, L"无法清空剪贴板。"},
    {IDS_ERR_CLIPBOARD_MEMORY, L"无法为剪贴板分配内存。"},
    {IDS_ERR_SET_CLIPBOARD, L"无法将数据复制到剪贴板。"},
    {IDS_ERR_CLOSE_CLIPBOARD, L"Failed to close clipboard."},
    {IDS_ERR_INSTANCE_MUTEX, L"无法打开应用互斥锁！"},
    {IDS_ERR_PICKER_THREAD, L"无法生成 Color picker 线程！"},
    {IDS_ERR_PICKER, L"Color picker 发生错误！"},
    {IDS_ERR_STARTUP_CHANGE, L"Changing startup task state failed!"},
    {IDS_ERR_WINDOWS_RUNTIME, L"Initialization of Windows Runtime failed."},
    {IDS_ERR_GET_MESSAGE, L"GetMessage failed!"},
    {IDS_ERR_WORKER_THREAD, L"Failed to start the worker thread."},
    {IDS_ERR_REGISTER_CLASS, L"Failed to register window class!"},
    {IDS_ERR_CLASS_ATOM, L"Failed to get class atom!"},
    {IDS_ERR_CREATE_WINDOW, L"Failed to create message window!"},
    {IDS_ERR_LOAD_MENU, L"Failed to load context menu."},
    {IDS_ERR_KEEP_COPY, L"无法保留原文件的副本 \"%1\"，文件未被替换。"},
    {IDS_WINDOWS11_TASKBAR,
     L"Mistpane 无法更改 Windows 11 任务栏的外观：它由 XAML 内容绘制，遮住了设置在任务栏窗口上的任何外观。Mistpane "
     L"适用于 Windows 10，以及 Windows 11 上的经典任务栏。\n\n程序将退出。"},
    {IDS_WINDOWS11_AUTOSTART_OFF, L"已关闭开机启动，此消息不会在每次登录时出现。"},
    {IDS_CHECK_OPEN_START,
     L"Mistpane 正在检查此电脑。请在十秒内打开开始菜单，看看 Mistpane 能否察觉；不想打开就点“确定”。"},
    {IDS_CHECK_REPORT_NOT_WRITTEN, L"无法写入检查报告: %1"},
    {IDS_CHECK_REPORT_NOT_OPENED, L"检查报告已写好，但无法打开: %1"},
    {IDS_CHECK_NOT_RESTARTED, L"检查已完成，但无法重新启动 Mistpane。请手动启动它。"},
    {IDS_CHECK_NOT_STARTED, L"无法开始检查此电脑。"},
};

// Reads both string tables through StringsIn and compares the Chinese one with kChinese as a
// whole. A text that is added, removed or reworded in the program fails here until kChinese is
// changed with it.
TEST(StringTable, BothLanguagesCarryEveryTextWithTheSamePlaceholdersAndTheChineseOnesOfOld)
{
	const Module exe = LoadData(L"Mistpane.exe");
	// An assertion and not an expectation, since everything below needs a loaded module.
	ASSERT_TRUE(exe);
	const auto chinese = StringsIn(exe.get(), kChineseTexts);
	const auto english = StringsIn(exe.get(), kEnglishTexts);
	// Compares whole maps, so an extra id fails as well as a missing or altered one. The test goes
	// on after a mismatch, so faults in the English table are reported in the same run.
	EXPECT_EQ(chinese, kChinese);
	// Equal sizes, together with finding each Chinese id in the English table below, prove that
	// the two sets of ids are the same. Without this check an id present only in English would go
	// unnoticed.
	ASSERT_EQ(english.size(), chinese.size());
	for (const auto &[id, text] : chinese) {
		const auto other = english.find(id);
		// Has to stop the test, because the next lines read through the iterator and it must not
		// be end().
		ASSERT_NE(other, english.end()) << id << " has no English text";
		EXPECT_FALSE(other->second.empty()) << id;
		// FormatText puts its arguments in by number, so a placeholder dropped from one language
		// would lose a path or a reason from that message only.
		EXPECT_EQ(Placeholders(other->second), Placeholders(text)) << id;
		// Only the number of access keys has to agree here, so a translation may choose other
		// letters. The colour dialog's test below is stricter and compares the letters.
		EXPECT_EQ(Accelerators(other->second).size(), Accelerators(text).size()) << id;
	}
}

// The colour dialog's own table: the same ids in both languages, each label
// with the same accelerator key, the Chinese texts as they have always read,
// and the title Mistpane finds the dialog by in both.
TEST(StringTable, TheColourDialogCarriesItsOwnTextsInBothLanguages)
{
	const Module dll = LoadData(L"CPicker.dll");
	ASSERT_TRUE(dll);
	// The full table the dialog has to carry in Chinese, compared as a whole below, so a new label
	// needs a line here. The title comes from cpicker::kTitle and not from a literal, which ties
	// the resource to the constant.
	const std::map<unsigned, std::wstring> today = {
	    {IDS_PICKER_TITLE, cpicker::kTitle},
	    {IDS_PICKER_RED, L"红色(&R)"},
	    {IDS_PICKER_GREEN, L"绿色(&G)"},
	    {IDS_PICKER_BLUE, L"蓝色(&B)"},
	    {IDS_PICKER_OPACITY, L"不透明度(&O)"},
	    {IDS_PICKER_HEX, L"十六进制(&H)"},
	    {IDS_PICKER_OK, L"确定"},
	    {IDS_PICKER_CANCEL, L"取消"},
	    {IDS_PICKER_HUE, L"色调(&U)"},
	    {IDS_PICKER_SATURATION, L"饱和度(&S)"},
	    {IDS_PICKER_BRIGHTNESS, L"亮度(&T)"},
	    {IDS_PICKER_FIELD, L"颜色(&C)"},
	    {IDS_PICKER_NOT_A_COLOUR, L"不是有效的颜色"},
	    {IDS_PICKER_EYEDROPPER, L"从屏幕取色(&P)"},
	    {IDS_PICKER_ACCENT, L"主题色(&A)"},
	    {IDS_PICKER_PRESETS, L"基本颜色(&I)"},
	    {IDS_PICKER_RECENT, L"最近使用的颜色(&N)"},
	};
	const auto chinese = StringsIn(dll.get(), kChineseTexts);
	const auto english = StringsIn(dll.get(), kEnglishTexts);
	EXPECT_EQ(chinese, today);
	ASSERT_EQ(english.size(), chinese.size());
	for (const auto &[id, text] : chinese) {
		const auto other = english.find(id);
		ASSERT_NE(other, english.end()) << id << " has no English text";
		EXPECT_FALSE(other->second.empty()) << id;
		// Compares the letters themselves and their order, so each label answers to the same key
		// in both languages: "红色(&R)" needs an English label whose only access key is R.
		EXPECT_EQ(Accelerators(other->second), Accelerators(text)) << id;
	}
	// The loop above does not compare wording, so the English title needs its own check. The
	// Chinese title is already covered by the comparison with the expected table.
	EXPECT_EQ(english.at(IDS_PICKER_TITLE), cpicker::kTitle);
	// One dialog: no two of its labels share an access key.
	for (const auto *table : {&chinese, &english}) {
		// Started afresh for each language, since the same key is meant to occur once in the
		// Chinese table and once in the English one.
		std::set<wchar_t> keys;
		for (const auto &[id, text] : *table) {
			for (const wchar_t key : Accelerators(text)) {
				// insert reports false in second when the key is already in the set, so the
				// failure names the later of the two labels. Accelerators has already made the
				// letters upper case, so "&r" and "&R" count as a clash.
				EXPECT_TRUE(keys.insert(key).second) << "the key " << char(key) << " twice, again in " << id;
			}
		}
	}
}

// One item of a menu, flattened: its depth, type, id and text.
struct Item {
	// 0 for the items of the outermost menu, one more for each popup they lie in.
	int depth;
	// The MFT_ flags as Windows reports them; the tray menu test uses MFT_SEPARATOR to tell
	// separators apart.
	UINT type;
	// The command id. A popup may have one of its own, as the timeline's does, or 0.
	UINT id;
	// True when the item opens a submenu, whose items then follow it directly in the list.
	bool popup;
	std::wstring text;
};

// Walks the menu depth first and adds each popup before its own items, so the list reads as the
// menu does from top to bottom. It returns nothing because ASSERT_TRUE can only be used in a void
// function. A failed assertion ends only the current level, and the list then comes out short.
void Flatten(HMENU menu, int depth, std::vector<Item> &items)
{
	// For a null menu GetMenuItemCount returns -1, so the loop does not run and nothing is added.
	for (int position = 0; position < GetMenuItemCount(menu); ++position) {
		// Cleared for each item, so one without text, such as a separator, is recorded as "" and
		// not with its predecessor's text. The buffer holds 255 characters and the terminator; a
		// longer text would be cut there.
		wchar_t text[256] = {};
		MENUITEMINFOW info = {};
		// GetMenuItemInfoW uses the size to recognise the structure and fails without it.
		info.cbSize = sizeof(info);
		info.fMask = MIIM_FTYPE | MIIM_ID | MIIM_SUBMENU | MIIM_STRING | MIIM_STATE;
		info.dwTypeData = text;
		// The call overwrites cch with the length of the text it found, so it has to hold the
		// buffer's full size again before each item.
		info.cch = ARRAYSIZE(text);
		// TRUE means that the second argument is a position. Looking up by id would not do,
		// because several popups share the id 0.
		ASSERT_TRUE(GetMenuItemInfoW(menu, position, TRUE, &info));
		items.push_back({depth, info.fType, info.wID, info.hSubMenu != nullptr, text});
		if (info.hSubMenu) {
			// The popup itself was added just above, so its first item lands right behind it. The
			// byte test relies on that to name popups that have no id.
			Flatten(info.hSubMenu, depth + 1, items);
		}
	}
}

// Loads one language's tray menu and returns it flattened. It records failures as expectations
// because it returns a value and so cannot use the ASSERT macros; the callers notice a failure
// again by the short or empty list.
std::vector<Item> MenuIn(HMODULE module, LANGID language)
{
	const HRSRC found = FindResourceExW(module, RT_MENU, MAKEINTRESOURCEW(IDM_TRAY_MENU), language);
	EXPECT_NE(found, nullptr) << "no menu of language " << language;
	std::vector<Item> items;
	if (!found) {
		return items;
	}
	// LoadMenuW has no parameter for the language, so the resource is looked up by language first
	// and the menu is then built from its bytes.
	const HMENU menu = LoadMenuIndirectW(LockResource(LoadResource(module, found)));
	EXPECT_NE(menu, nullptr);
	Flatten(menu, 0, items);
	// No window owns this menu, so it has to be destroyed here, which takes its submenus along.
	// The items hold copies of the texts and stay valid.
	DestroyMenu(menu);
	return items;
}

// The UTF-8 bytes of every Chinese text as it has always read, written as
// escapes so that neither an editor nor the source's own encoding can change
// what the texts are compared with: the string table, the menu's items (by id)
// and popups (by the id of their first item), and the colour dialog's table.
// New texts may be added; these stay as they are.
const std::map<unsigned, std::string_view> kChineseStringBytes = {
    {IDS_APP_NAME, "Mistpane"},
    {IDS_CAPTION_ERROR, "Mistpane - Error"},
    {IDS_CAPTION_FATAL, "Mistpane - Fatal error"},
    {IDS_PROGRAM_WILL_EXIT, "Program will exit."},
    {IDS_TOOLTIP, "Mistpane"},
    {IDS_WELCOME,
     "\xe6\xac\xa2\xe8\xbf\x8e\xe4\xbd\xbf\xe7\x94\xa8 "
     "Mistpane!"
     "\n\n\xe6\x82\xa8\xe5\x8f\xaf\xe4\xbb\xa5\xe4\xbd\xbf\xe7\x94\xa8\xe4\xbb\xbb\xe5\x8a\xa1\xe6\xa0\x8f\xe5\x9b\xbe"
     "\xe6\xa0\x87\xe6\x9d\xa5\xe8\xb0\x83\xe6\x95\xb4\xe4\xbb\xbb\xe5\x8a\xa1\xe6\xa0\x8f\xe5\xa4\x96\xe8\xa7\x82\xe3"
     "\x80\x82\xe5\xa6\x82\xe6\x9e\x9c\xe6\x82\xa8\xe6\x93\x85\xe9\x95\xbf\xef\xbc\x8c\xe8\xbf\x98\xe5\x8f\xaf\xe4\xbb"
     "\xa5\xe7\x9b\xb4\xe6\x8e\xa5\xe7\xbc\x96\xe8\xbe\x91\xe4\xbd\x8d\xe4\xba\x8e\xe4\xbb\xa5\xe4\xb8\x8b\xe4\xbd\x8d"
     "\xe7\xbd\xae\xe7\x9a\x84\xe9\x85\x8d\xe7\xbd\xae\xe6\x96\x87\xe4\xbb\xb6: \"%1\""},
    {IDS_SETTINGS_SAVED, "Settings have been saved."},
    {IDS_OPEN_FILE_FAILED, "\xe6\x89\x93\xe5\xbc\x80\xe6\x96\x87\xe4\xbb\xb6 \"%1\" "
                           "\xe5\xa4\xb1\xe8\xb4\xa5\xe3\x80\x82\n\n%"
                           "2\n\n\xe5\xa4\x8d\xe5\x88\xb6\xe6\x96\x87\xe4\xbb\xb6\xe8\xb7\xaf\xe5\xbe\x84\xe5\x88\xb0"
                           "\xe5\x89\xaa\xe8\xb4\xb4\xe6\x9d\xbf\xef\xbc\x9f"},
    {IDS_OPEN_LINK_FAILED, "\xe6\x89\x93\xe5\xbc\x80\xe9\x93\xbe\xe6\x8e\xa5 \"%1\" "
                           "\xe5\xa4\xb1\xe8\xb4\xa5\xe3\x80\x82\n\n%"
                           "2\n\n\xe5\xa4\x8d\xe5\x88\xb6\xe9\x93\xbe\xe6\x8e\xa5\xe5\x88\xb0\xe5\x89\xaa\xe8\xb4\xb4"
                           "\xe6\x9d\xbf\xef\xbc\x9f"},
    {IDS_LOG_UNAVAILABLE, "%1 Logs will not be available during this session.\n\n%2"},
    {IDS_AUTOSTART_QUERYING,
     "\xe6\xad\xa3\xe5\x9c\xa8\xe6\x9f\xa5\xe8\xaf\xa2\xe5\x90\xaf\xe5\x8a\xa8\xe7\x8a\xb6\xe6\x80\x81..."},
    {IDS_AUTOSTART, "\xe5\xbc\x80\xe6\x9c\xba\xe5\x90\xaf\xe5\x8a\xa8"},
    {IDS_AUTOSTART_DISABLED_BY_USER, "\xe5\xbc\x80\xe6\x9c\xba\xe5\x90\xaf\xe5\x8a\xa8\xe8\xa2\xab\xe4\xbb\xbb\xe5\x8a"
                                     "\xa1\xe7\xae\xa1\xe7\x90\x86\xe5\x99\xa8\xe7\xa6\x81\xe7\x94\xa8"},
    {IDS_AUTOSTART_DISABLED_BY_POLICY, "\xe5\xbc\x80\xe6\x9c\xba\xe5\x90\xaf\xe5\x8a\xa8\xe8\xa2\xab\xe7\xbb\x84\xe7"
                                       "\xad\x96\xe7\x95\xa5\xe7\xa6\x81\xe7\x94\xa8"},
    {IDS_AUTOSTART_ENABLED_BY_POLICY, "\xe5\xbc\x80\xe6\x9c\xba\xe5\x90\xaf\xe5\x8a\xa8\xe8\xa2\xab\xe7\xbb\x84\xe7\xad"
                                      "\x96\xe7\x95\xa5\xe5\x90\xaf\xe7\x94\xa8"},
    {IDS_LOG_OPEN, "\xe6\x89\x93\xe5\xbc\x80\xe6\x97\xa5\xe5\xbf\x97\xe6\x96\x87\xe4\xbb\xb6"},
    {IDS_LOG_FAILED,
     "\xe5\x88\x9d\xe5\xa7\x8b\xe5\x8c\x96\xe6\x97\xa5\xe5\xbf\x97\xe6\x96\x87\xe4\xbb\xb6\xe9\x94\x99\xe8\xaf\xaf"},
    {IDS_LOG_EMPTY, "\xe5\xb0\x9a\xe6\x9c\xaa\xe8\xae\xb0\xe5\xbd\x95\xe4\xbb\xbb\xe4\xbd\x95\xe5\x86\x85\xe5\xae\xb9"},
    {IDS_TASK_VIEW, "Task View opened"},
    {IDS_FILE_TOO_LARGE,
     "\xe8\xae\xbe\xe7\xbd\xae\xe6\x96\x87\xe4\xbb\xb6\xe5\xa4\xaa\xe5\xa4\xa7\xef\xbc\x88\xe8\xb6\x85\xe8\xbf\x87 4 "
     "MB\xef\xbc\x89\xef\xbc\x8c\xe6\x9c\xaa\xe8\xaf\xbb\xe5\x8f\x96\xef\xbc\x9a%1"},
    {IDS_FILE_NOT_TEXT, "\xe8\xae\xbe\xe7\xbd\xae\xe6\x96\x87\xe4\xbb\xb6\xe4\xb8\x8d\xe6\x98\xaf\xe6\x96\x87\xe6\x9c"
                        "\xac\xef\xbc\x8c\xe6\x9c\xaa\xe8\xaf\xbb\xe5\x8f\x96\xef\xbc\x9a%1"},
    {IDS_FILE_UNREADABLE,
     "\xe8\xaf\xbb\xe5\x8f\x96\xe8\xae\xbe\xe7\xbd\xae\xe6\x96\x87\xe4\xbb\xb6\xe5\xa4\xb1\xe8\xb4\xa5\xef\xbc\x9a%1"},
    {IDS_CONFIG_KEPT_BESIDE,
     "\xe5\x85\xb6\xe4\xb8\xad\xe7\x9a\x84\xe8\xae\xbe\xe7\xbd\xae\xe6\x9c\xaa\xe8\xa2\xab\xe9\x87\x87\xe7\x94\xa8\xe3"
     "\x80\x82\xe9\x80\x80\xe5\x87\xba\xe6\x97\xb6\xe8\xae\xbe\xe7\xbd\xae\xe5\xb0\x86\xe4\xbf\x9d\xe5\xad\x98\xe5\x88"
     "\xb0\xe6\x97\x81\xe8\xbe\xb9\xe7\x9a\x84 "
     "%1\xef\xbc\x8c\xe6\xad\xa4\xe6\x96\x87\xe4\xbb\xb6\xe4\xbf\x9d\xe6\x8c\x81\xe4\xb8\x8d\xe5\x8f\x98\xe3\x80\x82"},
    {IDS_BLACKLIST_EMPTY_UNTIL_READ,
     "\xe9\xbb\x91\xe5\x90\x8d\xe5\x8d\x95\xe4\xb8\xba\xe7\xa9\xba\xef\xbc\x8c\xe7\x9b\xb4\xe5\x88\xb0\xe6\x96\x87\xe4"
     "\xbb\xb6\xe5\x8f\xaf\xe4\xbb\xa5\xe8\xaf\xbb\xe5\x8f\x96\xe5\xb9\xb6\xe9\x87\x8d\xe6\x96\xb0\xe5\x8a\xa0\xe8\xbd"
     "\xbd\xe3\x80\x82"},
    {IDS_BLACKLIST_KEPT,
     "\xe9\xbb\x91\xe5\x90\x8d\xe5\x8d\x95\xe4\xbf\x9d\xe6\x8c\x81\xe4\xb8\x8d\xe5\x8f\x98\xef\xbc\x8c\xe7\x9b\xb4\xe5"
     "\x88\xb0\xe6\x96\x87\xe4\xbb\xb6\xe5\x8f\xaf\xe4\xbb\xa5\xe8\xaf\xbb\xe5\x8f\x96\xe3\x80\x82"},
    {IDS_SETTINGS_FOLDER_LOST,
     "\xe8\xae\xbe\xe7\xbd\xae\xe6\x96\x87\xe4\xbb\xb6\xe5\xa4\xb9\xe5\xb7\xb2\xe4\xb8\x8d\xe5\xad\x98\xe5\x9c\xa8\xef"
     "\xbc\x8c\xe4\xb8\x94\xe6\x97\xa0\xe6\xb3\x95\xe9\x87\x8d\xe6\x96\xb0\xe5\x88\x9b\xe5\xbb\xba\xef\xbc\x8c\xe8\xae"
     "\xbe\xe7\xbd\xae\xe6\x97\xa0\xe6\xb3\x95\xe4\xbf\x9d\xe5\xad\x98\xef\xbc\x9a%1"},
    {IDS_SETTINGS_FOLDER_IS_FILE,
     "\xe8\xae\xbe\xe7\xbd\xae\xe6\x96\x87\xe4\xbb\xb6\xe5\xa4\xb9\xe7\x9a\x84\xe4\xbd\x8d\xe7\xbd\xae\xe4\xb8\x8a\xe6"
     "\x98\xaf\xe4\xb8\x80\xe4\xb8\xaa\xe6\x96\x87\xe4\xbb\xb6\xef\xbc\x8c\xe8\xae\xbe\xe7\xbd\xae\xe6\x97\xa0\xe6\xb3"
     "\x95\xe8\xaf\xbb\xe5\x8f\x96\xe6\x88\x96\xe4\xbf\x9d\xe5\xad\x98\xef\xbc\x8c\xe8\xaf\xb7\xe5\xb0\x86\xe5\xae\x83"
     "\xe7\xa7\xbb\xe8\xb5\xb0\xef\xbc\x9a%1"},
    {IDS_ERR_APPDATA_FOLDER, "\xe8\x8e\xb7\xe5\x8f\x96\xe5\xba\x94\xe7\x94\xa8\xe7\xa8\x8b\xe5\xba\x8f\xe6\x96\x87\xe4"
                             "\xbb\xb6\xe5\xa4\xb9\xe8\xb7\xaf\xe5\xbe\x84\xe5\xa4\xb1\xe8\xb4\xa5\xef\xbc\x81"},
    {IDS_ERR_COMBINE_APPDATA, "\xe6\x97\xa0\xe6\xb3\x95\xe5\x90\x88\xe5\xb9\xb6 AppData "
                              "\xe6\x96\x87\xe4\xbb\xb6\xe5\xa4\xb9\xe5\x92\x8c\xe5\xba\x94\xe7\x94\xa8\xe7\xa8\x8b\xe5"
                              "\xba\x8f\xe5\x90\x8d\xe7\xa7\xb0\xef\xbc\x81"},
    {IDS_ERR_COMBINE_CONFIG,
     "\xe6\x97\xa0\xe6\xb3\x95\xe5\x90\x88\xe5\xb9\xb6\xe9\x85\x8d\xe7\xbd\xae\xe6\x96\x87\xe4\xbb\xb6\xe5\xa4\xb9\xe5"
     "\x92\x8c\xe9\x85\x8d\xe7\xbd\xae\xe6\x96\x87\xe4\xbb\xb6\xef\xbc\x81"},
    {IDS_ERR_COMBINE_EXCLUDE,
     "\xe6\x97\xa0\xe6\xb3\x95\xe5\x90\x88\xe5\xb9\xb6\xe9\x85\x8d\xe7\xbd\xae\xe6\x96\x87\xe4\xbb\xb6\xe5\xa4\xb9\xe5"
     "\x92\x8c\xe6\x8e\x92\xe9\x99\xa4\xe6\x96\x87\xe4\xbb\xb6\xef\xbc\x81"},
    {IDS_ERR_COMBINE_EXE_CONFIG,
     "\xe6\x97\xa0\xe6\xb3\x95\xe5\x90\x88\xe5\xb9\xb6\xe5\x8f\xaf\xe6\x89\xa7\xe8\xa1\x8c\xe6\x96\x87\xe4\xbb\xb6\xe6"
     "\x96\x87\xe4\xbb\xb6\xe5\xa4\xb9\xe5\x92\x8c\xe9\x85\x8d\xe7\xbd\xae\xe6\x96\x87\xe4\xbb\xb6\xef\xbc\x81"},
    {IDS_ERR_CREATE_CONFIG_FOLDER, "\xe5\x88\x9b\xe5\xbb\xba\xe9\x85\x8d\xe7\xbd\xae\xe6\x96\x87\xe4\xbb\xb6\xe7\x9b"
                                   "\xae\xe5\xbd\x95\xe5\xa4\xb1\xe8\xb4\xa5\xef\xbc\x81"},
    {IDS_ERR_COPY_STOCK, "\xe5\xa4\x8d\xe5\x88\xb6\xe9\xbb\x98\xe8\xae\xa4\xe9\x85\x8d\xe7\xbd\xae\xe6\x96\x87\xe4\xbb"
                         "\xb6\xe5\xa4\xb1\xe8\xb4\xa5\xef\xbc\x81"},
    {IDS_ERR_EXE_LOCATION, "\xe6\x97\xa0\xe6\xb3\x95\xe7\xa1\xae\xe5\xae\x9a\xe5\x8f\xaf\xe6\x89\xa7\xe8\xa1\x8c\xe6"
                           "\x96\x87\xe4\xbb\xb6\xe7\x9a\x84\xe4\xbd\x8d\xe7\xbd\xae\xef\xbc\x81"},
    {IDS_ERR_OPEN_CLIPBOARD, "\xe6\x97\xa0\xe6\xb3\x95\xe6\x89\x93\xe5\xbc\x80\xe5\x89\xaa\xe8\xb4\xb4\xe6\x9d\xbf"},
    {IDS_ERR_EMPTY_CLIPBOARD,
     "\xe6\x97\xa0\xe6\xb3\x95\xe6\xb8\x85\xe7\xa9\xba\xe5\x89\xaa\xe8\xb4\xb4\xe6\x9d\xbf\xe3\x80\x82"},
    {IDS_ERR_CLIPBOARD_MEMORY, "\xe6\x97\xa0\xe6\xb3\x95\xe4\xb8\xba\xe5\x89\xaa\xe8\xb4\xb4\xe6\x9d\xbf\xe5\x88\x86"
                               "\xe9\x85\x8d\xe5\x86\x85\xe5\xad\x98\xe3\x80\x82"},
    {IDS_ERR_SET_CLIPBOARD, "\xe6\x97\xa0\xe6\xb3\x95\xe5\xb0\x86\xe6\x95\xb0\xe6\x8d\xae\xe5\xa4\x8d\xe5\x88\xb6\xe5"
                            "\x88\xb0\xe5\x89\xaa\xe8\xb4\xb4\xe6\x9d\xbf\xe3\x80\x82"},
    {IDS_ERR_CLOSE_CLIPBOARD, "Failed to close clipboard."},
    {IDS_ERR_INSTANCE_MUTEX, "\xe6\x97\xa0\xe6\xb3\x95\xe6\x89\x93\xe5\xbc\x80\xe5\xba\x94\xe7\x94\xa8\xe4\xba\x92\xe6"
                             "\x96\xa5\xe9\x94\x81\xef\xbc\x81"},
    {IDS_ERR_PICKER_THREAD,
     "\xe6\x97\xa0\xe6\xb3\x95\xe7\x94\x9f\xe6\x88\x90 Color picker \xe7\xba\xbf\xe7\xa8\x8b\xef\xbc\x81"},
    {IDS_ERR_PICKER, "Color picker \xe5\x8f\x91\xe7\x94\x9f\xe9\x94\x99\xe8\xaf\xaf\xef\xbc\x81"},
    {IDS_ERR_STARTUP_CHANGE, "Changing startup task state failed!"},
    {IDS_ERR_WINDOWS_RUNTIME, "Initialization of Windows Runtime failed."},
    {IDS_ERR_GET_MESSAGE, "GetMessage failed!"},
    {IDS_ERR_WORKER_THREAD, "Failed to start the worker thread."},
    {IDS_ERR_REGISTER_CLASS, "Failed to register window class!"},
    {IDS_ERR_CLASS_ATOM, "Failed to get class atom!"},
    {IDS_ERR_CREATE_WINDOW, "Failed to create message window!"},
    {IDS_ERR_LOAD_MENU, "Failed to load context menu."},
    {IDS_ERR_KEEP_COPY,
     "\xe6\x97\xa0\xe6\xb3\x95\xe4\xbf\x9d\xe7\x95\x99\xe5\x8e\x9f\xe6\x96\x87\xe4\xbb\xb6\xe7\x9a\x84\xe5\x89\xaf\xe6"
     "\x9c\xac \"%1\"\xef\xbc\x8c\xe6\x96\x87\xe4\xbb\xb6\xe6\x9c\xaa\xe8\xa2\xab\xe6\x9b\xbf\xe6\x8d\xa2\xe3\x80\x82"},
    {IDS_WINDOWS11_TASKBAR,
     "Mistpane \xe6\x97\xa0\xe6\xb3\x95\xe6\x9b\xb4\xe6\x94\xb9 Windows 11 "
     "\xe4\xbb\xbb\xe5\x8a\xa1\xe6\xa0\x8f\xe7\x9a\x84\xe5\xa4\x96\xe8\xa7\x82\xef\xbc\x9a\xe5\xae\x83\xe7\x94\xb1 "
     "XAML "
     "\xe5\x86\x85\xe5\xae\xb9\xe7\xbb\x98\xe5\x88\xb6\xef\xbc\x8c\xe9\x81\xae\xe4\xbd\x8f\xe4\xba\x86\xe8\xae\xbe\xe7"
     "\xbd\xae\xe5\x9c\xa8\xe4\xbb\xbb\xe5\x8a\xa1\xe6\xa0\x8f\xe7\xaa\x97\xe5\x8f\xa3\xe4\xb8\x8a\xe7\x9a\x84\xe4\xbb"
     "\xbb\xe4\xbd\x95\xe5\xa4\x96\xe8\xa7\x82\xe3\x80\x82Mistpane \xe9\x80\x82\xe7\x94\xa8\xe4\xba\x8e Windows "
     "10\xef\xbc\x8c\xe4\xbb\xa5\xe5\x8f\x8a Windows 11 "
     "\xe4\xb8\x8a\xe7\x9a\x84\xe7\xbb\x8f\xe5\x85\xb8\xe4\xbb\xbb\xe5\x8a\xa1\xe6\xa0\x8f\xe3\x80\x82\n\n\xe7\xa8\x8b"
     "\xe5\xba\x8f\xe5\xb0\x86\xe9\x80\x80\xe5\x87\xba\xe3\x80\x82"},
    {IDS_WINDOWS11_AUTOSTART_OFF,
     "\xe5\xb7\xb2\xe5\x85\xb3\xe9\x97\xad\xe5\xbc\x80\xe6\x9c\xba\xe5\x90\xaf\xe5\x8a\xa8\xef\xbc\x8c\xe6\xad\xa4\xe6"
     "\xb6\x88\xe6\x81\xaf\xe4\xb8\x8d\xe4\xbc\x9a\xe5\x9c\xa8\xe6\xaf\x8f\xe6\xac\xa1\xe7\x99\xbb\xe5\xbd\x95\xe6\x97"
     "\xb6\xe5\x87\xba\xe7\x8e\xb0\xe3\x80\x82"},
};
// Menu texts by the item's own id. The timeline's popup is listed here and not with the other
// popups because it has an id of its own.
const std::map<unsigned, std::string_view> kChineseItemBytes = {
    {IDM_REGULAR_COLOR, "\xe4\xb8\xbb\xe9\xa2\x98\xe8\x89\xb2"},
    {IDM_REGULAR_NORMAL, "\xe6\xad\xa3\xe5\xb8\xb8"},
    {IDM_REGULAR_CLEAR, "\xe9\x80\x8f\xe6\x98\x8e"},
    {IDM_REGULAR_OPAQUE, "\xe4\xb8\x8d\xe9\x80\x8f\xe6\x98\x8e"},
    {IDM_REGULAR_BLUR, "\xe6\xa8\xa1\xe7\xb3\x8a"},
    {IDM_REGULAR_ACRYLIC, "\xe4\xba\x9a\xe5\x85\x8b\xe5\x8a\x9b"},
    {IDM_MAXIMISED_ENABLE, "\xe5\x90\xaf\xe7\x94\xa8"},
    {IDM_MAXIMISED_REGULAR_ON_PEEK, "\xe9\xa2\x84\xe8\xa7\x88\xe6\x97\xb6\xe6\xad\xa3\xe5\xb8\xb8"},
    {IDM_MAXIMISED_COLOR, "\xe4\xb8\xbb\xe9\xa2\x98\xe8\x89\xb2"},
    {IDM_MAXIMISED_NORMAL, "\xe6\xad\xa3\xe5\xb8\xb8"},
    {IDM_MAXIMISED_CLEAR, "\xe9\x80\x8f\xe6\x98\x8e"},
    {IDM_MAXIMISED_OPAQUE, "\xe4\xb8\x8d\xe9\x80\x8f\xe6\x98\x8e"},
    {IDM_MAXIMISED_BLUR, "\xe6\xa8\xa1\xe7\xb3\x8a"},
    {IDM_MAXIMISED_ACRYLIC, "\xe4\xba\x9a\xe5\x85\x8b\xe5\x8a\x9b"},
    {IDM_START_ENABLE, "\xe5\x90\xaf\xe7\x94\xa8"},
    {IDM_START_COLOR, "\xe4\xb8\xbb\xe9\xa2\x98\xe8\x89\xb2"},
    {IDM_START_NORMAL, "\xe6\xad\xa3\xe5\xb8\xb8"},
    {IDM_START_CLEAR, "\xe9\x80\x8f\xe6\x98\x8e"},
    {IDM_START_OPAQUE, "\xe4\xb8\x8d\xe9\x80\x8f\xe6\x98\x8e"},
    {IDM_START_BLUR, "\xe6\xa8\xa1\xe7\xb3\x8a"},
    {IDM_START_ACRYLIC, "\xe4\xba\x9a\xe5\x85\x8b\xe5\x8a\x9b"},
    {IDM_CORTANA_ENABLE, "\xe5\x90\xaf\xe7\x94\xa8"},
    {IDM_CORTANA_COLOR, "\xe4\xb8\xbb\xe9\xa2\x98\xe8\x89\xb2"},
    {IDM_CORTANA_NORMAL, "\xe6\xad\xa3\xe5\xb8\xb8"},
    {IDM_CORTANA_CLEAR, "\xe9\x80\x8f\xe6\x98\x8e"},
    {IDM_CORTANA_OPAQUE, "\xe4\xb8\x8d\xe9\x80\x8f\xe6\x98\x8e"},
    {IDM_CORTANA_BLUR, "\xe6\xa8\xa1\xe7\xb3\x8a"},
    {IDM_CORTANA_ACRYLIC, "\xe4\xba\x9a\xe5\x85\x8b\xe5\x8a\x9b"},
    {IDM_TIMELINE_POPUP, "\xe6\x89\x93\xe5\xbc\x80\xe6\x97\xb6\xe9\x97\xb4\xe8\xbd\xb4"},
    {IDM_TIMELINE_ENABLE, "\xe5\x90\xaf\xe7\x94\xa8"},
    {IDM_TIMELINE_COLOR, "\xe4\xb8\xbb\xe9\xa2\x98\xe8\x89\xb2"},
    {IDM_TIMELINE_NORMAL, "\xe6\xad\xa3\xe5\xb8\xb8"},
    {IDM_TIMELINE_CLEAR, "\xe9\x80\x8f\xe6\x98\x8e"},
    {IDM_TIMELINE_OPAQUE, "\xe4\xb8\x8d\xe9\x80\x8f\xe6\x98\x8e"},
    {IDM_TIMELINE_BLUR, "\xe6\xa8\xa1\xe7\xb3\x8a"},
    {IDM_TIMELINE_ACRYLIC, "\xe4\xba\x9a\xe5\x85\x8b\xe5\x8a\x9b"},
    {IDM_PEEK_SHOW, "\xe6\x80\xbb\xe6\x98\xaf"},
    {IDM_PEEK_DYNAMIC, "\xe5\x8a\xa8\xe6\x80\x81"},
    {IDM_PEEK_HIDE, "\xe4\xbb\x8e\xe4\xb8\x8d"},
    {IDM_PEEK_ONLY_MAIN, "\xe4\xbb\x85\xe8\x80\x83\xe8\x99\x91\xe4\xb8\xbb\xe6\x98\xbe\xe7\xa4\xba\xe5\x99\xa8"},
    {IDM_OPEN_LOG, "\xe6\x89\x93\xe5\xbc\x80\xe6\x97\xa5\xe5\xbf\x97\xe6\x96\x87\xe4\xbb\xb6"},
    {IDM_VERBOSE, "\xe8\xaf\xa6\xe7\xbb\x86\xe6\x97\xa5\xe5\xbf\x97"},
    {IDM_SAVE_SETTINGS, "\xe4\xbf\x9d\xe5\xad\x98\xe8\xae\xbe\xe7\xbd\xae"},
    {IDM_LOAD_SETTINGS, "\xe8\xbd\xbd\xe5\x85\xa5\xe8\xae\xbe\xe7\xbd\xae"},
    {IDM_EDIT_SETTINGS, "\xe7\xbc\x96\xe8\xbe\x91\xe8\xae\xbe\xe7\xbd\xae"},
    {IDM_RESET_SETTINGS, "\xe8\xbf\x98\xe5\x8e\x9f\xe9\xbb\x98\xe8\xae\xa4\xe8\xae\xbe\xe7\xbd\xae"},
    {IDM_LOAD_BLACKLIST, "\xe5\x8a\xa0\xe8\xbd\xbd\xe9\xbb\x91\xe5\x90\x8d\xe5\x8d\x95"},
    {IDM_EDIT_BLACKLIST, "\xe7\xbc\x96\xe8\xbe\x91\xe9\xbb\x91\xe5\x90\x8d\xe5\x8d\x95"},
    {IDM_RESET_BLACKLIST, "\xe9\x87\x8d\xe7\xbd\xae\xe9\xbb\x91\xe5\x90\x8d\xe5\x8d\x95"},
    {IDM_REFRESH_HANDLES, "\xe5\x88\xb7\xe6\x96\xb0\xe4\xbb\xbb\xe5\x8a\xa1\xe6\xa0\x8f\xe5\x8f\xa5\xe6\x9f\x84"},
    {IDM_CLEAR_BLACKLIST_CACHE, "\xe6\xb8\x85\xe9\x99\xa4\xe9\xbb\x91\xe5\x90\x8d\xe5\x8d\x95\xe7\xbc\x93\xe5\xad\x98"},
    {IDM_EXIT_NO_SAVE, "\xe4\xb8\x8d\xe4\xbf\x9d\xe5\xad\x98\xe9\x80\x80\xe5\x87\xba"},
    {IDM_AUTOSTART, "\xe5\xbc\x80\xe6\x9c\xba\xe5\x90\xaf\xe5\x8a\xa8"},
    {IDM_TIPS, "\xe6\x8a\x80\xe5\xb7\xa7\xe5\x92\x8c\xe7\xaa\x8d\xe9\x97\xa8"},
    {IDM_EXIT, "\xe9\x80\x80\xe5\x87\xba"},
};
// Popups with the id 0, keyed by the id of the item that follows them. IDM_REGULAR_COLOR thus
// stands in both tables: above for the item itself, here for the popup that opens with it. Putting
// another item first in a popup changes its key.
const std::map<unsigned, std::string_view> kChinesePopupBytes = {
    {IDM_REGULAR_COLOR, "\xe5\xb8\xb8\xe8\xa7\x84"},
    {IDM_MAXIMISED_ENABLE, "\xe7\xaa\x97\xe5\x8f\xa3\xe6\x9c\x80\xe5\xa4\xa7\xe5\x8c\x96"},
    {IDM_START_ENABLE, "\xe6\x89\x93\xe5\xbc\x80\xe5\xbc\x80\xe5\xa7\x8b\xe8\x8f\x9c\xe5\x8d\x95"},
    {IDM_CORTANA_ENABLE, "\xe6\x89\x93\xe5\xbc\x80\xe5\xb0\x8f\xe5\xa8\x9c/\xe6\x90\x9c\xe7\xb4\xa2"},
    {IDM_PEEK_SHOW, "\xe6\x98\xbe\xe7\xa4\xba\xe6\xa1\x8c\xe9\x9d\xa2\xe9\xa2\x84\xe8\xa7\x88"},
    {IDM_OPEN_LOG, "\xe9\xab\x98\xe7\xba\xa7"},
};
// Holds only some of the dialog's labels. ExpectBytes does not mind ids it has no bytes for; the
// remaining labels are compared as wide text in the colour dialog's test.
const std::map<unsigned, std::string_view> kChinesePickerBytes = {
    {IDS_PICKER_TITLE, "Color Picker"},
    {IDS_PICKER_RED, "\xe7\xba\xa2\xe8\x89\xb2(&R)"},
    {IDS_PICKER_GREEN, "\xe7\xbb\xbf\xe8\x89\xb2(&G)"},
    {IDS_PICKER_BLUE, "\xe8\x93\x9d\xe8\x89\xb2(&B)"},
    {IDS_PICKER_OPACITY, "\xe4\xb8\x8d\xe9\x80\x8f\xe6\x98\x8e\xe5\xba\xa6(&O)"},
    {IDS_PICKER_HEX, "\xe5\x8d\x81\xe5\x85\xad\xe8\xbf\x9b\xe5\x88\xb6(&H)"},
    {IDS_PICKER_OK, "\xe7\xa1\xae\xe5\xae\x9a"},
    {IDS_PICKER_CANCEL, "\xe5\x8f\x96\xe6\xb6\x88"},
};

// Converts in two calls: the first, without a buffer, returns the number of bytes needed, and the
// second fills a string of exactly that size. "确定" is two wide characters and becomes six bytes.
// The length is passed explicitly, so no terminating zero is counted or written. An empty text
// gives an empty string.
std::string Utf8(const std::wstring &text)
{
	std::string bytes(static_cast<size_t>(WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()),
	                                                          nullptr, 0, nullptr, nullptr)),
	                  '\0');
	WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), bytes.data(),
	                    static_cast<int>(bytes.size()), nullptr, nullptr);
	return bytes;
}

// Checks in one direction only: each pinned id has to be found with exactly these bytes, while ids
// found but not pinned are ignored. That is what allows texts to be added without touching the
// byte tables.
void ExpectBytes(const std::map<unsigned, std::string_view> &pinned, const std::map<unsigned, std::wstring> &found,
                 const char *where)
{
	for (const auto &[id, bytes] : pinned) {
		const auto text = found.find(id);
		// Leaves only this function, so the remaining ids of this table go unchecked, but the
		// calling test still moves on to its next table.
		ASSERT_NE(text, found.end()) << where << " " << id << " is gone";
		EXPECT_EQ(Utf8(text->second), bytes) << where << " " << id;
	}
}

// The Chinese menu in display order, as it has always read ("" for the
// separators and the outer popup).
const std::vector<std::wstring> kChineseMenu = {
    L"",
    L"常规",
    L"主题色",
    L"",
    L"正常",
    L"透明",
    L"不透明",
    L"模糊",
    L"亚克力",
    L"窗口最大化",
    L"启用",
    L"预览时正常",
    L"主题色",
    L"",
    L"正常",
    L"透明",
    L"不透明",
    L"模糊",
    L"亚克力",
    L"打开开始菜单",
    L"启用",
    L"主题色",
    L"",
    L"正常",
    L"透明",
    L"不透明",
    L"模糊",
    L"亚克力",
    L"打开小娜/搜索",
    L"启用",
    L"主题色",
    L"",
    L"正常",
    L"透明",
    L"不透明",
    L"模糊",
    L"亚克力",
    L"打开时间轴",
    L"启用",
    L"主题色",
    L"",
    L"正常",
    L"透明",
    L"不透明",
    L"模糊",
    L"亚克力",
    L"",
    L"显示桌面预览",
    L"总是",
    L"动态",
    L"从不",
    L"",
    L"仅考虑主显示器",
    L"高级",
    L"打开日志文件",
    L"详细日志",
    L"",
    L"保存设置",
    L"载入设置",
    L"编辑设置",
    L"还原默认设置",
    L"",
    L"加载黑名单",
    L"编辑黑名单",
    L"重置黑名单",
    L"",
    L"刷新任务栏句柄",
    L"清除黑名单缓存",
    L"检查此电脑…",
    L"不保存退出",
    L"开机启动",
    L"技巧和窍门",
    L"退出",
};

// Walks the two flattened menus side by side with kChineseMenu. Position decides what is compared
// with what, so an item added in one language only shifts all that follow it.
TEST(TrayMenu, BothLanguagesHaveTheSameItemsInTheSamePlaces)
{
	const Module exe = LoadData(L"Mistpane.exe");
	ASSERT_TRUE(exe);
	const auto chinese = MenuIn(exe.get(), kChineseTexts);
	const auto english = MenuIn(exe.get(), kEnglishTexts);
	// The loop indexes all three lists with the same i, so their sizes have to agree before it
	// starts. A menu that could not be loaded is an empty list and stops here.
	ASSERT_EQ(chinese.size(), kChineseMenu.size());
	ASSERT_EQ(english.size(), chinese.size());
	// Collects the ids of the Chinese menu only. The English ids are compared with them item by
	// item, so they need no set of their own.
	std::set<UINT> ids;
	for (size_t i = 0; i < chinese.size(); ++i) {
		const Item &zh = chinese[i];
		const Item &en = english[i];
		const bool separator = (zh.type & MFT_SEPARATOR) != 0;
		EXPECT_EQ(zh.text, kChineseMenu[i]) << "item " << i;
		// Equal depths along the whole list show that the items are nested alike, not merely that
		// they come in the same order.
		EXPECT_EQ(en.depth, zh.depth) << "item " << i;
		EXPECT_EQ(en.type, zh.type) << "item " << i;
		EXPECT_EQ(en.id, zh.id) << "item " << i;
		EXPECT_EQ(en.popup, zh.popup) << "item " << i;
		EXPECT_EQ(Accelerators(en.text).size(), Accelerators(zh.text).size()) << "item " << i;
		// The outer popup at depth 0 and the separators have no text in either language, so they
		// are left out of this check.
		if (zh.depth > 0 && !separator) {
			EXPECT_FALSE(en.text.empty()) << "item " << i << " id " << zh.id;
		}
		// Separators and popups without an id are skipped, as 0 may occur many times. Each other
		// id may occur once, since a repeated one would make two items send the same command.
		if (zh.id != 0 && !separator) {
			EXPECT_TRUE(ids.insert(zh.id).second) << "id " << zh.id << " twice";
		}
	}
	// Every command id of menuids.h is an item, the timeline's popup too.
	for (UINT id = IDM_REGULAR_COLOR; id <= IDM_EXIT; ++id) {
		// Tries each number from IDM_REGULAR_COLOR to IDM_EXIT, so the ids between the two have to
		// run without gaps. A number left unused by a removed item fails here until the ids are
		// closed up.
		EXPECT_TRUE(ids.count(id)) << "id " << id << " is missing";
	}
}

// Compares UTF-8 bytes with the escaped tables, independently of the wide literals that the other
// tests use. If this file were read in the wrong encoding, those literals would change, but these
// escapes would not.
TEST(ChineseTexts, KeepEveryByteTheyHaveAlwaysHad)
{
	const Module exe = LoadData(L"Mistpane.exe");
	const Module dll = LoadData(L"CPicker.dll");
	ASSERT_TRUE(exe);
	ASSERT_TRUE(dll);
	ExpectBytes(kChineseStringBytes, StringsIn(exe.get(), kChineseTexts), "string");
	ExpectBytes(kChinesePickerBytes, StringsIn(dll.get(), kChineseTexts), "colour dialog string");
	// The menu is split in two because its popups cannot all be found by an id of their own.
	std::map<unsigned, std::wstring> items, popups;
	const auto menu = MenuIn(exe.get(), kChineseTexts);
	for (size_t i = 0; i < menu.size(); ++i) {
		// Popups without an id are known by their neighbour. Flatten puts the first item directly
		// behind its popup, so "常规" at index 1 is stored under the id of "主题色" at index 2,
		// IDM_REGULAR_COLOR. This holds as long as no such popup is empty.
		if (menu[i].popup && menu[i].id == 0) {
			// Guards the look at the next entry in case a popup is the last in the list.
			if (i + 1 < menu.size()) {
				// The outer popup is stored here too, under the 0 of the popup that follows it. No
				// pinned entry has that key, so it is ignored.
				popups.emplace(menu[i + 1].id, menu[i].text);
			}
		} else if (menu[i].id != 0) {
			// Ordinary items and the timeline's popup come here; separators with the id 0 fall
			// through both branches. emplace keeps the first text of a repeated id, and the tray
			// menu test reports such repeats.
			items.emplace(menu[i].id, menu[i].text);
		}
	}
	ExpectBytes(kChineseItemBytes, items, "menu item");
	ExpectBytes(kChinesePopupBytes, popups, "popup before item");
}

TEST(TextLanguage, AnyChineseDisplayLanguageGetsChineseAndEveryOtherEnglish)
{
	// Pairs of display language and expected text language. "zh-TW" and "zh-Hant-HK" show that
	// region and script do not matter, "ZH-tw" that case does not, and "zu-ZA" that a leading z is
	// not enough for Chinese.
	const struct {
		const wchar_t *display;
		const wchar_t *texts;
	} cases[] = {
	    {L"zh-CN", L"zh-CN"}, {L"zh-TW", L"zh-CN"}, {L"zh-Hant-HK", L"zh-CN"}, {L"zh-SG", L"zh-CN"},
	    {L"zh", L"zh-CN"},    {L"ZH-tw", L"zh-CN"}, {L"en-US", L"en-US"},      {L"en-GB", L"en-US"},
	    {L"de-DE", L"en-US"}, {L"ja-JP", L"en-US"}, {L"zu-ZA", L"en-US"},      {L"", L"en-US"},
	};
	for (const auto &c : cases) {
		EXPECT_EQ(TextLanguageFor(c.display), c.texts) << testing::PrintToString(std::wstring(c.display));
	}
}

TEST(FormatText, FillsNumberedPlaceholdersInAnyOrderAndKeepsTheRest)
{
	// All patterns get the same two arguments: %1 is C:\a b and %2 is why. So "%2 before %1"
	// becomes "why before C:\a b", and "100%% and %1%1" becomes one percent sign and the path
	// twice. %3 has no argument and stays as written, as do %x and a percent sign with no digit
	// behind it.
	const struct {
		const wchar_t *pattern;
		std::wstring expected;
	} cases[] = {
	    {L"打开文件 \"%1\" 失败。\n\n%2", L"打开文件 \"C:\\a b\" 失败。\n\nwhy"},
	    {L"%2 before %1", L"why before C:\\a b"},
	    {L"100%% and %1%1", L"100% and C:\\a bC:\\a b"},
	    {L"%3 has no argument, %x is no placeholder, a lone % stays%",
	     L"%3 has no argument, %x is no placeholder, a lone % stays%"},
	    {L"", L""},
	};
	for (const auto &c : cases) {
		EXPECT_EQ(FormatText(c.pattern, {L"C:\\a b", L"why"}), c.expected)
		    << testing::PrintToString(std::wstring(c.pattern));
	}
	// An argument that itself holds a placeholder is not expanded again.
	EXPECT_EQ(FormatText(L"<%1>", {L"%1 %2"}), L"<%1 %2>");
}

} // namespace
