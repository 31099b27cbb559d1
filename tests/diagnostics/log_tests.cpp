// The log file as a user finds it: written by a child copy of this program
// into a package root of its own, read back here.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <ctime>
#include <set>
#include <thread>
#include <vector>

#include "diagnostics/errorreporting.hpp"
#include "diagnostics/msplog.hpp"
#include "diagnostics/pruning.hpp"
#include "testsupport.hpp"

using namespace std::chrono_literals;

namespace
{

using testsupport::LogFiles;

// The text has a fixed 24 characters once the newline is gone, which the column numbers in
// LinesOfTwoThreadsNeverMix rely on.
std::wstring Stamp(long long seconds)
{
	const __time64_t time = seconds;
	std::wstring text = _wctime64(&time);
	text.pop_back(); // ctime's own newline
	return text;
}

bool Exists(const std::wstring &path)
{
	return GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

// 32767 characters is the longest value a variable can have; an unset one gives length 0 and so an
// empty string.
std::wstring RootFromEnvironment()
{
	wchar_t root[32767];
	return std::wstring(root, GetEnvironmentVariableW(L"MISTPANE_PACKAGE_ROOT", root, ARRAYSIZE(root)));
}

} // namespace

CHILD_SCENARIO(log_two_messages)
{
	Log::OutputMessage(L"first");
	// Line breaks inside a message are kept as they are.
	Log::OutputMessage(L"second\nhas two lines, 中文 too");
	// The exit code carries the verdict to the parent: an empty path means that no log file was
	// opened.
	return Log::GetFilePath().empty() ? 1 : 0;
}

TEST(LogFile, IsUtf16WithAMarkNamedAfterTheProcessStartAndStampsEveryLine)
{
	const std::wstring root = testsupport::ScratchFolder();
	// The child stamps its lines at seconds unknown here, but they must lie between these two
	// readings.
	const long long before = _time64(nullptr);
	testsupport::ChildProcess child("log_two_messages", root);
	ASSERT_EQ(child.Wait(), 0u);
	const long long after = _time64(nullptr);

	const auto files = LogFiles(root);
	ASSERT_EQ(files.size(), 1u);
	EXPECT_EQ(files[0], root + L"\\TempState\\" + std::to_wstring(child.CreationSeconds()) + L".log");

	const auto text = testsupport::ReadUtf16(files[0]);
	ASSERT_TRUE(text);
	ASSERT_FALSE(text->empty());
	EXPECT_EQ((*text)[0], 0xFEFF);
	// The first character is the byte order mark. The bare line feed inside the second message
	// must not count as a line end, so two lines are expected and not three.
	const auto lines = testsupport::SplitLines(text->substr(1));
	ASSERT_EQ(lines.size(), 2u);
	EXPECT_TRUE(text->ends_with(L"\r\n"));

	const std::wstring messages[] = {L"first", L"second\nhas two lines, 中文 too"};
	for (size_t i = 0; i < 2; ++i) {
		bool matched = false;
		// Tries each second of the child's run until one gives exactly the line that was read.
		for (long long second = before; second <= after && !matched; ++second) {
			matched = lines[i] == L"(" + Stamp(second) + L") " + messages[i];
		}
		EXPECT_TRUE(matched) << "line " << i;
	}
}

// The tests' reader of a log line against the program's own stamp, on the
// days whose text differs in form: one-digit days (ctime on Windows pads them
// with a zero), the last of a month, every month's name, a leap day, the
// first and last second of a day and a year past 2038. Each date is a local
// time, as the stamp is, so the table holds in any time zone.
TEST(LogFile, TheTestsReadTheProgramsStampOnAnyDate)
{
	struct Date {
		int year, month, day, hour, minute, second, weekday; // month 1-12, weekday 0 = Sunday
	};
	const Date dates[] = {
	    {2027, 1, 4, 6, 32, 1, 1},     {2027, 2, 1, 0, 0, 0, 1},      {2027, 3, 9, 23, 59, 59, 2},
	    {2027, 4, 10, 12, 0, 0, 6},    {2027, 5, 31, 8, 5, 9, 1},     {2027, 6, 30, 18, 45, 30, 3},
	    {2027, 7, 1, 0, 0, 0, 4},      {2027, 8, 9, 9, 9, 9, 1},      {2027, 9, 10, 10, 10, 10, 5},
	    {2027, 10, 31, 23, 59, 59, 0}, {2027, 11, 11, 11, 11, 11, 4}, {2027, 12, 31, 23, 59, 59, 5},
	    {2028, 2, 29, 12, 30, 0, 2},   {2024, 2, 29, 0, 0, 0, 4},     {2039, 1, 19, 3, 14, 8, 3},
	    {2999, 12, 31, 23, 59, 59, 2}, {2001, 1, 1, 0, 0, 0, 1},
	};
	for (const auto &date : dates) {
		std::tm local{};
		local.tm_year = date.year - 1900;
		local.tm_mon = date.month - 1;
		local.tm_mday = date.day;
		local.tm_hour = date.hour;
		local.tm_min = date.minute;
		local.tm_sec = date.second;
		local.tm_isdst = -1;
		const __time64_t when = _mktime64(&local);
		ASSERT_NE(when, -1) << date.year << "-" << date.month << "-" << date.day;
		const std::wstring line = Log::Stamp(when) + L"a message (with brackets) 12:00:00";

		const auto read = testsupport::ReadLogLine(line);
		ASSERT_TRUE(read) << testing::PrintToString(line);
		EXPECT_EQ(read->message, L"a message (with brackets) 12:00:00");
		const std::vector<int> got = {read->when.tm_year + 1900, read->when.tm_mon + 1, read->when.tm_mday,
		                              read->when.tm_hour,        read->when.tm_min,     read->when.tm_sec,
		                              read->when.tm_wday};
		EXPECT_EQ(
		    got, (std::vector<int>{date.year, date.month, date.day, date.hour, date.minute, date.second, date.weekday}))
		    << testing::PrintToString(line);
		EXPECT_EQ(testsupport::LogMessage(line), read->message);
	}
	// Lines the log never writes are not taken for stamped ones.
	for (const std::wstring line :
	     {L"a message", L"(Mon Jan  4 06:32:01 2027) space-padded day", L"(Mon Jan 04 06:32:01 27) two-digit year",
	      L"(Mon Jan 04 06:32:01 2027)no blank", L"(Mon Jan 32 06:32:01 2027) no such day",
	      L"(Xyz Jan 04 06:32:01 2027) no such name", L"(Mon Jnu 04 06:32:01 2027) no such month",
	      L"(Mon Jan 04 24:00:00 2027) no such hour"}) {
		EXPECT_FALSE(testsupport::ReadLogLine(line)) << testing::PrintToString(line);
		EXPECT_EQ(testsupport::WithoutStamp(line), L"<no stamp> " + line);
	}
}

// Whole local seconds since 1601, for comparing a stamp with the system's
// clock across a change of day.
long long LocalSeconds(const SYSTEMTIME &time)
{
	FILETIME file;
	EXPECT_TRUE(SystemTimeToFileTime(&time, &file));
	return ((static_cast<long long>(file.dwHighDateTime) << 32) | file.dwLowDateTime) / 10000000;
}

// In any time zone a child's stamp is the local time the system gives (what
// the dumps' names and the user's clock show), not a time the C runtime made
// up from a host variable it reads in its own form.
TEST(LogFile, StampsAreTheSystemsLocalTime)
{
	const std::wstring root = testsupport::ScratchFolder();
	SYSTEMTIME before, after;
	GetLocalTime(&before);
	testsupport::ChildProcess child("log_two_messages", root);
	ASSERT_EQ(child.Wait(), 0u);
	GetLocalTime(&after);
	const auto files = LogFiles(root);
	ASSERT_EQ(files.size(), 1u);
	const auto lines = testsupport::SplitLines(testsupport::ReadUtf16(files[0]).value_or(L" ").substr(1));
	ASSERT_FALSE(lines.empty());
	const auto read = testsupport::ReadLogLine(lines[0]);
	ASSERT_TRUE(read) << testing::PrintToString(lines[0]);
	const SYSTEMTIME stamped = {static_cast<WORD>(read->when.tm_year + 1900), static_cast<WORD>(read->when.tm_mon + 1),
	                            static_cast<WORD>(read->when.tm_wday),        static_cast<WORD>(read->when.tm_mday),
	                            static_cast<WORD>(read->when.tm_hour),        static_cast<WORD>(read->when.tm_min),
	                            static_cast<WORD>(read->when.tm_sec),         0};
	EXPECT_LE(LocalSeconds(before), LocalSeconds(stamped)) << testing::PrintToString(lines[0]);
	EXPECT_GE(LocalSeconds(after), LocalSeconds(stamped)) << testing::PrintToString(lines[0]);
}

CHILD_SCENARIO(log_after_close)
{
	Log::OutputMessage(L"before the close");
	Log::Close();
	// The run has ended: a late line is neither written nor reopens the file.
	Log::OutputMessage(L"after the close");
	Log::Flush();
	// Closing keeps the path, so an empty one here would mean that the file had never been opened.
	return Log::GetState() == Log::State::Closed && !Log::GetFilePath().empty() ? 0 : 1;
}

TEST(LogFile, ALineAfterTheCloseIsDropped)
{
	const std::wstring root = testsupport::ScratchFolder();
	testsupport::ChildProcess child("log_after_close", root);
	ASSERT_EQ(child.Wait(), 0u);
	const auto files = LogFiles(root);
	ASSERT_EQ(files.size(), 1u);
	// An unreadable file becomes a single blank, so that substr(1) yields an empty string and does
	// not throw.
	const auto lines = testsupport::SplitLines(testsupport::ReadUtf16(files[0]).value_or(L" ").substr(1));
	ASSERT_EQ(lines.size(), 1u);
	EXPECT_TRUE(lines[0].ends_with(L") before the close"));
}

CHILD_SCENARIO(log_from_two_threads)
{
	auto writer = [](wchar_t tag) {
		for (int i = 0; i < 300; ++i) {
			// The long run of 201 equal letters makes a line torn by the other thread show up, and
			// the number shows a lost or reordered one.
			Log::OutputMessage(std::wstring(1, tag) + std::wstring(200, tag) + L" " + std::to_wstring(i));
		}
	};
	std::thread a(writer, L'a'), b(writer, L'b');
	a.join();
	b.join();
	return 0;
}

TEST(LogFile, LinesOfTwoThreadsNeverMix)
{
	const std::wstring root = testsupport::ScratchFolder();
	testsupport::ChildProcess child("log_from_two_threads", root);
	ASSERT_EQ(child.Wait(), 0u);

	const auto files = LogFiles(root);
	ASSERT_EQ(files.size(), 1u);
	const auto text = testsupport::ReadUtf16(files[0]);
	ASSERT_TRUE(text);
	const auto lines = testsupport::SplitLines(text->substr(1));
	ASSERT_EQ(lines.size(), 600u);
	// The next number due from each thread. The two may interleave in any order, but each one's
	// own lines must come in sequence.
	int next[2] = {0, 0};
	for (const auto &line : lines) {
		// The stamp takes 27 characters: a bracket, 24 of time, then a bracket and a blank. Index
		// 27 is therefore the first letter of the message, and index 25 the closing bracket.
		ASSERT_GT(line.size(), 27u);
		const wchar_t tag = line[27];
		ASSERT_TRUE(tag == L'a' || tag == L'b') << line;
		int &expected = next[tag - L'a'];
		EXPECT_EQ(line.substr(25), L") " + std::wstring(201, tag) + L" " + std::to_wstring(expected)) << line;
		++expected;
	}
	EXPECT_EQ(next[0], 300);
	EXPECT_EQ(next[1], 300);
}

// The temporary folder is a file, so the log cannot be created.
CHILD_SCENARIO(log_without_a_folder)
{
	const std::wstring root = RootFromEnvironment();
	auto writer = [] {
		Log::OutputMessage(L"one");
		Log::OutputMessage(L"two");
	};
	std::thread a(writer), b(writer);
	a.join();
	b.join();
	// Checked before the marker file is written, so that the parent sees it only if the start was
	// tried and failed.
	if (!Log::InitAttempted() || !Log::GetFilePath().empty()) {
		return 2;
	}
	// Logging did not wait for the notice; tell the parent, then stay
	// alive until it has looked at the notice.
	testsupport::WriteFileBytes(root + L"\\logged", "");
	// Gives up after 1000 waits of 20 ms, about 20 seconds, so that a parent that failed early
	// does not leave the child running.
	for (int i = 0; i < 1000 && !Exists(root + L"\\quit"); ++i) {
		Sleep(20);
	}
	return 0;
}

TEST(LogFile, AFailedStartIsNoticedOnceAndDoesNotHoldTheLoggingThreads)
{
	const std::wstring root = testsupport::ScratchFolder();
	// A file takes the name the log folder needs, so creating the folder fails with
	// ERROR_ALREADY_EXISTS, the code expected in the notice below.
	ASSERT_TRUE(testsupport::WriteFileBytes(root + L"\\TempState", "not a folder"));
	testsupport::ChildProcess child("log_without_a_folder", root);

	const HWND notice = testsupport::WaitForWindow(child.pid(), L"Mistpane - Error");
	ASSERT_TRUE(notice);
	EXPECT_EQ(testsupport::MessageBoxText(notice),
	          L"Creating log files directory failed!" +
	              testsupport::Shown(L" Logs will not be available during this session.\n\n",
	                                 L" Nothing will be logged until Mistpane starts again.\n\n") +
	              DescribeHresult(HRESULT_FROM_WIN32(ERROR_ALREADY_EXISTS)));
	// The notice is still open during these 5 seconds at most, so the marker can appear only if
	// both threads got past their logging calls without it being closed.
	for (int i = 0; i < 250 && !Exists(root + L"\\logged"); ++i) {
		std::this_thread::sleep_for(20ms);
	}
	EXPECT_TRUE(Exists(root + L"\\logged")) << "the logging threads waited for the notice";

	testsupport::PressButton(notice, IDOK);
	std::this_thread::sleep_for(300ms);
	// Four messages from two threads met the failed start; a notice for each thread or message
	// would show up once the first is closed.
	EXPECT_FALSE(testsupport::WaitForWindow(child.pid(), L"Mistpane - Error", 300ms)) << "a second notice";
	// Only now may the child leave: its exit would have taken down a second notice unseen.
	testsupport::WriteFileBytes(root + L"\\quit", "");
	EXPECT_EQ(child.Wait(), 0u);
	EXPECT_TRUE(testsupport::FilesIn(root, L"*.log").empty());
}

// What fails inside the log file goes to the debugger output in the form of
// every report, never into the log itself; the raised debug-print exception
// shows each such line to a vectored handler first.
std::atomic<int> prune_reports = 0;
wchar_t prune_report[2048];
LONG CALLBACK WatchPruneReports(EXCEPTION_POINTERS *info)
{
	const EXCEPTION_RECORD *record = info->ExceptionRecord;
	if (record->NumberParameters < 2) {
		return EXCEPTION_CONTINUE_SEARCH;
	}
	std::wstring text;
	if (record->ExceptionCode == DBG_PRINTEXCEPTION_C) {
		for (auto *ansi = reinterpret_cast<const char *>(record->ExceptionInformation[1]); ansi && *ansi; ++ansi) {
			text.push_back(static_cast<unsigned char>(*ansi));
		}
	} else if (record->ExceptionCode == 0x4001000A /* DBG_PRINTEXCEPTION_WIDE_C */) {
		text = reinterpret_cast<const wchar_t *>(record->ExceptionInformation[1]);
	}
	if (text.starts_with(L"Failed to remove an old log file.") && ++prune_reports == 1) {
		text.copy(prune_report, ARRAYSIZE(prune_report) - 1);
	}
	return EXCEPTION_CONTINUE_SEARCH;
}

CHILD_SCENARIO(log_beside_an_old_log_held_open)
{
	const PVOID watch = AddVectoredExceptionHandler(1, WatchPruneReports);
	Log::OutputMessage(L"first");
	Log::Flush();
	RemoveVectoredExceptionHandler(watch);
	const std::wstring report = L"\xFEFF" + std::wstring(prune_report);
	testsupport::WriteFileBytes(RootFromEnvironment() + L"\\report",
	                            std::string(reinterpret_cast<const char *>(report.data()), report.size() * 2));
	return prune_reports.load();
}

TEST(LogFile, AnOldLogThatCannotBePrunedIsReportedToTheDebuggerAndTheLineStillWritten)
{
	const std::wstring root = testsupport::ScratchFolder();
	const std::wstring folder = root + L"\\TempState";
	ASSERT_TRUE(CreateDirectoryW(folder.c_str(), nullptr));
	// Twenty logs of older runs, a minute apart in 2017: with the child's own
	// one log too many, so the oldest is the one to prune, and it is held open
	// without leave to delete it, as a reader of it would.
	std::vector<HANDLE> held;
	for (int i = 0; i < 20; ++i) {
		const std::wstring path = folder + L"\\" + std::to_wstring(1500000000 + i) + L".log";
		const HANDLE file = CreateFileW(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
		                                CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
		ASSERT_NE(file, INVALID_HANDLE_VALUE);
		SYSTEMTIME utc = {2017, 7, 0, 14, 2, static_cast<WORD>(i), 0, 0};
		FILETIME written;
		ASSERT_TRUE(SystemTimeToFileTime(&utc, &written));
		ASSERT_TRUE(SetFileTime(file, nullptr, nullptr, &written));
		(i == 0 ? held.push_back(file) : void(CloseHandle(file)));
	}

	testsupport::ChildProcess child("log_beside_an_old_log_held_open", root);
	const auto reports = child.Wait();
	CloseHandle(held[0]);

	EXPECT_EQ(reports, 1u) << "reports of the refused removal seen by the debugger";
	const std::wstring report = testsupport::ReadUtf16(root + L"\\report").value_or(L" ").substr(1);
	EXPECT_TRUE(report.starts_with(L"Failed to remove an old log file. Exception from HRESULT: "))
	    << testing::PrintToString(report);
	EXPECT_NE(report.find(L" at function "), std::wstring::npos) << testing::PrintToString(report);
	const auto logs = LogFiles(root);
	EXPECT_EQ(logs.size(), 21u) << "the held log stays, no other goes";
	const auto ours = std::find_if(logs.begin(), logs.end(), [](const std::wstring &path) {
		return path.find(L"\\15000000") == std::wstring::npos;
	});
	ASSERT_NE(ours, logs.end());
	const auto lines = testsupport::SplitLines(testsupport::ReadUtf16(*ours).value_or(L" ").substr(1));
	ASSERT_EQ(lines.size(), 1u) << "the failure was written into the log";
	EXPECT_TRUE(lines[0].ends_with(L") first")) << testing::PrintToString(lines[0]);
}

// The one pruning rule of logs and dumps, on names and times it is handed.
TEST(Pruning, KeepsTheNewestByTimeTakesFilesFarAheadAsOldestAndNeverTheAlwaysKept)
{
	constexpr ULONGLONG kMinute = 60ull * 10'000'000, kDay = 24 * 60 * kMinute;
	const ULONGLONG now = 1000 * kDay;
	struct Case {
		const char *name;
		std::vector<DatedFile> found;
		size_t kept;
		std::vector<std::wstring> always;
		std::vector<std::wstring> pruned; // in the order the rule gives them
	};
	const Case cases[] = {
	    {"room for all", {{L"a", now}, {L"b", now - kMinute}}, 2, {}, {}},
	    {"the oldest go",
	     {{L"a", now - 3 * kMinute}, {L"b", now - kMinute}, {L"c", now - 2 * kMinute}},
	     1,
	     {},
	     {L"c", L"a"}},
	    {"ahead by more than a day is the oldest",
	     {{L"future", now + 300 * kDay}, {L"old", now - 10 * kDay}},
	     1,
	     {},
	     {L"future"}},
	    {"ahead by less than a day is only new",
	     {{L"soon", now + kDay - kMinute}, {L"old", now - kDay}},
	     1,
	     {},
	     {L"old"}},
	    {"the always kept stay and count",
	     {{L"mine", now - 9 * kDay}, {L"a", now}, {L"b", now - kMinute}},
	     2,
	     {L"mine"},
	     {L"b"}},
	    {"more always kept than room",
	     {{L"mine", now}, {L"previous", now - kDay}, {L"a", now}},
	     1,
	     {L"mine", L"previous"},
	     {L"a"}},
	    {"equal times go by name", {{L"x1", now}, {L"x2", now}, {L"x3", now}}, 1, {}, {L"x2", L"x1"}},
	};
	for (const auto &c : cases) {
		EXPECT_EQ(ToPrune(c.found, now, c.kept, c.always), c.pruned) << c.name;
	}
	EXPECT_EQ(Newest({{L"future", now + 2 * kDay}, {L"a", now - kDay}, {L"b", now - kMinute}}, now), L"b");
	EXPECT_EQ(Newest({{L"future", now + 2 * kDay}}, now), L"");
}
