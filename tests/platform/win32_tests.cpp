/*
 * Exercises the platform helpers against the running system: build checks, file tests, text
 * conversion, link classes, waiting and COM creation. Table-driven cases pair an input with its
 * expected answer. Where a helper must stay quiet, the test takes a LogState before and after the
 * calls and compares the two; where it must report, the test reads the last log line straight
 * after the call, so nothing else may log in between.
 */
#include <gtest/gtest.h>
#include <shobjidl.h>

#include <future>
#include <thread>

#include "config/valuetypes.hpp"
#include "diagnostics/errorreporting.hpp"
#include "diagnostics/msplog.hpp"
#include "platform/createinstance.hpp"
#include "platform/win32.hpp"
#include "platform/windows11.hpp"
#include "testsupport.hpp"
#include "windows/eventhook.hpp"

using namespace std::chrono_literals;

namespace
{

// What this process has logged so far: whether the log was started, and
// the size of its file.
struct LogState {
	bool attempted;
	// In bytes, or -1 when there is no log file to measure, which keeps a missing file distinct
	// from an empty one.
	long long size;
	bool operator==(const LogState &) const = default;
};

LogState CurrentLog()
{
	WIN32_FILE_ATTRIBUTE_DATA data = {};
	const std::wstring &path = Log::GetFilePath();
	long long size = -1;
	if (!path.empty() && GetFileAttributesExW(path.c_str(), GetFileExInfoStandard, &data)) {
		// The size comes in two 32-bit halves; the high one is widened before the shift, which
		// would otherwise overflow.
		size = (static_cast<long long>(data.nFileSizeHigh) << 32) | data.nFileSizeLow;
	}
	return {Log::InitAttempted(), size};
}

// Gives an empty string both for an unreadable log and for one without lines, so a search in the
// result simply fails.
std::wstring LastLogLine()
{
	const auto text = testsupport::ReadUtf16(Log::GetFilePath());
	if (!text) {
		return {};
	}
	const auto lines = testsupport::SplitLines(*text);
	return lines.empty() ? std::wstring() : lines.back();
}

// Asks ntdll directly, because the documented version calls can answer according to the program's
// manifest. The result is 0 for anything but version 10.0, which the caller treats as a failed
// precondition.
unsigned int RunningBuild()
{
	using RtlGetVersionFn = LONG(WINAPI *)(OSVERSIONINFOW *);
	const auto get_version = reinterpret_cast<RtlGetVersionFn>(
	    reinterpret_cast<void *>(GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "RtlGetVersion")));
	OSVERSIONINFOW info = {};
	// The call requires the structure's size to be filled in beforehand.
	info.dwOSVersionInfoSize = sizeof(info);
	get_version(&info);
	return info.dwMajorVersion == 10 && info.dwMinorVersion == 0 ? info.dwBuildNumber : 0;
}

TEST(WindowsBuild, AnswersByTheRunningBuildWithoutAReport)
{
	const unsigned int running = RunningBuild();
	ASSERT_NE(running, 0u) << "not Windows 10";
	// A run under a prefix that fakes an older build names the build it
	// expects, so this cannot pass on the wrong prefix.
	wchar_t expected[16];
	// An unset variable gives length 0 and skips the check, so an ordinary run needs no setup.
	if (const DWORD n = GetEnvironmentVariableW(L"MISTPANE_EXPECTED_BUILD", expected, ARRAYSIZE(expected))) {
		ASSERT_EQ(running, std::stoul(std::wstring(expected, n)));
	}

	const LogState before = CurrentLog();
	// The running build and its neighbours pin the comparison as inclusive: on 19045, 19044 and
	// 19045 must answer true and 19046 false.
	for (const unsigned int build : {10240u, kFluentBuild, running - 1, running, running + 1, 22000u, 99999u}) {
		EXPECT_EQ(win32::IsAtLeastBuild(build), running >= build) << build;
	}
	// Windows 11 still says 10.0: only its build tells.
	EXPECT_EQ(win32::IsWindows11(), running >= 22000u) << running;
	EXPECT_EQ(CurrentLog(), before) << "a version check was reported";
}

TEST(FileTests, TellFilesFromFoldersAndMissingPaths)
{
	const std::wstring folder = testsupport::ScratchFolder();
	const std::wstring file = folder + L"\\file.txt";
	ASSERT_TRUE(testsupport::WriteFileBytes(file, "x"));

	struct Case {
		std::wstring path;
		bool is_file, is_folder;
	};
	const Case cases[] = {
	    {file, true, false},
	    {folder, false, true},
	    {folder + L"\\", false, true},
	    {folder + L"\\missing.txt", false, false},
	    {folder + L"\\missing\\file.txt", false, false}, // parent folder missing too
	    {folder + L"\\文件夹", false, false},
	};
	const LogState before = CurrentLog();
	for (const auto &c : cases) {
		EXPECT_EQ(win32::FileExists(c.path), c.is_file) << c.path;
		EXPECT_EQ(win32::IsDirectory(c.path), c.is_folder) << c.path;
	}
	EXPECT_EQ(CurrentLog(), before) << "a missing path was reported";
}

TEST(GetExeLocation, IsTheFullPathOfThisProgram)
{
	EXPECT_EQ(win32::GetExeLocation(), testsupport::ModulePath());
	// Comparing addresses shows that both calls return a reference to the same string, not a fresh
	// copy.
	EXPECT_EQ(&win32::GetExeLocation(), &win32::GetExeLocation());
}

TEST(Utf8ToWide, ConvertsValidTextAndGivesNothingForInvalid)
{
	struct Case {
		const char *narrow;
		std::wstring wide;
	};
	// One bad sequence empties the whole result, not just the bad part. C3 must be followed by a
	// byte from 80 to BF, which 28 is not, and E8 AE is a three-byte character missing its last
	// byte.
	const Case cases[] = {
	    {"", L""},
	    {"void __cdecl Log::Flush(void)", L"void __cdecl Log::Flush(void)"},
	    {"\xE8\xAE\xBE\xE7\xBD\xAE", L"设置"},
	    {"a\xF0\x9F\x98\x80z", L"a\U0001F600z"}, // four bytes become a surrogate pair
	    {"bad \xC3\x28 byte", L""},
	    {"cut short \xE8\xAE", L""},
	};
	for (const auto &c : cases) {
		EXPECT_EQ(Utf8ToWide(c.narrow), c.wide) << c.narrow;
	}
}

TEST(OpenLink, UsesTheHttpsClassOnlyForHttpsLinks)
{
	struct Case {
		std::wstring link;
		std::wstring shell_class;
	};
	// The bare word "https" is enough for that class, while other schemes and even an empty link
	// fall back to "http".
	const Case cases[] = {
	    {L"https://example.org/tips", L"https"},
	    {L"http://example.org/", L"http"},
	    {L"HTTPS://example.org/", L"http"}, // only a lower-case s counts
	    {L"ftp://example.org/", L"http"},
	    {L"https", L"https"},
	    {L"http", L"http"},
	    {L"", L"http"},
	};
	for (const auto &c : cases) {
		EXPECT_EQ(win32::LinkClass(c.link), c.shell_class) << c.link;
	}
}

// The main thread's waits: another thread's send and a hook's event are taken
// while it waits (a plain wait would hold both until it ends), a posted
// message is left for the message loop, and the timeout still ends it.
TEST(WaitPumping, TakesSentMessagesAndHookEventsButNoPostedMessage)
{
	// Manual reset: once set it stays set, so each round has to clear it before waiting again.
	const HANDLE done = CreateEventW(nullptr, TRUE, FALSE, nullptr);
	ASSERT_NE(done, nullptr);
	// A message-only window owned by this thread, so a send from another thread completes only
	// when this thread takes it.
	const HWND window = CreateWindowExW(0, L"STATIC", L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, nullptr, nullptr);
	ASSERT_NE(window, nullptr);
	const EventHook hook(EVENT_SYSTEM_SOUND, EVENT_SYSTEM_SOUND,
	                     [&](DWORD, const Window &, LONG, LONG, DWORD, DWORD) { SetEvent(done); });
	ASSERT_NE(hook.handle(), nullptr);
	struct Case {
		const char *name;
		// A plain function pointer, so the lambdas below cannot capture and receive the window and
		// the event as arguments.
		void (*act)(HWND window, HANDLE done);
	};
	const Case cases[] = {
	    {"a send from another thread",
	     [](HWND window, HANDLE done) {
		     DWORD_PTR answer = 0;
		     // The 10 s limit outlasts the 5 s wait below. If the wait did not take the send, it
		     // would time out before this thread could set the event, yet the join would still
		     // return.
		     SendMessageTimeoutW(window, WM_NULL, 0, 0, SMTO_NORMAL, 10000, &answer);
		     SetEvent(done);
	     }},
	    {"a hook's event", [](HWND window, HANDLE) { NotifyWinEvent(EVENT_SYSTEM_SOUND, window, OBJID_WINDOW, 0); }},
	};
	for (const Case &c : cases) {
		SCOPED_TRACE(c.name);
		ResetEvent(done);
		// Posted before the wait begins, so it sits in the queue the whole time and would be lost
		// if the wait removed posted messages.
		PostMessageW(window, WM_USER, 0, 0);
		std::thread other(c.act, window, done);
		EXPECT_EQ(win32::WaitPumping(done, 5000), WAIT_OBJECT_0);
		// Joined before the next round, so a late SetEvent cannot land after the reset.
		other.join();
		MSG message;
		EXPECT_TRUE(PeekMessageW(&message, window, WM_USER, WM_USER, PM_REMOVE)) << "the posted message is gone";
	}
	ResetEvent(done);
	const ULONGLONG before = GetTickCount64();
	EXPECT_EQ(win32::WaitPumping(done, 100), static_cast<DWORD>(WAIT_TIMEOUT));
	// The tick count moves in steps of roughly 10 to 16 ms, so a wait of 100 may measure slightly
	// less.
	EXPECT_GE(GetTickCount64() - before, 90u);
	DestroyWindow(window);
	CloseHandle(done);
}

TEST(CreateInstance, LogsTheInterfaceNameAndGivesAnEmptyPointer)
{
	// COM has to be initialised first, so that the failure comes from the unregistered id and not
	// from missing setup.
	CoInitializeEx(nullptr, COINIT_MULTITHREADED);
	// An id no server is registered for.
	constexpr GUID nowhere = {0x5b1e3c1a, 0x6c2d, 0x4e8f, {0x9a, 0x10, 0x2b, 0x3c, 0x4d, 0x5e, 0x6f, 0x70}};
	const auto instance = create_instance<IAppVisibility>(nowhere, nullptr, CLSCTX_INPROC_SERVER);
	EXPECT_FALSE(instance);
	const std::wstring line = LastLogLine();
	EXPECT_NE(line.find(L") Failed to create instance of COM interface IAppVisibility. Exception from HRESULT: "),
	          std::wstring::npos)
	    << line;
	// This is REGDB_E_CLASSNOTREG, the code for a class that is not registered.
	EXPECT_NE(line.find(L"(0x80040154)"), std::wstring::npos) << line;
	CoUninitialize();
}

} // namespace
