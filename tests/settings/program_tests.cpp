#include <windows.h>
#include <shlobj.h>

#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <thread>

#include "mistpaneprocess.hpp"
#include "settingsfiles.hpp"
#include "testsupport.hpp"

using namespace std::chrono_literals;
using namespace testsupport;

namespace
{

// The real Mistpane.exe from the dist folder, with the package at `root` and
// its settings folder as each case left it.
struct Mistpane : MistpaneProcess {
	explicit Mistpane(const std::wstring &root) : MistpaneProcess(root, 0, Settings::AsTheyAre) {}
};

class ProgramTest : public ::testing::Test
{
protected:
	void SetUp() override { SHCreateDirectoryExW(nullptr, settings.c_str(), nullptr); }

	const std::wstring root = testsupport::ScratchFolder();
	const std::wstring settings = root + L"\\RoamingState\\Mistpane";
	const std::wstring config = settings + L"\\config.cfg";

	// What a save writes after reading the partial file below.
	const std::string partial = "accent=blur\r\nsleep-time=20\r\n";
	std::string SavedFromPartial() const
	{
		return Replace(Replace(StockConfig(), "accent=clear ;", "accent=blur  ;"), "sleep-time=10\r\n",
		               "sleep-time=20\r\n");
	}
};

// The file is read at start and the whole record written back at the end.
TEST_F(ProgramTest, ReadsTheSettingsAtStartAndSavesThemOnExit)
{
	WriteBytes(config, partial);
	Mistpane mistpane(root);
	ASSERT_TRUE(mistpane.started());
	const HWND tray = mistpane.WaitForTrayWindow();
	ASSERT_NE(tray, nullptr);
	EXPECT_EQ(ReadBytes(config), partial) << "nothing is written while it runs";

	PostMessageW(tray, WM_CLOSE, 0, 0);
	EXPECT_EQ(mistpane.Wait(), std::optional<DWORD>(0));
	EXPECT_EQ(ReadBytes(config), SavedFromPartial());
	EXPECT_FALSE(PathExists(config + L".tmp"));
}

// A file that already holds what the exit would write is not written again:
// its bytes and its last-write time stay.
TEST_F(ProgramTest, AnExitWithNothingToChangeLeavesTheFileAlone)
{
	WriteBytes(config, StockConfig());
	const FILETIME old_time{0x2A000000, 0x01D5F000}; // some day in 2020
	{
		const HANDLE file = CreateFileW(config.c_str(), FILE_WRITE_ATTRIBUTES, 0, nullptr, OPEN_EXISTING, 0, nullptr);
		ASSERT_NE(file, INVALID_HANDLE_VALUE);
		ASSERT_TRUE(SetFileTime(file, nullptr, nullptr, &old_time));
		CloseHandle(file);
	}
	Mistpane mistpane(root);
	const HWND tray = mistpane.WaitForTrayWindow();
	ASSERT_NE(tray, nullptr);

	PostMessageW(tray, WM_CLOSE, 0, 0);
	EXPECT_EQ(mistpane.Wait(), std::optional<DWORD>(0));
	EXPECT_EQ(ReadBytes(config), StockConfig());
	WIN32_FILE_ATTRIBUTE_DATA data{};
	ASSERT_TRUE(GetFileAttributesExW(config.c_str(), GetFileExInfoStandard, &data));
	EXPECT_EQ(CompareFileTime(&data.ftLastWriteTime, &old_time), 0) << "the file was written again";
}

TEST_F(ProgramTest, TheEndOfTheSessionSavesWithoutEndingTheProgram)
{
	WriteBytes(config, partial);
	Mistpane mistpane(root);
	ASSERT_TRUE(mistpane.started());
	const HWND tray = mistpane.WaitForTrayWindow();
	ASSERT_NE(tray, nullptr);

	// A cancelled restart for an update saves nothing; a log-off does.
	SendMessageW(tray, WM_ENDSESSION, FALSE, ENDSESSION_CLOSEAPP);
	EXPECT_EQ(ReadBytes(config), partial);
	SendMessageW(tray, WM_ENDSESSION, TRUE, static_cast<LPARAM>(ENDSESSION_LOGOFF));
	EXPECT_EQ(ReadBytes(config), SavedFromPartial());
	std::this_thread::sleep_for(300ms);
	EXPECT_TRUE(mistpane.running());
}

// The instance that steps down for a new one leaves the file to it.
TEST_F(ProgramTest, AnInstanceThatStepsDownDoesNotSave)
{
	WriteBytes(config, partial);
	Mistpane first(root);
	ASSERT_NE(first.WaitForTrayWindow(), nullptr);
	WriteBytes(config, "accent=opaque\r\n"); // edited by hand meanwhile

	Mistpane second(root);
	EXPECT_EQ(first.Wait(), std::optional<DWORD>(0));
	EXPECT_EQ(ReadBytes(config), "accent=opaque\r\n");

	const HWND tray = second.WaitForTrayWindow();
	ASSERT_NE(tray, nullptr);
	PostMessageW(tray, WM_CLOSE, 0, 0);
	EXPECT_EQ(second.Wait(), std::optional<DWORD>(0));
	EXPECT_EQ(ReadBytes(config), Replace(StockConfig(), "accent=clear ;", "accent=opaque;"));
}

// A first start greets the user once its icon is there, since the welcome
// says where to find it, and the start does not wait for the box: the stock
// files are in the new settings folder before it shows.
TEST_F(ProgramTest, TheFirstStartWelcomesOnceTheTrayIsThere)
{
	RemoveTree(root + L"\\RoamingState");
	Mistpane mistpane(root);
	ASSERT_TRUE(mistpane.started());
	const HWND box = testsupport::WaitForWindow(mistpane.pid(), L"Mistpane");
	ASSERT_NE(box, nullptr);
	EXPECT_EQ(testsupport::MessageBoxText(box),
	          testsupport::Shown(
	              L"欢迎使用 Mistpane!\n\n"
	              L"您可以使用任务栏图标来调整任务栏外观。如果您擅长，还可以直接编辑位于以下位置的配置文件: \"",
	              L"Welcome to Mistpane!\n\nRight-click its icon in the notification area to choose how your taskbar "
	              L"looks. If you don't see the icon, select Show hidden icons (^) beside the notification area. You "
	              L"can also edit the settings files by hand, in this folder: \"") +
	              settings + L"\"");
	const HWND tray = mistpane.WaitForTrayWindow(0ms);
	EXPECT_NE(tray, nullptr) << "the welcome came before the icon";
	EXPECT_EQ(ReadBytes(config), StockConfig());
	EXPECT_EQ(ReadBytes(settings + L"\\dynamic-ws-exclude.csv"), ReadBytes(SourceStockFile(L"dynamic-ws-exclude.csv")));

	testsupport::PressButton(box, IDOK);
	ASSERT_NE(tray, nullptr);
	PostMessageW(tray, WM_CLOSE, 0, 0);
	EXPECT_EQ(mistpane.Wait(), std::optional<DWORD>(0));
}

// A config.cfg too large to read (18 million empty lines once made every
// start die): the start says so, runs, and the exit saves beside the file.
TEST_F(ProgramTest, AnUnreadableFileIsReportedAtStartAndKeptAtExit)
{
	const std::string huge(18'000'000, '\n');
	WriteBytes(config, huge);
	Mistpane mistpane(root);
	ASSERT_TRUE(mistpane.started());
	const HWND box = testsupport::WaitForWindow(mistpane.pid(), L"Mistpane - Error");
	ASSERT_NE(box, nullptr) << "no report; exit code " << mistpane.Wait(1s).value_or(STILL_ACTIVE);
	EXPECT_TRUE(testsupport::MessageBoxText(box).starts_with(
	    testsupport::Shown(L"设置文件 ", L"The settings file ") + config +
	    testsupport::Shown(L" 无法使用（超过 4 MB）", L" cannot be used (it is larger than 4 MB)")));
	testsupport::PressButton(box, IDOK);
	const HWND tray = mistpane.WaitForTrayWindow();
	ASSERT_NE(tray, nullptr);

	PostMessageW(tray, WM_CLOSE, 0, 0);
	EXPECT_EQ(mistpane.Wait(), std::optional<DWORD>(0));
	EXPECT_TRUE(ReadBytes(config) == huge) << "the file was saved over";
	EXPECT_EQ(ReadBytes(config + L".new"), StockConfig());
}

// The user deletes the settings folder while the program runs, then quits
// with "退出": the settings are saved into the folder made again.
TEST_F(ProgramTest, TheExitSavesIntoASettingsFolderThatWasDeleted)
{
	WriteBytes(config, partial);
	Mistpane mistpane(root);
	const HWND tray = mistpane.WaitForTrayWindow();
	ASSERT_NE(tray, nullptr);
	RemoveTree(settings);
	// The settings watch holds the folder open. Wine keeps a removed folder
	// in being until its last handle closes, and the watch may open it again
	// first; on Windows the watch is told and lets go. Either way the files in it
	// are gone, and what matters is where the exit puts the settings.
	ASSERT_FALSE(PathExists(config));

	PostMessageW(tray, WM_CLOSE, 0, 0);
	EXPECT_EQ(mistpane.Wait(), std::optional<DWORD>(0));
	EXPECT_EQ(ReadBytes(config), SavedFromPartial());
}

// Something else stands where the settings belong. Each is said once, and
// the settings are kept where they can be found again.
TEST_F(ProgramTest, AFolderInPlaceOfTheFileGetsTheSaveBesideIt)
{
	WriteBytes(config, partial);
	Mistpane mistpane(root);
	const HWND tray = mistpane.WaitForTrayWindow();
	ASSERT_NE(tray, nullptr);
	ASSERT_TRUE(DeleteFileW(config.c_str()));
	ASSERT_TRUE(CreateDirectoryW(config.c_str(), nullptr));

	PostMessageW(tray, WM_CLOSE, 0, 0);
	EXPECT_EQ(mistpane.Wait(), std::optional<DWORD>(0));
	EXPECT_EQ(ReadBytes(config + L".new"), SavedFromPartial());
	EXPECT_EQ(GetFileAttributesW(config.c_str()) & FILE_ATTRIBUTE_DIRECTORY, DWORD(FILE_ATTRIBUTE_DIRECTORY));
	int said = 0;
	for (const auto &line : testsupport::LogLines(root)) {
		said += line.ends_with(L"A folder has taken the configuration file's place, so it is left as it is and the "
		                       L"settings are saved beside it: " +
		                       config + L".new");
	}
	EXPECT_EQ(said, 1);
}

TEST_F(ProgramTest, AFileInPlaceOfTheSettingsFolderIsSaidOnce)
{
	RemoveTree(settings);
	WriteBytes(settings, "not a folder");
	Mistpane mistpane(root);
	ASSERT_TRUE(mistpane.started());
	const HWND box = testsupport::WaitForWindow(mistpane.pid(), L"Mistpane - Error");
	ASSERT_NE(box, nullptr) << "no report";
	EXPECT_TRUE(testsupport::MessageBoxText(box).starts_with(
	    testsupport::Shown(L"设置文件夹的位置上是一个文件，设置无法读取或保存，请将它移走：",
	                       L"A file stands where the settings folder should be, so the settings can be neither read "
	                       L"nor saved. Please move it away: ") +
	    settings))
	    << testing::PrintToString(testsupport::MessageBoxText(box));
	testsupport::PressButton(box, IDOK);
	const HWND tray = mistpane.WaitForTrayWindow();
	ASSERT_NE(tray, nullptr);
	EXPECT_EQ(testsupport::WaitForWindow(mistpane.pid(), L"Mistpane", 300ms), nullptr) << "a welcome as well";

	PostMessageW(tray, WM_CLOSE, 0, 0);
	const auto code = mistpane.Wait(5s);
	EXPECT_EQ(code, std::optional<DWORD>(0)) << "a second box at exit";
	if (!code) {
		if (const HWND again = testsupport::WaitForWindow(mistpane.pid(), L"Mistpane - Error", 0ms)) {
			ADD_FAILURE() << testing::PrintToString(testsupport::MessageBoxText(again));
			testsupport::PressButton(again, IDOK);
		}
	}
	EXPECT_EQ(ReadBytes(settings), "not a folder");
}

// A kill during a save leaves its temporary file; the next start clears it.
TEST_F(ProgramTest, TheStartRemovesATemporaryFileAKilledSaveLeft)
{
	WriteBytes(config, partial);
	WriteBytes(config + L".tmp", "accent=opa");
	Mistpane mistpane(root);
	const HWND tray = mistpane.WaitForTrayWindow();
	ASSERT_NE(tray, nullptr);
	EXPECT_FALSE(PathExists(config + L".tmp"));
	EXPECT_EQ(ReadBytes(config), partial);
	PostMessageW(tray, WM_CLOSE, 0, 0);
	EXPECT_EQ(mistpane.Wait(), std::optional<DWORD>(0));
}

} // namespace
