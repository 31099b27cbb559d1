#include <gtest/gtest.h>
#include <windows.h>

#include <chrono>
#include <thread>

#include "mistpaneprocess.hpp"
#include "testsupport.hpp"

using namespace std::chrono_literals;

namespace
{

constexpr wchar_t kInstanceMutex[] = L"344635E9-9AE4-4E60-B128-D53E25AB70A7";

// A second start takes over: the running instance leaves its loop and ends
// normally, the new one runs on with its own tray window.
TEST(SecondStart, TheRunningInstanceStepsDownAndTheNewOneRunsOn)
{
	const std::wstring root = ProvisionedPackageRoot();
	MistpaneProcess first(root);
	ASSERT_TRUE(first.started()) << GetLastError();
	ASSERT_NE(first.WaitForTrayWindow(20s), nullptr) << "the first instance did not start";

	MistpaneProcess second(root);
	ASSERT_TRUE(second.started());
	EXPECT_EQ(first.Wait(20s), std::optional<DWORD>(0)) << "the first instance did not end on its own";
	const HWND window = second.WaitForTrayWindow(20s);
	ASSERT_NE(window, nullptr) << "the second instance did not start";
	std::this_thread::sleep_for(500ms);
	EXPECT_TRUE(second.running());

	// A third start finds the second in turn.
	MistpaneProcess third(root);
	EXPECT_EQ(second.Wait(20s), std::optional<DWORD>(0));
	EXPECT_NE(third.WaitForTrayWindow(20s), nullptr);
	PostMessageW(third.WaitForTrayWindow(1s), WM_CLOSE, 0, 0);
	EXPECT_EQ(third.Wait(20s), std::optional<DWORD>(0));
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
