#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <optional>
#include <vector>

#include "config/blacklist.hpp"
#include "config/configfile.hpp"
#include "config/paths.hpp"
#include "config/settingswatch.hpp"
#include "windows/messagewindow.hpp"
#include "settingsfiles.hpp"

using namespace testsupport;

namespace
{

// The window the watch posts its changes to: the tray's in the program.
MessageWindow &MainWindow()
{
	static MessageWindow window(L"MistpaneSettingsWatchTest", L"");
	return window;
}

size_t StartingWith(const std::vector<std::wstring> &lines, const std::wstring &start)
{
	size_t count = 0;
	for (const auto &line : lines) {
		count += line.starts_with(start);
	}
	return count;
}

// The settings paths of a settings folder at `folder`.
Paths UseFolder(const std::wstring &folder)
{
	return {folder, folder + L"\\config.cfg", folder + L"\\dynamic-ws-exclude.csv"};
}

// The files of `paths` as the run's owner makes them for the watch; they
// outlive it.
struct Files {
	explicit Files(const Paths &paths) : config(paths.config_file), blacklist(paths.exclude_file) {}
	std::vector<FollowedFile *> list() { return {&config, &blacklist}; }
	ConfigFile config;
	BlacklistFile blacklist;
};

bool Loads(int sleep_time, std::chrono::milliseconds within)
{
	return PumpUntil([&] { return Config::Current()->SLEEP_TIME == sleep_time; }, within);
}

std::string SleepTime(int value)
{
	return "sleep-time=" + std::to_string(value) + "\r\n";
}

// Stands in for ReadDirectoryChangesW while it lives: each watch asked for
// is noted, then handed to the real one or refused as a folder without
// change notification refuses it.
class WatchRecorder
{
public:
	struct Asked {
		std::wstring folder;
		BOOL subtree;
		DWORD changes;
	};
	explicit WatchRecorder(bool refuse) : saved_(settingswatch::ReadDirectoryChanges)
	{
		refuse_ = refuse;
		asked_.clear();
		settingswatch::ReadDirectoryChanges = Record;
	}
	~WatchRecorder() { settingswatch::ReadDirectoryChanges = saved_; }
	std::vector<Asked> asked() const
	{
		std::lock_guard lock(mutex_);
		return asked_;
	}

private:
	static BOOL WINAPI Record(HANDLE folder, LPVOID buffer, DWORD size, BOOL subtree, DWORD changes, LPDWORD bytes,
	                          LPOVERLAPPED overlapped, LPOVERLAPPED_COMPLETION_ROUTINE routine)
	{
		wchar_t name[MAX_PATH] = {};
		const DWORD length = GetFinalPathNameByHandleW(folder, name, MAX_PATH, 0);
		std::wstring path(name, length < MAX_PATH ? length : 0);
		if (path.starts_with(L"\\\\?\\")) {
			path = path.substr(4);
		}
		{
			std::lock_guard lock(mutex_);
			asked_.push_back({path, subtree, changes});
		}
		if (refuse_) {
			SetLastError(ERROR_INVALID_FUNCTION);
			return FALSE;
		}
		return ::ReadDirectoryChangesW(folder, buffer, size, subtree, changes, bytes, overlapped, routine);
	}

	settingswatch::ReadDirectoryChangesFn saved_;
	static inline bool refuse_ = false;
	static inline std::mutex mutex_;
	static inline std::vector<Asked> asked_;
};

// A settings folder whose parent is not there yet: nothing can be watched,
// which is said once, and once the folders come the files are followed.
TEST(SettingsWatch, AFolderThatCannotBeWatchedYetIsLoggedOnceAndFollowedOnceItIsThere)
{
	Config::Publish(Settings{});
	TempFolder root;
	const std::wstring roaming = root / L"RoamingState";
	const Paths paths = UseFolder(roaming + L"\\Mistpane");

	LogCapture log;
	Files files(paths);
	std::optional<SettingsWatch> watch;
	watch.emplace(MainWindow(), paths.config_folder, files.list());
	// More tries while the folder is still missing.
	PumpFor(std::chrono::milliseconds(2500));
	EXPECT_EQ(StartingWith(log.lines(), L"Failed to watch the settings folder"), 1u);

	ASSERT_TRUE(CreateDirectoryW(roaming.c_str(), nullptr));
	ASSERT_TRUE(CreateDirectoryW(paths.config_folder.c_str(), nullptr));
	WriteBytes(paths.config_file, SleepTime(42));
	EXPECT_TRUE(Loads(42, std::chrono::seconds(5)));
	watch.reset();
	EXPECT_EQ(StartingWith(log.lines(), L"The file changed on disk and has been read again: " + paths.config_file), 1u);
	EXPECT_EQ(StartingWith(log.lines(), L"Failed to watch the settings folder"), 1u);
	Config::Publish(Settings{});
}

// Beside the settings folder other programs write all day (%APPDATA%): the
// watch takes in the folder itself and only the names of its parent's
// folders, never a subtree.
TEST(SettingsWatch, OnlyTheSettingsFolderAndItsParentsFolderNamesAreWatched)
{
	Config::Publish(Settings{});
	TempFolder root;
	const std::wstring roaming = root / L"Roaming";
	const Paths paths = UseFolder(roaming + L"\\Mistpane");
	ASSERT_TRUE(CreateDirectoryW(roaming.c_str(), nullptr));
	ASSERT_TRUE(CreateDirectoryW(paths.config_folder.c_str(), nullptr));
	WriteBytes(paths.config_file, SleepTime(41));

	WatchRecorder recorder(false);
	Files files(paths);
	std::optional<SettingsWatch> watch;
	watch.emplace(MainWindow(), paths.config_folder, files.list());
	PumpFor(std::chrono::milliseconds(500));
	WriteBytes(paths.config_file, SleepTime(42));
	EXPECT_TRUE(Loads(42, std::chrono::seconds(1)));
	watch.reset();

	const auto asked = recorder.asked();
	ASSERT_FALSE(asked.empty());
	bool folder = false, parent = false;
	for (const auto &each : asked) {
		SCOPED_TRACE(testing::Message() << testing::PrintToString(each.folder) << " " << each.changes);
		EXPECT_FALSE(each.subtree);
		if (_wcsicmp(each.folder.c_str(), paths.config_folder.c_str()) == 0) {
			folder = true;
		} else {
			EXPECT_EQ(_wcsicmp(each.folder.c_str(), roaming.c_str()), 0);
			EXPECT_EQ(each.changes, DWORD(FILE_NOTIFY_CHANGE_DIR_NAME));
			parent = true;
		}
	}
	EXPECT_TRUE(folder);
	EXPECT_TRUE(parent);
	Config::Publish(Settings{});
}

// A folder whose file system keeps no record of changes (a network folder
// without change notification) is said once and not asked again; the files
// are looked at every few seconds instead.
TEST(SettingsWatch, AFolderWithoutChangeNoticesIsSaidOnceAndItsFilesAreLookedAtEveryFewSeconds)
{
	Config::Publish(Settings{});
	TempFolder root;
	const Paths paths = UseFolder(root / L"Mistpane");
	ASSERT_TRUE(CreateDirectoryW(paths.config_folder.c_str(), nullptr));
	WriteBytes(paths.config_file, SleepTime(41));

	WatchRecorder recorder(true);
	LogCapture log;
	Files files(paths);
	std::optional<SettingsWatch> watch;
	watch.emplace(MainWindow(), paths.config_folder, files.list());
	PumpFor(std::chrono::milliseconds(500));
	for (const int value : {42, 43}) {
		WriteBytes(paths.config_file, SleepTime(value));
		EXPECT_TRUE(Loads(value, std::chrono::seconds(5))) << value;
	}
	watch.reset();
	EXPECT_EQ(recorder.asked().size(), 1u) << "asked again";
	EXPECT_EQ(StartingWith(log.lines(), L"The settings folder gives no notice of changes"), 1u);
	EXPECT_EQ(StartingWith(log.lines(), L"Failed to watch the settings folder"), 0u);
	Config::Publish(Settings{});
}

// The watch follows a folder when it is renamed, the path does not: a
// folder above the settings folder renamed (the package's RoamingState, or
// %APPDATA% moved) and the path made again, edits at the path are followed.
TEST(SettingsWatch, AFolderAboveRenamedIsLetGoAndThePathWatchedAgain)
{
	struct Case {
		const wchar_t *renamed; // relative to the root
	};
	for (const Case &each : {Case{L"Package\\RoamingState"}, Case{L"Package"}}) {
		SCOPED_TRACE(testing::PrintToString(std::wstring(each.renamed)));
		Config::Publish(Settings{});
		TempFolder root;
		const Paths paths = UseFolder(root / L"Package\\RoamingState\\Mistpane");
		ASSERT_TRUE(CreateDirectoryW((root / L"Package").c_str(), nullptr));
		ASSERT_TRUE(CreateDirectoryW((root / L"Package\\RoamingState").c_str(), nullptr));
		ASSERT_TRUE(CreateDirectoryW(paths.config_folder.c_str(), nullptr));
		WriteBytes(paths.config_file, SleepTime(41));

		Files files(paths);
		std::optional<SettingsWatch> watch;
		watch.emplace(MainWindow(), paths.config_folder, files.list());
		PumpFor(std::chrono::milliseconds(500));
		const std::wstring renamed = root / each.renamed;
		ASSERT_TRUE(MoveFileExW(renamed.c_str(), (renamed + L".old").c_str(), 0)) << GetLastError();
		ASSERT_TRUE(CreateDirectoryW((root / L"Package").c_str(), nullptr) || GetLastError() == ERROR_ALREADY_EXISTS);
		ASSERT_TRUE(CreateDirectoryW((root / L"Package\\RoamingState").c_str(), nullptr));
		ASSERT_TRUE(CreateDirectoryW(paths.config_folder.c_str(), nullptr));
		WriteBytes(paths.config_file, SleepTime(42));
		EXPECT_TRUE(Loads(42, std::chrono::seconds(4)));
		// Now at the path: followed at once, not at the next look.
		PumpFor(std::chrono::milliseconds(300));
		WriteBytes(paths.config_file, SleepTime(43));
		EXPECT_TRUE(Loads(43, std::chrono::seconds(1)));
		watch.reset();
		RemoveTree(renamed + L".old");
	}
	Config::Publish(Settings{});
}

} // namespace
