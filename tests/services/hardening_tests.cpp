#include <gtest/gtest.h>
#include <windows.h>

#include "diagnostics/msplog.hpp"
#include "platform/hardening.hpp"
#include "platform/instance.hpp"
#include "platform/win32.hpp"
#include "testsupport.hpp"

namespace
{

int LogLines(const std::wstring &text)
{
	Log::Flush();
	int count = 0;
	if (!Log::GetFilePath().empty()) {
		for (const auto &line : testsupport::SplitLines(testsupport::ReadUtf16(Log::GetFilePath()).value_or(L""))) {
			count += line.find(text) != std::wstring::npos;
		}
	}
	return count;
}

// The test prefix maps N: to a folder Wine reports as a network drive.
TEST(ImageLoadPolicyFlags, AllowsRemoteImagesOnlyForAnExecutableOnANetworkDrive)
{
	ASSERT_EQ(GetDriveTypeW(L"N:\\"), static_cast<UINT>(DRIVE_REMOTE)) << "prefix lacks the network drive N:";
	const struct {
		const wchar_t *path;
		DWORD flags;
	} cases[] = {
	    {L"C:\\Program Files\\Mistpane\\Mistpane.exe", 7},
	    {L"C:\\", 7},
	    {L"N:\\Mistpane\\Mistpane.exe", 6},
	};
	for (const auto &c : cases) {
		EXPECT_EQ(win32::ImageLoadPolicyFlags(c.path), c.flags) << testing::PrintToString(std::wstring(c.path));
	}
	EXPECT_EQ(win32::ImageLoadPolicyFlags(win32::GetExeLocation()), 7u) << "the tests run from a local disk";
	EXPECT_EQ(LogLines(L"无法获取卷路径名。"), 0);
}

// No volume to be found: one report each, and remote images stay allowed
// rather than locking the program out of its own folder.
TEST(ImageLoadPolicyFlags, WithoutAVolumeLogsAndLeavesRemoteImagesAllowed)
{
	int reports = 0;
	for (const wchar_t *path : {L"", L"Q:\\no-such-drive\\Mistpane.exe"}) {
		EXPECT_EQ(win32::ImageLoadPolicyFlags(path), 6u) << testing::PrintToString(std::wstring(path));
		EXPECT_EQ(LogLines(L"无法获取卷路径名。"), ++reports);
	}
}

// Another instance holds the mutex: the first question says so, and once this
// process holds its own handle every later one says we are alone.
TEST(IsSingleInstance, FalseWhileAnotherHoldsTheMutexThenTrue)
{
	const HANDLE other = CreateMutexW(nullptr, FALSE, L"344635E9-9AE4-4E60-B128-D53E25AB70A7");
	ASSERT_NE(other, nullptr);
	ASSERT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SUCCESS)) << "an instance is already running";

	EXPECT_FALSE(win32::IsSingleInstance());
	EXPECT_TRUE(win32::IsSingleInstance());

	// Our handle keeps the mutex alive after the other instance is gone.
	CloseHandle(other);
	const HANDLE again = CreateMutexW(nullptr, FALSE, L"344635E9-9AE4-4E60-B128-D53E25AB70A7");
	EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ALREADY_EXISTS));
	CloseHandle(again);
	EXPECT_TRUE(win32::IsSingleInstance());
}

} // namespace
