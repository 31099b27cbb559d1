// The observer against a probe whose calls are known, before it is trusted
// with Mistpane.
#include <gtest/gtest.h>

#include "observer.hpp"
#include "probe_records.hpp"

namespace
{

std::wstring Probe()
{
	return ExecutableFolder() + L"swca-probe.exe";
}

TEST(AccentObserver, RecordsEveryCallWithItsArgumentsAndRecord)
{
	AccentObserver observer(Probe(), L"table");
	ASSERT_TRUE(observer.started()) << observer.start_error();
	DWORD code = 0;
	// The list is read only after the program has ended, so no later call can change it.
	ASSERT_TRUE(observer.wait_exit(20000, &code));
	EXPECT_TRUE(observer.armed());

	const auto calls = observer.calls();
	constexpr size_t table = std::size(kProbeRecords);
	// The probe's exit code is its own count of calls, which is checked apart from the observer's
	// count.
	ASSERT_EQ(code, table + kProbeThreadCalls);
	ASSERT_EQ(calls.size(), table + kProbeThreadCalls);
	for (size_t i = 0; i < table; ++i) {
		SCOPED_TRACE(i);
		const auto &want = kProbeRecords[i];
		const auto &got = calls[i];
		EXPECT_EQ(reinterpret_cast<uintptr_t>(got.window), want.window);
		EXPECT_EQ(got.attribute, want.attribute);
		EXPECT_EQ(got.size, want.size);
		// The same rule the observer applies. The rows with attribute 20 and with size 8 give
		// false; the other five give true.
		const bool policy = want.attribute == 19 && want.size >= 16;
		ASSERT_EQ(got.has_policy, policy);
		if (policy) {
			EXPECT_EQ(got.state, want.state);
			EXPECT_EQ(got.flags, want.flags);
			EXPECT_EQ(got.gradient, want.gradient);
			EXPECT_EQ(got.animation, want.animation);
		}
	}
	// The breakpoint was re-armed for a thread that was not the first caller.
	for (int i = 0; i < kProbeThreadCalls; ++i) {
		// The second thread's calls follow the table, so with seven rows they sit at indexes 7, 8
		// and 9.
		const auto &got = calls[table + i];
		EXPECT_EQ(reinterpret_cast<uintptr_t>(got.window), kProbeThreadWindow);
		// The gradient numbers the calls, from 0x80000000 to 0x80000002, so a lost or swapped one
		// shows.
		EXPECT_EQ(got.gradient, 0x80000000u + i);
		EXPECT_NE(got.thread, calls[0].thread);
	}
}

TEST(AccentObserver, MissesNoCallOfALongRunInOrder)
{
	constexpr int count = 2000;
	AccentObserver observer(Probe(), L"repeat " + std::to_wstring(count));
	DWORD code = 0;
	ASSERT_TRUE(observer.wait_exit(60000, &code));
	ASSERT_EQ(code, DWORD(count));
	const auto calls = observer.calls();
	ASSERT_EQ(calls.size(), size_t(count));
	for (int i = 0; i < count; ++i) {
		// Each call carries its own index as gradient: the first mismatch tells where a call was
		// lost, doubled or moved.
		ASSERT_EQ(calls[i].gradient, uint32_t(i));
		if (i) {
			ASSERT_GE(calls[i].time_ms, calls[i - 1].time_ms);
		}
	}
}

TEST(AccentObserver, HandsTheProgramsOwnExceptionsBackToIt)
{
	AccentObserver observer(Probe(), L"exception");
	DWORD code = 0;
	ASSERT_TRUE(observer.wait_exit(20000, &code));
	// One call alone gives 1; an exception that did not reach the handler would add
	// kProbeLostException and give 1001.
	EXPECT_EQ(code, 1u) << "the probe's own handler never saw its exception";
	EXPECT_EQ(observer.call_count(), 1u);
}

TEST(AccentObserver, ReportsAProgramThatCannotStart)
{
	AccentObserver observer(ExecutableFolder() + L"no-such-program.exe");
	EXPECT_FALSE(observer.started());
	EXPECT_EQ(observer.start_error(), DWORD(ERROR_FILE_NOT_FOUND));
	// With no program there is no exit code to return, so the wait reports false.
	EXPECT_FALSE(observer.wait_exit(100));
}

} // namespace
