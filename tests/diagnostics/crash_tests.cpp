// The crash path, watched from outside: a child copy of this program installs
// the crash guard as the program does, with a restore that logs a line, and
// ends by a fault of one kind; the test reads its exit code, its log and its
// dumps.
#include <gtest/gtest.h>

#include <chrono>
#include <stdexcept>
#include <string>
#include <thread>

#include "diagnostics/crashguard.hpp"
#include "diagnostics/msplog.hpp"
#include "diagnostics/packageidentity.hpp"
#include "testsupport.hpp"

using namespace std::chrono_literals;

namespace
{

using testsupport::LogFiles;
using testsupport::LogLines;
using testsupport::WithoutStamp;

void InstallLoggingGuard()
{
	CrashGuard::Install([] { Log::OutputMessage(L"Probe: the looks restored."); });
	Log::OutputMessage(L"Probe: guarded.");
}

// Never set: the recursion has no end, which the compiler cannot know.
volatile bool stop_recursing = false;

// Each call takes a page of stack, touching it, so the guard page is met.
int Recurse(int depth)
{
	if (stop_recursing) {
		return depth;
	}
	volatile char page[4096];
	page[0] = static_cast<char>(depth);
	return Recurse(depth + 1) + page[0];
}

} // namespace

CHILD_SCENARIO(crash_by_stack_overflow)
{
	InstallLoggingGuard();
	std::thread([] { Recurse(0); }).join();
	return 0;
}

CHILD_SCENARIO(crash_by_an_uncaught_exception_on_a_thread)
{
	InstallLoggingGuard();
	std::thread([] { throw std::runtime_error("probe"); }).join();
	return 0;
}

CHILD_SCENARIO(crash_by_an_uncaught_exception_on_the_main_thread)
{
	InstallLoggingGuard();
	throw std::bad_alloc();
}

// The restore itself faults: the process ends at once, with the first code.
CHILD_SCENARIO(crash_inside_the_crash_path)
{
	CrashGuard::Install([] { RaiseException(0xE0000002, EXCEPTION_NONCONTINUABLE, 0, nullptr); });
	Log::OutputMessage(L"Probe: guarded.");
	*static_cast<volatile int *>(nullptr) = 1;
	return 0;
}

// The dump cannot be written: another thread holds the loader lock, which
// the dump writer needs to list the modules (Microsoft's own example of why
// a dump written in the crashing process may never finish). The crash path
// gives it a few seconds and ends.
CHILD_SCENARIO(crash_while_the_dump_cannot_be_written)
{
	InstallLoggingGuard();
	using LockLoader = LONG(NTAPI *)(ULONG, ULONG *, ULONG_PTR *);
	const auto lock = reinterpret_cast<LockLoader>(
	    reinterpret_cast<void *>(GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "LdrLockLoaderLock")));
	if (!lock) {
		return 2;
	}
	HANDLE locked = CreateEventW(nullptr, TRUE, FALSE, nullptr);
	std::thread([&] {
		ULONG_PTR cookie = 0;
		lock(0, nullptr, &cookie);
		SetEvent(locked);
		Sleep(INFINITE);
	}).detach();
	WaitForSingleObject(locked, INFINITE);
	*static_cast<volatile int *>(nullptr) = 1;
	return 0;
}

// A fault on a thread that holds the loader lock (inside a library's
// start-up, say), right after the guard is installed: the path's threads must
// have begun by then, since a thread's start takes the loader lock too.
CHILD_SCENARIO(crash_holding_the_loader_lock_right_after_the_install)
{
	Log::OutputMessage(L"Probe: started.");
	using LockLoader = LONG(NTAPI *)(ULONG, ULONG *, ULONG_PTR *);
	const auto lock = reinterpret_cast<LockLoader>(
	    reinterpret_cast<void *>(GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "LdrLockLoaderLock")));
	if (!lock) {
		return 2;
	}
	CrashGuard::Install([] { Log::OutputMessage(L"Probe: the looks restored."); });
	ULONG_PTR cookie = 0;
	lock(0, nullptr, &cookie);
	*static_cast<volatile int *>(nullptr) = 1;
	return 0;
}

// The start after a crash: says what the crash left.
CHILD_SCENARIO(start_after_a_crash)
{
	InstallLoggingGuard();
	CrashGuard::ReportPreviousCrash();
	return 0;
}

TEST(CrashGuard, EveryKindOfFaultRestoresTheLooksAndEndsWithItsCode)
{
	struct Case {
		const char *scenario;
		DWORD code;
		bool restored;             // the restore ran (and logged) before the end
		const wchar_t *crash_line; // the start of the crash line; null: none
		const wchar_t *next_start; // what the next start logs about the dump
	};
	const Case cases[] = {
	    {"crash_by_stack_overflow", EXCEPTION_STACK_OVERFLOW, true, L"Mistpane crashed with exception 0xC00000FD",
	     L"The previous run crashed; its dump is \""},
	    {"crash_by_an_uncaught_exception_on_a_thread", CrashGuard::kUncaughtExceptionCode, true,
	     L"Mistpane crashed with exception 0xE0000001", L"The previous run crashed; its dump is \""},
	    {"crash_by_an_uncaught_exception_on_the_main_thread", CrashGuard::kUncaughtExceptionCode, true,
	     L"Mistpane crashed with exception 0xE0000001", L"The previous run crashed; its dump is \""},
	    {"crash_inside_the_crash_path", EXCEPTION_ACCESS_VIOLATION, false, nullptr, nullptr},
	    {"crash_while_the_dump_cannot_be_written", EXCEPTION_ACCESS_VIOLATION, true,
	     L"Mistpane crashed with exception 0xC0000005", L"The previous run crashed; its dump did not finish: \""},
	    {"crash_holding_the_loader_lock_right_after_the_install", EXCEPTION_ACCESS_VIOLATION, true,
	     L"Mistpane crashed with exception 0xC0000005", L"The previous run crashed; its dump did not finish: \""},
	};
	for (const auto &c : cases) {
		SCOPED_TRACE(c.scenario);
		const std::wstring root = testsupport::ScratchFolder();
		{
			testsupport::ChildProcess child(c.scenario, root);
			const auto code = child.Wait(20s);
			ASSERT_TRUE(code.has_value()) << "still running";
			EXPECT_EQ(*code, c.code);
		}
		auto lines = LogLines(root);
		std::wstring all;
		for (const auto &line : lines) {
			all += WithoutStamp(line) + L"\n";
		}
		ASSERT_GE(lines.size(), 1u);
		EXPECT_EQ(all.find(L"Probe: the looks restored.") != std::wstring::npos, c.restored)
		    << testing::PrintToString(all);
		if (c.crash_line) {
			EXPECT_NE(all.find(c.crash_line), std::wstring::npos) << testing::PrintToString(all);
		}
		if (c.next_start) {
			for (const auto &file : LogFiles(root)) {
				DeleteFileW(file.c_str());
			}
			testsupport::ChildProcess next("start_after_a_crash", root);
			EXPECT_EQ(next.Wait(20s), 0u);
			std::wstring told;
			for (const auto &line : LogLines(root)) {
				told += WithoutStamp(line) + L"\n";
			}
			EXPECT_NE(told.find(c.next_start), std::wstring::npos) << testing::PrintToString(told);
		}
	}
}
