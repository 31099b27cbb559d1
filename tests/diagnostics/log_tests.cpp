// The log file as a user finds it: written by a child copy of this program
// into a package root of its own, read back here.
#include <gtest/gtest.h>

#include <ctime>
#include <set>
#include <thread>

#include "diagnostics/errorreporting.hpp"
#include "diagnostics/msplog.hpp"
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
