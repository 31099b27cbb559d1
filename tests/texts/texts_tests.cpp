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
#include <vector>

#include "diagnostics/uitext.hpp"
#include "menuids.h"
#include "pickercontrols.hpp"
#include "pickertextids.h"
#include "platform/uilanguage.hpp"
#include "textids.h"

namespace
{

std::wstring DistFile(const wchar_t *name)
{
	wchar_t path[MAX_PATH * 4];
	std::wstring folder(path, GetModuleFileNameW(nullptr, path, ARRAYSIZE(path)));
	folder.erase(folder.find_last_of(L'\\') + 1);
	return folder + L"..\\dist\\" + name;
}

struct ModuleCloser {
	void operator()(HMODULE module) const { FreeLibrary(module); }
};
using Module = std::unique_ptr<std::remove_pointer_t<HMODULE>, ModuleCloser>;

Module LoadData(const wchar_t *name)
{
	return Module(
	    LoadLibraryExW(DistFile(name).c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE | LOAD_LIBRARY_AS_IMAGE_RESOURCE));
}

BOOL CALLBACK AddBlock(HMODULE, LPCWSTR, LPWSTR name, LONG_PTR found)
{
	reinterpret_cast<std::vector<unsigned> *>(found)->push_back(
	    static_cast<unsigned>(reinterpret_cast<uintptr_t>(name)));
	return TRUE;
}

// Every string of one language's table, by id.
std::map<unsigned, std::wstring> StringsIn(HMODULE module, LANGID language)
{
	std::vector<unsigned> blocks;
	EnumResourceNamesW(module, RT_STRING, AddBlock, reinterpret_cast<LONG_PTR>(&blocks));
	std::map<unsigned, std::wstring> strings;
	for (const unsigned block : blocks) {
		for (unsigned id = (block - 1) * 16; id < block * 16; ++id) {
			if (const auto text = TableText(module, id, language); !text.empty()) {
				strings.emplace(id, std::wstring(text));
			}
		}
	}
	return strings;
}

// "%1" to "%9" as they occur, in order of their numbers.
std::multiset<wchar_t> Placeholders(const std::wstring &text)
{
	std::multiset<wchar_t> found;
	for (size_t i = 0; i + 1 < text.size(); ++i) {
		if (text[i] == L'%' && text[i + 1] == L'%') {
			++i;
		} else if (text[i] == L'%') {
			found.insert(text[i + 1]);
		}
	}
	return found;
}

// The letters after single ampersands: the keyboard accelerators.
std::wstring Accelerators(const std::wstring &text)
{
	std::wstring found;
	for (size_t i = 0; i + 1 < text.size(); ++i) {
		if (text[i] == L'&' && text[i + 1] == L'&') {
			++i;
		} else if (text[i] == L'&') {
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
};

TEST(StringTable, BothLanguagesCarryEveryTextWithTheSamePlaceholdersAndTheChineseOnesOfOld)
{
	const Module exe = LoadData(L"Mistpane.exe");
	ASSERT_TRUE(exe);
	const auto chinese = StringsIn(exe.get(), kChineseTexts);
	const auto english = StringsIn(exe.get(), kEnglishTexts);
	EXPECT_EQ(chinese, kChinese);
	ASSERT_EQ(english.size(), chinese.size());
	for (const auto &[id, text] : chinese) {
		const auto other = english.find(id);
		ASSERT_NE(other, english.end()) << id << " has no English text";
		EXPECT_FALSE(other->second.empty()) << id;
		EXPECT_EQ(Placeholders(other->second), Placeholders(text)) << id;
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
	const std::map<unsigned, std::wstring> today = {
	    {IDS_PICKER_TITLE, cpicker::kTitle},
	    {IDS_PICKER_RED, L"红色(&R)"},
	    {IDS_PICKER_GREEN, L"绿色(&G)"},
	    {IDS_PICKER_BLUE, L"蓝色(&B)"},
	    {IDS_PICKER_OPACITY, L"不透明度(&O)"},
	    {IDS_PICKER_HEX, L"十六进制(&H)"},
	    {IDS_PICKER_OK, L"确定"},
	    {IDS_PICKER_CANCEL, L"取消"},
	};
	const auto chinese = StringsIn(dll.get(), kChineseTexts);
	const auto english = StringsIn(dll.get(), kEnglishTexts);
	EXPECT_EQ(chinese, today);
	ASSERT_EQ(english.size(), chinese.size());
	for (const auto &[id, text] : chinese) {
		const auto other = english.find(id);
		ASSERT_NE(other, english.end()) << id << " has no English text";
		EXPECT_FALSE(other->second.empty()) << id;
		EXPECT_EQ(Accelerators(other->second), Accelerators(text)) << id;
	}
	EXPECT_EQ(english.at(IDS_PICKER_TITLE), cpicker::kTitle);
}

// One item of a menu, flattened: its depth, type, id and text.
struct Item {
	int depth;
	UINT type;
	UINT id;
	bool popup;
	std::wstring text;
};

void Flatten(HMENU menu, int depth, std::vector<Item> &items)
{
	for (int position = 0; position < GetMenuItemCount(menu); ++position) {
		wchar_t text[256] = {};
		MENUITEMINFOW info = {};
		info.cbSize = sizeof(info);
		info.fMask = MIIM_FTYPE | MIIM_ID | MIIM_SUBMENU | MIIM_STRING | MIIM_STATE;
		info.dwTypeData = text;
		info.cch = ARRAYSIZE(text);
		ASSERT_TRUE(GetMenuItemInfoW(menu, position, TRUE, &info));
		items.push_back({depth, info.fType, info.wID, info.hSubMenu != nullptr, text});
		if (info.hSubMenu) {
			Flatten(info.hSubMenu, depth + 1, items);
		}
	}
}

std::vector<Item> MenuIn(HMODULE module, LANGID language)
{
	const HRSRC found = FindResourceExW(module, RT_MENU, MAKEINTRESOURCEW(IDM_TRAY_MENU), language);
	EXPECT_NE(found, nullptr) << "no menu of language " << language;
	std::vector<Item> items;
	if (!found) {
		return items;
	}
	const HMENU menu = LoadMenuIndirectW(LockResource(LoadResource(module, found)));
	EXPECT_NE(menu, nullptr);
	Flatten(menu, 0, items);
	DestroyMenu(menu);
	return items;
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
    L"不保存退出",
    L"开机启动",
    L"技巧和窍门",
    L"退出",
};

TEST(TrayMenu, BothLanguagesHaveTheSameItemsInTheSamePlaces)
{
	const Module exe = LoadData(L"Mistpane.exe");
	ASSERT_TRUE(exe);
	const auto chinese = MenuIn(exe.get(), kChineseTexts);
	const auto english = MenuIn(exe.get(), kEnglishTexts);
	ASSERT_EQ(chinese.size(), kChineseMenu.size());
	ASSERT_EQ(english.size(), chinese.size());
	std::set<UINT> ids;
	for (size_t i = 0; i < chinese.size(); ++i) {
		const Item &zh = chinese[i];
		const Item &en = english[i];
		const bool separator = (zh.type & MFT_SEPARATOR) != 0;
		EXPECT_EQ(zh.text, kChineseMenu[i]) << "item " << i;
		EXPECT_EQ(en.depth, zh.depth) << "item " << i;
		EXPECT_EQ(en.type, zh.type) << "item " << i;
		EXPECT_EQ(en.id, zh.id) << "item " << i;
		EXPECT_EQ(en.popup, zh.popup) << "item " << i;
		EXPECT_EQ(Accelerators(en.text).size(), Accelerators(zh.text).size()) << "item " << i;
		if (zh.depth > 0 && !separator) {
			EXPECT_FALSE(en.text.empty()) << "item " << i << " id " << zh.id;
		}
		if (zh.id != 0 && !separator) {
			EXPECT_TRUE(ids.insert(zh.id).second) << "id " << zh.id << " twice";
		}
	}
	// Every command id of menuids.h is an item, the timeline's popup too.
	for (UINT id = IDM_REGULAR_COLOR; id <= IDM_EXIT; ++id) {
		EXPECT_TRUE(ids.count(id)) << "id " << id << " is missing";
	}
}

TEST(TextLanguage, AnyChineseDisplayLanguageGetsChineseAndEveryOtherEnglish)
{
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
