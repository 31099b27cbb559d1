#include <windows.h>

#include <gtest/gtest.h>

#include "config/paths.hpp"
#include "diagnostics/packageidentity.hpp"

namespace
{

// The package's roaming folder comes from the platform; this program's test
// package lives under MISTPANE_PACKAGE_ROOT.
TEST(GetPaths, PutsBothFilesInMistpaneInsideTheRoamingFolder)
{
	wchar_t root[32767];
	const DWORD length = GetEnvironmentVariableW(L"MISTPANE_PACKAGE_ROOT", root, ARRAYSIZE(root));
	ASSERT_GT(length, 0u);
	const std::wstring folder = std::wstring(root, length) + L"\\RoamingState\\Mistpane";

	const Paths paths = GetPaths();
	EXPECT_EQ(paths.config_folder, folder);
	EXPECT_EQ(paths.config_file, folder + L"\\config.cfg");
	EXPECT_EQ(paths.exclude_file, folder + L"\\dynamic-ws-exclude.csv");
	// In the package, the logs go to its temporary folder.
	EXPECT_TRUE(HasPackageIdentity());
	EXPECT_EQ(LogFolder(), std::wstring(root, length) + L"\\TempState");
}

} // namespace
