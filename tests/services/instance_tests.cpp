#include <gtest/gtest.h>
#include <windows.h>

#include <chrono>
#include <string>
#include <thread>

#include "mistpaneprocess.hpp"
#include "shellclient.hpp"
#include "testsupport.hpp"

using namespace std::chrono_literals;

namespace
{

constexpr wchar_t kInstanceMutex[] = L"344635E9-9AE4-4E60-B128-D53E25AB70A7";

std::string ReadBytes(const std::wstring &path)
{
	std::string bytes(64 * 1024, '\0');
	DWORD read = 0;
	const HANDLE file =
	    CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr);
	if (file == INVALID_HANDLE_VALUE) {
		return "<missing>";
	}
	ReadFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &read, nullptr);
	CloseHandle(file);
	bytes.resize(read);
	return bytes;
}

// A second start takes over: the running instance leaves its loop and ends
// without saving and without putting the taskbars back to the system look
// (the new instance is about to apply its own), and the new one runs on.
TEST(SecondStart, TheRunningInstanceStepsDownAndTheNewOneRunsOn)
{
	TestShell shell;
	const HWND taskbar = shell.main_taskbar();
	const std::wstring root = ProvisionedPackageRoot();
	// A file the user wrote by hand: an exit that saves rewrites it in full.
	const std::string by_hand = "accent=opaque\r\n";
	ASSERT_TRUE(testsupport::WriteFileBytes(ConfigFile(root), by_hand));

	MistpaneProcess first(root);
	ASSERT_TRUE(first.started()) << GetLastError();
	ASSERT_NE(first.WaitForTrayWindow(20s), nullptr) << "the first instance did not start";
	std::this_thread::sleep_for(300ms);
	const long themes = shell.theme_changes(taskbar);

	MistpaneProcess second(root);
	ASSERT_TRUE(second.started());
	EXPECT_EQ(first.Wait(20s), std::optional<DWORD>(0)) << "the first instance did not end on its own";
	const HWND window = second.WaitForTrayWindow(20s);
	ASSERT_NE(window, nullptr) << "the second instance did not start";
	std::this_thread::sleep_for(500ms);
	EXPECT_TRUE(second.running());
	EXPECT_EQ(ReadBytes(ConfigFile(root)), by_hand) << "the instance that stepped down saved its settings";
	EXPECT_EQ(shell.theme_changes(taskbar), themes) << "the instance that stepped down restored the taskbar";

	// A third start finds the second in turn; an ordinary exit of the third
	// then saves and restores, as the two above did not.
	MistpaneProcess third(root);
	EXPECT_EQ(second.Wait(20s), std::optional<DWORD>(0));
	ASSERT_NE(third.WaitForTrayWindow(20s), nullptr);
	std::this_thread::sleep_for(300ms);
	EXPECT_EQ(ReadBytes(ConfigFile(root)), by_hand);
	EXPECT_EQ(shell.theme_changes(taskbar), themes);
	PostMessageW(third.WaitForTrayWindow(1s), WM_CLOSE, 0, 0);
	EXPECT_EQ(third.Wait(20s), std::optional<DWORD>(0));
	EXPECT_NE(ReadBytes(ConfigFile(root)), by_hand);
	EXPECT_EQ(shell.theme_changes(taskbar), themes + 1);
}

// Another instance holds the mutex but has no window to ask: the message goes
// nowhere and the new instance starts anyway.
TEST(SecondStart, WithNoWindowOfTheOldInstanceStartsAnyway)
{
	const HANDLE other = CreateMutexW(nullptr, FALSE, kInstanceMutex);
	ASSERT_NE(other, nullptr);
	ASSERT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SUCCESS)) << "an instance is already running";

	MistpaneProcess mistpane(ProvisionedPackageRoot());
	ASSERT_TRUE(mistpane.started());
	const HWND window = mistpane.WaitForTrayWindow(20s);
	EXPECT_NE(window, nullptr);
	std::this_thread::sleep_for(500ms);
	EXPECT_TRUE(mistpane.running());
	PostMessageW(window, WM_CLOSE, 0, 0);
	EXPECT_EQ(mistpane.Wait(20s), std::optional<DWORD>(0));
	CloseHandle(other);
}

} // namespace
