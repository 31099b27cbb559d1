#include <gtest/gtest.h>

#include <optional>

#include "config/paths.hpp"
#include "config/settingswatch.hpp"
#include "settingsfiles.hpp"

using namespace testsupport;

namespace
{

size_t StartingWith(const std::vector<std::wstring> &lines, const std::wstring &start)
{
	size_t count = 0;
	for (const auto &line : lines) {
		count += line.starts_with(start);
	}
	return count;
}

// A settings folder whose parent is not there yet: nothing can be watched,
// which is said once, and once the folders come the files are followed.
TEST(SettingsWatch, AFolderThatCannotBeWatchedYetIsLoggedOnceAndFollowedOnceItIsThere)
{
	Settings::Defaults().Apply();
	TempFolder root;
	const std::wstring roaming = root / L"RoamingState";
	config_folder = roaming + L"\\Mistpane";
	config_file = config_folder + L"\\config.cfg";
	exclude_file = config_folder + L"\\dynamic-ws-exclude.csv";

	LogCapture log;
	std::optional<SettingsWatch> watch;
	watch.emplace();
	// Two more tries, a second apart, while the folder is still missing.
	PumpFor(std::chrono::milliseconds(2500));
	EXPECT_EQ(StartingWith(log.lines(), L"Failed to watch the settings folder"), 1u);

	ASSERT_TRUE(CreateDirectoryW(roaming.c_str(), nullptr));
	ASSERT_TRUE(CreateDirectoryW(config_folder.c_str(), nullptr));
	WriteBytes(config_file, "sleep-time=42\r\n");
	EXPECT_TRUE(PumpUntil([] { return Config::Load(Config::SLEEP_TIME) == 42; }, std::chrono::seconds(5)));
	watch.reset();
	EXPECT_EQ(StartingWith(log.lines(), L"The file changed on disk and has been read again: " + config_file), 1u);
	EXPECT_EQ(StartingWith(log.lines(), L"Failed to watch the settings folder"), 1u);
	Settings::Defaults().Apply();
}

} // namespace
