/*
 * Checks both ends of shutdown: a launched copy of the program must exit when a quit message is
 * posted to it, and ExitApp, called on the test's own thread, must post one.
 */
#include <gtest/gtest.h>

#include <thread>

#include "app/runtimestate.hpp"
#include "mistpaneprocess.hpp"
#include "testsupport.hpp"

using namespace std::chrono_literals;

namespace
{

TEST(Mistpane, RunsUntilItsMainThreadGetsAQuitMessageThenEndsWithZero)
{
	testsupport::Process mistpane{testsupport::Launch(MistpanePath())};
	ASSERT_TRUE(mistpane.started()) << GetLastError();

	WaitForInputIdle(mistpane.process(), 10000);
	EXPECT_FALSE(mistpane.Wait(1500ms)) << "it did not keep running";

	// The main thread runs the message loop; a quit message is the way out.
	bool posted = false;
	// Posting fails while the target thread has no message queue, so it is tried up to 100 times,
	// 50 ms apart.
	for (int i = 0; i < 100 && !(posted = PostThreadMessageW(mistpane.thread_id(), WM_QUIT, 0, 0)); ++i) {
		std::this_thread::sleep_for(50ms);
	}
	EXPECT_TRUE(posted);
	const std::optional<DWORD> code = mistpane.Wait(20000ms);
	EXPECT_TRUE(code.has_value());
	// STILL_ACTIVE is 259, so a process that has not ended cannot pass for exit code zero.
	EXPECT_EQ(code.value_or(STILL_ACTIVE), 0u);
}

TEST(ExitApp, RecordsTheReasonAndPostsAQuitMessage)
{
	// Starts as a reason outside the list, so the first comparison cannot pass unless ExitApp
	// writes it.
	EXITREASON why = EXITREASON::CheckStepsIn;
	for (const EXITREASON reason : {EXITREASON::NewInstance, EXITREASON::UserActionNoSave, EXITREASON::UserAction}) {
		EXPECT_EQ(ExitApp(why, reason), 0);
		EXPECT_EQ(why, reason);
		MSG message;
		ASSERT_TRUE(PeekMessageW(&message, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE));
		EXPECT_EQ(message.wParam, 0u);
	}
}

} // namespace
