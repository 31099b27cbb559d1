/*
 * Exercises first-start provisioning and the reset to stock files against real folders, checking
 * the bytes on disk, the message boxes shown and the lines logged. The fixture points a Paths
 * value into a temporary root and places the stock files beside the test executable; a case then
 * arranges the settings folder and calls CheckFirstRun or ApplyStock. The published Config and the
 * copies beside the executable outlive a case, so they are put back before and after each one.
 * Boxes are counted through a BoxWatcher that must exist before the call under test.
 */
#include <gtest/gtest.h>

#include <algorithm>

#include "config/configfile.hpp"
#include "config/paths.hpp"
#include "platform/win32.hpp"
#include "settingsfiles.hpp"

using namespace testsupport;

namespace
{

const wchar_t kConfig[] = L"config.cfg";
const wchar_t kExclude[] = L"dynamic-ws-exclude.csv";

std::wstring BesideExe(const std::wstring &name)
{
	std::wstring folder = win32::GetExeLocation();
	// Keeps the trailing separator: for C:\t\a.exe the last one is at index 4, so erasing from 5
	// leaves C:\t\. With no separator, npos + 1 wraps to 0 and the bare name remains.
	folder.erase(folder.find_last_of(L"\\/") + 1);
	return folder + name;
}

std::string Stock(const std::wstring &name)
{
	// Read from the source copy, not the one beside the executable, so the expected bytes stay
	// available after ProvideStock(false).
	return ReadBytes(SourceStockFile(name));
}

std::wstring Welcome(const std::wstring &folder)
{
	return testsupport::Shown(
	           L"欢迎使用 Mistpane!\n\n"
	           L"您可以使用任务栏图标来调整任务栏外观。如果您擅长，还可以直接编辑位于以下位置的配置文件: \"",
	           L"Welcome to Mistpane!\n\nRight-click its icon in the notification area to choose how your taskbar "
	           L"looks. If you don't see the icon, select Show hidden icons (^) beside the notification area. You can "
	           L"also edit the settings files by hand, in this folder: \"") +
	       folder + L"\"";
}

std::string Describe(const std::vector<BoxWatcher::Box> &boxes)
{
	std::string text;
	for (const auto &box : boxes) {
		// PrintToString turns the wide strings into narrow text that can be streamed into a
		// failure message.
		text += ::testing::PrintToString(box.caption) + ": " + ::testing::PrintToString(box.text) + "\n";
	}
	return text;
}

// The settings folder points into a fresh temporary folder; the stock files
// beside this executable are put in place (or taken away) per case.
class PathsTest : public ::testing::Test
{
protected:
	void SetUp() override
	{
		Config::Publish(Settings{});
		// Only the path strings are built here. The folder itself is not created, which is what
		// makes CheckFirstRun see a first start; cases that need the folder create it themselves.
		paths.config_folder = root / L"Mistpane";
		paths.config_file = paths.config_folder + L"\\" + kConfig;
		paths.exclude_file = paths.config_folder + L"\\" + kExclude;
		ProvideStock(true);
	}
	void TearDown() override
	{
		// Runs even after a failed assertion, so a case that took the stock files away cannot
		// starve the next one.
		ProvideStock(true);
		Config::Publish(Settings{});
	}

	static void ProvideStock(bool present)
	{
		for (const wchar_t *name : {kConfig, kExclude}) {
			if (present) {
				// FALSE lets the copy replace a file left from an earlier case. ASSERT_TRUE needs
				// a function returning void, and on failure it leaves only ProvideStock, not the
				// calling SetUp.
				ASSERT_TRUE(CopyFileW(SourceStockFile(name).c_str(), BesideExe(name).c_str(), FALSE));
			} else {
				// The result is ignored because a file that is already absent is the wanted state.
				DeleteFileW(BesideExe(name).c_str());
			}
		}
	}

	TempFolder root;
	Paths paths;
};

TEST_F(PathsTest, FirstStartWelcomesOnceAndProvisionsBothFiles)
{
	{
		BoxWatcher watcher;
		HeldBoxes later;
		CheckFirstRun(paths, later);
		// CheckFirstRun hands its welcome to the held boxes, so it must be shown before the
		// watcher is asked what appeared.
		later.Show();
		const auto boxes = watcher.boxes();
		ASSERT_EQ(boxes.size(), 1u) << Describe(boxes);
		EXPECT_EQ(boxes[0].caption, L"Mistpane");
		EXPECT_EQ(boxes[0].text, Welcome(paths.config_folder));
	}
	EXPECT_EQ(ReadBytes(paths.config_file), Stock(kConfig));
	EXPECT_EQ(ReadBytes(paths.exclude_file), Stock(kExclude));

	// The next start finds the folder and says nothing.
	WriteBytes(paths.config_file, "accent=blur\r\n");
	{
		BoxWatcher watcher;
		HeldBoxes later;
		CheckFirstRun(paths, later);
		later.Show();
		EXPECT_TRUE(watcher.boxes().empty());
	}
	EXPECT_EQ(ReadBytes(paths.config_file), "accent=blur\r\n") << "an existing file must be left alone";
}

TEST_F(PathsTest, AMissingFileAloneIsCopiedWithoutWelcome)
{
	// An existing folder is what suppresses the welcome, even though config.cfg is missing and has
	// to be copied.
	CreateDirectoryW(paths.config_folder.c_str(), nullptr);
	WriteBytes(paths.exclude_file, "class,Mine\r\n");
	{
		BoxWatcher watcher;
		HeldBoxes later;
		CheckFirstRun(paths, later);
		later.Show();
		EXPECT_TRUE(watcher.boxes().empty());
	}
	EXPECT_EQ(ReadBytes(paths.config_file), Stock(kConfig));
	EXPECT_EQ(ReadBytes(paths.exclude_file), "class,Mine\r\n");
}

TEST_F(PathsTest, ApplyStockOverwritesAndRecreatesTheFolder)
{
	CreateDirectoryW(paths.config_folder.c_str(), nullptr);
	WriteBytes(paths.config_file, "accent=opaque\r\n"); // newer than the stock file
	ApplyStock(paths, kConfig);
	EXPECT_EQ(ReadBytes(paths.config_file), Stock(kConfig));

	RemoveTree(paths.config_folder);
	ApplyStock(paths, kExclude);
	EXPECT_EQ(ReadBytes(paths.exclude_file), Stock(kExclude));
	EXPECT_FALSE(PathExists(paths.config_file)) << "only the named file is copied";
}

// Restore default settings and Reset exclusion list: the file replaced is
// kept as "<file>.bak", the newest one, and the log says so.
TEST_F(PathsTest, ApplyStockKeepsTheReplacedFileAsBak)
{
	const struct {
		const wchar_t *name;
		// A reference into the fixture's paths, so both rows use the very strings that ApplyStock
		// receives.
		const std::wstring &path;
	} cases[] = {{kConfig, paths.config_file}, {kExclude, paths.exclude_file}};
	CreateDirectoryW(paths.config_folder.c_str(), nullptr);
	for (const auto &c : cases) {
		SCOPED_TRACE(::testing::PrintToString(std::wstring(c.name)));
		const std::wstring backup = c.path + L".bak";
		WriteBytes(c.path, "first\r\n");
		// An older backup is already in place, so the case fails if the copy is skipped whenever a
		// .bak exists.
		WriteBytes(backup, "older\r\n");
		std::vector<std::wstring> lines;
		{
			// The capture lives only around the call; the lines are copied out so they can be
			// checked after it ends.
			LogCapture log;
			EXPECT_TRUE(ApplyStock(paths, c.name));
			lines = log.lines();
		}
		EXPECT_EQ(ReadBytes(c.path), Stock(c.name));
		EXPECT_EQ(ReadBytes(backup), "first\r\n") << "the newest replaced file is kept";
		const std::wstring said = L"Kept a copy of " + c.path + L" as " + backup;
		// Searched as a substring, so whatever the log puts before or after the message does not
		// matter.
		EXPECT_TRUE(std::ranges::any_of(lines, [&](const std::wstring &line) { return line.find(said) != line.npos; }))
		    << ::testing::PrintToString(lines);

		// A second reset keeps what the first one put there.
		WriteBytes(c.path, "second\r\n");
		EXPECT_TRUE(ApplyStock(paths, c.name));
		EXPECT_EQ(ReadBytes(backup), "second\r\n");
	}

	// Nothing to keep: no copy is made.
	RemoveTree(paths.config_folder);
	// A missing folder and file count as success: there is nothing to lose, so the absent backup
	// does not block the copy.
	EXPECT_TRUE(ApplyStock(paths, kConfig));
	EXPECT_FALSE(PathExists(paths.config_file + L".bak"));
}

// Without its copy the file is not replaced; the report names the place in
// the project's own sources, not the folder the build ran in.
TEST_F(PathsTest, AFileWhoseCopyCannotBeKeptIsNotReplaced)
{
	CreateDirectoryW(paths.config_folder.c_str(), nullptr);
	WriteBytes(paths.config_file, "accent=blur\r\n");
	const std::wstring backup = paths.config_file + L".bak";
	ASSERT_TRUE(CreateDirectoryW(backup.c_str(), nullptr)); // a folder cannot be overwritten by a file
	std::vector<std::wstring> lines;
	std::vector<BoxWatcher::Box> boxes;
	{
		LogCapture log;
		BoxWatcher watcher;
		EXPECT_FALSE(ApplyStock(paths, kConfig));
		boxes = watcher.boxes();
		lines = log.lines();
	}
	EXPECT_EQ(ReadBytes(paths.config_file), "accent=blur\r\n");
	ASSERT_EQ(boxes.size(), 1u) << Describe(boxes);
	EXPECT_EQ(boxes[0].caption, L"Mistpane - Error");
	// Only the text up to the blank line is fixed; the error detail that follows is left
	// unchecked.
	EXPECT_TRUE(boxes[0].text.starts_with(
	    testsupport::Shown(L"无法保留原文件的副本 \"" + backup + L"\"，文件未被替换。",
	                       L"Could not keep a copy of the file as \"" + backup + L"\", so it was not replaced.") +
	    L"\n\n"))
	    << ::testing::PrintToString(boxes[0].text);
	const auto report =
	    std::ranges::find_if(lines, [](const std::wstring &line) { return line.find(L" at function ") != line.npos; });
	// Must stop the case here, since the next check dereferences the iterator.
	ASSERT_NE(report, lines.end()) << ::testing::PrintToString(lines);
	// The opening parenthesis pins the start of the path: (src/config/paths.cpp: matches, while
	// (C:/b/src/config/paths.cpp: would not.
	EXPECT_NE(report->find(L"(src/config/paths.cpp:"), report->npos) << ::testing::PrintToString(*report);
}

TEST_F(PathsTest, MissingStockFilesAreReportedAndTheDefaultsStay)
{
	ProvideStock(false);
	Config::Publish(Settings{});
	{
		BoxWatcher watcher;
		HeldBoxes later;
		CheckFirstRun(paths, later);
		// Reading the missing file must add no box of its own: the three expected are one failure
		// for each of the two stock files plus the welcome.
		ConfigFile(paths.config_file).Read();
		later.Show();
		const auto boxes = watcher.boxes();
		// The copies' failures at once, the welcome once the start is done.
		ASSERT_EQ(boxes.size(), 3u) << Describe(boxes);
		// The welcome is last because it is held until Show, while the copy failures appear during
		// CheckFirstRun.
		EXPECT_EQ(boxes[2].text, Welcome(paths.config_folder));
		for (size_t i = 0; i < 2; ++i) {
			EXPECT_EQ(boxes[i].caption, L"Mistpane - Error");
			EXPECT_TRUE(boxes[i].text.starts_with(
			    testsupport::Shown(L"复制默认配置文件失败！", L"Could not copy the default settings file.") +
			    L"\n\nException from HRESULT: "))
			    << ::testing::PrintToString(boxes[i].text);
		}
	}
	// The folder is made before the copies are tried, so it remains although both failed.
	EXPECT_TRUE(win32::IsDirectory(paths.config_folder));
	EXPECT_FALSE(PathExists(paths.config_file));
	EXPECT_FALSE(PathExists(paths.exclude_file));
	EXPECT_EQ(*Config::Current(), Settings{});
}

TEST_F(PathsTest, AFolderThatCannotBeCreatedIsReported)
{
	// Its parent does not exist: only the last level is ever created.
	paths.config_folder = root / L"missing\\Mistpane";
	paths.config_file = paths.config_folder + L"\\" + kConfig;
	BoxWatcher watcher;
	ApplyStock(paths, kConfig);
	const auto boxes = watcher.boxes();
	// Exactly one box: once the folder cannot be made, no second report about the copy may follow.
	ASSERT_EQ(boxes.size(), 1u) << Describe(boxes);
	EXPECT_EQ(boxes[0].caption, L"Mistpane - Error");
	EXPECT_TRUE(boxes[0].text.starts_with(
	    testsupport::Shown(L"创建配置文件目录失败！", L"Could not create the settings folder.") + L"\n\n"))
	    << ::testing::PrintToString(boxes[0].text);
	EXPECT_FALSE(PathExists(root / L"missing"));
}

} // namespace
