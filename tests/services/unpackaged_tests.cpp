// A run without package identity, answered as Windows answers one: ctest
// gives this program MISTPANE_UNPACKAGED=1, which the package-services
// stand-in obeys. Where the files go, and start at sign-in through the
// current user's Run key.
#include <gtest/gtest.h>
#include <windows.h>
#include <sddl.h>
#include <shlobj.h>

#include <chrono>
#include <future>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "config/paths.hpp"
#include "diagnostics/msplog.hpp"
#include "mistpaneprocess.hpp"
#include "tray/autostartitem.hpp"
#include "diagnostics/packageidentity.hpp"
#include "platform/win32.hpp"
#include "testsupport.hpp"
#include "menuids.h"

using Autostart::StartupTaskState;
using namespace std::chrono_literals;

namespace
{

constexpr UINT kItem = IDM_AUTOSTART;
constexpr wchar_t kRunKey[] = L"Software\\Microsoft\\Windows\\CurrentVersion\\Run";
constexpr wchar_t kApprovedKey[] = L"Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\StartupApproved\\Run";

std::wstring KnownFolder(REFKNOWNFOLDERID id)
{
	PWSTR path = nullptr;
	EXPECT_HRESULT_SUCCEEDED(SHGetKnownFolderPath(id, KF_FLAG_DEFAULT, nullptr, &path));
	std::wstring result = path ? path : L"";
	CoTaskMemFree(path);
	return result;
}

// Log lines of this process that contain `text`.
int LogLines(const std::wstring &text)
{
	Log::Flush();
	const std::wstring path = Log::GetFilePath();
	if (path.empty()) {
		return 0;
	}
	int count = 0;
	for (const auto &line : testsupport::SplitLines(testsupport::ReadUtf16(path).value_or(L""))) {
		count += line.find(text) != std::wstring::npos;
	}
	return count;
}

TEST(Unpackaged, SettingsGoToAppDataAndLogsToLocalAppData)
{
	EXPECT_FALSE(HasPackageIdentity());
	const Paths paths = GetPaths();
	const std::wstring folder = KnownFolder(FOLDERID_RoamingAppData) + L"\\Mistpane";
	EXPECT_EQ(paths.config_folder, folder);
	EXPECT_EQ(paths.config_file, folder + L"\\config.cfg");
	EXPECT_EQ(paths.exclude_file, folder + L"\\dynamic-ws-exclude.csv");

	const std::wstring logs = KnownFolder(FOLDERID_LocalAppData) + L"\\Mistpane\\Logs";
	EXPECT_EQ(LogFolder(), logs);
	Log::OutputMessage(L"a line for the log folder");
	EXPECT_EQ(Log::GetFilePath().substr(0, logs.size() + 1), logs + L"\\");
	EXPECT_EQ(LogLines(L"a line for the log folder"), 1);
}

// Only "no package" means a run from a zip; any other failure of the same
// call is the fatal error it always was.
TEST(Unpackaged, AnyOtherFailureOfThePackageDataIsStillFatal)
{
	SetEnvironmentVariableW(L"MISTPANE_UNPACKAGED", L"0x80004005"); // E_FAIL
	MistpaneProcess run(testsupport::ScratchFolder());
	SetEnvironmentVariableW(L"MISTPANE_UNPACKAGED", L"1");
	ASSERT_TRUE(run.started());
	const HWND box = testsupport::WaitForWindow(run.pid(), L"Mistpane - Fatal error");
	ASSERT_NE(box, nullptr);
	EXPECT_TRUE(testsupport::MessageBoxText(box).starts_with(L"获取应用程序文件夹路径失败！"))
	    << testing::PrintToString(testsupport::MessageBoxText(box));
	testsupport::PressButton(box, IDOK);
	EXPECT_EQ(run.Wait(20s), 0xC0000602u);
}

using testsupport::ItemState;

const ItemState kOff = {L"开机启动", false, false};
const ItemState kOn = {L"开机启动", true, false};
const ItemState kOffInTaskManager = {L"开机启动被任务管理器禁用", false, true};

// HKEY_CURRENT_USER of this process is a scratch key of its own, so the
// prefix's real Run key is never touched.
class RunKey : public testing::Test
{
protected:
	void SetUp() override
	{
		// What reads the real user profile does so before it is swapped out:
		// the log opens its file, the run learns it has no package.
		Log::OutputMessage(L"Run key case starts.");
		ASSERT_FALSE(HasPackageIdentity());
		scratch_name_ = L"Software\\MistpaneTests\\" + std::to_wstring(GetCurrentProcessId());
		ASSERT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, scratch_name_.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr,
		                          &scratch_, nullptr),
		          ERROR_SUCCESS);
		ASSERT_EQ(RegOverridePredefKey(HKEY_CURRENT_USER, scratch_), ERROR_SUCCESS);
		menu_ = CreatePopupMenu();
		ASSERT_TRUE(AppendMenuW(menu_, MF_STRING, kItem, L"stale text"));
		exe_ = win32::GetExeLocation();
	}
	void TearDown() override
	{
		DestroyMenu(menu_);
		RegOverridePredefKey(HKEY_CURRENT_USER, nullptr);
		RegCloseKey(scratch_);
		RegDeleteTreeW(HKEY_CURRENT_USER, scratch_name_.c_str());
		RegDeleteKeyW(HKEY_CURRENT_USER, scratch_name_.c_str());
	}

	void SetRun(const std::optional<std::wstring> &command)
	{
		if (command) {
			ASSERT_EQ(RegSetKeyValueW(HKEY_CURRENT_USER, kRunKey, L"Mistpane", REG_SZ, command->c_str(),
			                          DWORD((command->size() + 1) * sizeof(wchar_t))),
			          ERROR_SUCCESS);
		} else {
			RegDeleteKeyValueW(HKEY_CURRENT_USER, kRunKey, L"Mistpane");
		}
	}
	std::optional<std::wstring> Run() const
	{
		wchar_t value[MAX_PATH * 4];
		DWORD size = sizeof(value);
		if (RegGetValueW(HKEY_CURRENT_USER, kRunKey, L"Mistpane", RRF_RT_REG_SZ, nullptr, value, &size) !=
		    ERROR_SUCCESS) {
			return std::nullopt;
		}
		return std::wstring(value);
	}
	// Task Manager's mark: 02 on, 03 off, each followed by eight bytes of time.
	void SetApproved(std::optional<BYTE> first)
	{
		if (first) {
			BYTE mark[12] = {*first, 0, 0, 0, 0x10, 0x20, 0x30, 0x40, 0x50, 0x60, 0x70, 0x01};
			ASSERT_EQ(RegSetKeyValueW(HKEY_CURRENT_USER, kApprovedKey, L"Mistpane", REG_BINARY, mark, sizeof(mark)),
			          ERROR_SUCCESS);
		} else {
			RegDeleteKeyValueW(HKEY_CURRENT_USER, kApprovedKey, L"Mistpane");
		}
	}
	// Only reading (and deleting, for the next case) is allowed on the Run key
	// from now on.
	void RefuseWrites()
	{
		HKEY run;
		ASSERT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, kRunKey, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &run, nullptr),
		          ERROR_SUCCESS);
		PSECURITY_DESCRIPTOR read_only = nullptr;
		ASSERT_TRUE(ConvertStringSecurityDescriptorToSecurityDescriptorW(L"D:P(A;;KRSD;;;WD)", SDDL_REVISION_1,
		                                                                 &read_only, nullptr));
		EXPECT_EQ(RegSetKeySecurity(run, DACL_SECURITY_INFORMATION, read_only), ERROR_SUCCESS);
		LocalFree(read_only);
		RegCloseKey(run);
	}

	ItemState Item()
	{
		Autostart::RefreshItem(menu_);
		return testsupport::ReadItem(menu_, kItem);
	}

	std::wstring Quoted() const { return L"\"" + exe_ + L"\""; }

	std::wstring scratch_name_;
	HKEY scratch_ = nullptr;
	HMENU menu_ = nullptr;
	std::wstring exe_;
};

TEST_F(RunKey, EachStateOfTheRegistryShowsItsRow)
{
	std::wstring shouted = exe_;
	CharUpperW(shouted.data());
	const struct {
		const char *what;
		std::optional<std::wstring> run;
		std::optional<BYTE> approved;
		ItemState item;
	} rows[] = {
	    {"absent", std::nullopt, std::nullopt, kOff},
	    {"this program", Quoted(), std::nullopt, kOn},
	    {"this program, in other letters", L"\"" + shouted + L"\"", std::nullopt, kOn},
	    {"this program, unquoted", exe_, std::nullopt, kOn},
	    {"on in Task Manager", Quoted(), 0x02, kOn},
	    {"off in Task Manager", Quoted(), 0x03, kOffInTaskManager},
	    {"a moved folder", L"\"C:\\Old place\\Mistpane.exe\"", std::nullopt, kOff},
	    {"only Task Manager's mark", std::nullopt, 0x03, kOff},
	};
	for (const auto &row : rows) {
		SetRun(row.run);
		SetApproved(row.approved);
		// The registry answers at once: the item is final on return.
		EXPECT_EQ(Item(), row.item) << row.what;
	}
	EXPECT_EQ(LogLines(L"startup"), 0);
}

// Only Task Manager's binary mark counts: one of another type, whatever its
// bytes, leaves the Run value to decide, and the item turns it off.
TEST_F(RunKey, AMarkOfAnotherTypeSaysNothingAboutTaskManager)
{
	const DWORD three = 3;
	const wchar_t text[] = L"03";
	const struct {
		const char *what;
		DWORD type;
		const void *data;
		DWORD size;
	} marks[] = {
	    {"a number", REG_DWORD, &three, sizeof(three)},
	    {"a string", REG_SZ, text, sizeof(text)},
	    {"an empty binary", REG_BINARY, nullptr, 0},
	};
	for (const auto &mark : marks) {
		SetRun(Quoted());
		ASSERT_EQ(RegSetKeyValueW(HKEY_CURRENT_USER, kApprovedKey, L"Mistpane", mark.type, mark.data, mark.size),
		          ERROR_SUCCESS);
		EXPECT_EQ(Item(), kOn) << mark.what;
		Autostart::Toggle();
		EXPECT_EQ(Run(), std::nullopt) << mark.what;
		EXPECT_EQ(Item(), kOff) << mark.what;
	}
	EXPECT_EQ(FindWindowW(nullptr, L"Mistpane - Error"), nullptr);
}

TEST_F(RunKey, ToggleWritesTheQuotedPathAndRemovesIt)
{
	const struct {
		const char *what;
		std::optional<std::wstring> before, after;
		ItemState item;
	} steps[] = {
	    {"absent", std::nullopt, Quoted(), kOn},
	    {"enabled", Quoted(), std::nullopt, kOff},
	    {"a moved folder", L"\"C:\\Old place\\Mistpane.exe\"", Quoted(), kOn},
	};
	for (const auto &step : steps) {
		SetRun(step.before);
		Autostart::Toggle();
		EXPECT_EQ(Run(), step.after) << step.what;
		EXPECT_EQ(Item(), step.item) << step.what;
	}
	EXPECT_EQ(LogLines(L"startup"), 0);
	EXPECT_EQ(FindWindowW(nullptr, L"Mistpane - Error"), nullptr);
}

// Task Manager's switch is the user's decision: one plain line, no box, and
// nothing written, as with the package's task.
TEST_F(RunKey, EnablingWhatTaskManagerSwitchedOffLogsOneLine)
{
	SetRun(L"\"C:\\Old place\\Mistpane.exe\"");
	SetApproved(0x03);
	Autostart::SetStartupState(StartupTaskState::Enabled);
	EXPECT_EQ(Run(), L"\"C:\\Old place\\Mistpane.exe\"");
	EXPECT_EQ(LogLines(L"Failed to change startup state."), 1);
	EXPECT_EQ(FindWindowW(nullptr, L"Mistpane - Error"), nullptr);
}

TEST_F(RunKey, ARefusedWriteIsReportedOnceAndChangesNothing)
{
	const struct {
		const char *what;
		std::optional<std::wstring> before;
	} cases[] = {
	    {"enabling", std::nullopt},
	    {"disabling", Quoted()},
	};
	int reports = 0;
	for (const auto &c : cases) {
		SetRun(c.before);
		RefuseWrites();
		auto toggled = std::async(std::launch::async, [] { Autostart::Toggle(); });
		const HWND box = testsupport::WaitForWindow(GetCurrentProcessId(), L"Mistpane - Error", 10s);
		ASSERT_NE(box, nullptr) << c.what;
		EXPECT_TRUE(testsupport::MessageBoxText(box).starts_with(L"Changing startup task state failed!"))
		    << testing::PrintToString(testsupport::MessageBoxText(box));
		testsupport::PressButton(box, IDOK);
		ASSERT_EQ(toggled.wait_for(10s), std::future_status::ready) << c.what;
		std::this_thread::sleep_for(200ms);
		EXPECT_EQ(FindWindowW(nullptr, L"Mistpane - Error"), nullptr) << "a second box, " << c.what;
		EXPECT_EQ(LogLines(L"Changing startup task state failed!"), ++reports) << c.what;
		EXPECT_EQ(Run(), c.before) << c.what;
		// Let the next case write its starting point.
		RegDeleteTreeW(HKEY_CURRENT_USER, kRunKey);
		RegDeleteKeyW(HKEY_CURRENT_USER, kRunKey);
	}
}

} // namespace
