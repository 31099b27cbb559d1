#include <gtest/gtest.h>

#include <thread>

#include "app/runtimestate.hpp"
#include "testsupport.hpp"

using namespace std::chrono_literals;

namespace
{

std::wstring MistpaneExe()
{
	// Test programs are in <build>/tests, the program in <build>/dist.
	wchar_t own[MAX_PATH * 4];
	std::wstring path(own, GetModuleFileNameW(nullptr, own, ARRAYSIZE(own)));
	path.erase(path.find_last_of(L'\\'));
	path.erase(path.find_last_of(L'\\') + 1);
	return path + L"dist\\Mistpane.exe";
}

TEST(Mistpane, RunsUntilItsMainThreadGetsAQuitMessageThenEndsWithZero)
{
	std::wstring command = L"\"" + MistpaneExe() + L"\"";
	STARTUPINFOW startup = {};
	startup.cb = sizeof(startup);
	PROCESS_INFORMATION process = {};
	ASSERT_TRUE(
	    CreateProcessW(nullptr, command.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &process))
	    << GetLastError();

	WaitForInputIdle(process.hProcess, 10000);
	EXPECT_EQ(WaitForSingleObject(process.hProcess, 1500), static_cast<DWORD>(WAIT_TIMEOUT))
	    << "it did not keep running";

	// The main thread runs the message loop; a quit message is the way out.
	bool posted = false;
	for (int i = 0; i < 100 && !(posted = PostThreadMessageW(process.dwThreadId, WM_QUIT, 0, 0)); ++i) {
		std::this_thread::sleep_for(50ms);
	}
	EXPECT_TRUE(posted);
	const bool ended = WaitForSingleObject(process.hProcess, 20000) == WAIT_OBJECT_0;
	EXPECT_TRUE(ended);
	DWORD code = STILL_ACTIVE;
	GetExitCodeProcess(process.hProcess, &code);
	if (!ended) {
		TerminateProcess(process.hProcess, 1);
	}
	EXPECT_EQ(code, 0u);
	CloseHandle(process.hThread);
	CloseHandle(process.hProcess);
}

TEST(ExitApp, RecordsTheReasonAndPostsAQuitMessage)
{
	for (const EXITREASON reason : {EXITREASON::NewInstance, EXITREASON::UserActionNoSave, EXITREASON::UserAction}) {
		EXPECT_EQ(ExitApp(reason), 0);
		EXPECT_EQ(exit_reason.load(), reason);
		MSG message;
		ASSERT_TRUE(PeekMessageW(&message, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE));
		EXPECT_EQ(message.wParam, 0u);
	}
}

} // namespace
