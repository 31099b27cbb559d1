// What each report level does, watched from outside: a child copy of this
// program makes the report, and the test reads its boxes, its log file and
// its exit code.
#include <gtest/gtest.h>

#include <stdexcept>
#include <thread>

#include "diagnostics/crashguard.hpp"
#include "diagnostics/errorreporting.hpp"
#include "diagnostics/msplog.hpp"
#include "testsupport.hpp"

using namespace std::chrono_literals;

namespace
{

using testsupport::LogFiles;
using testsupport::LogLines;
using testsupport::WithoutStamp;

const std::wstring kFile = MISTPANE_WIDEN(__FILE__);

} // namespace

// Named functions, so the signatures in the reports are known here too.
namespace probe
{
constexpr int kLogLine = __LINE__ + 3;
int ReportAtLogLevel()
{
	const bool ok = ErrorHandle(E_ACCESSDENIED, ErrorLevel::Log, L"Probe: log level.");
	return ok ? 1 : 0;
}

constexpr int kErrorLine = __LINE__ + 3;
int ReportAtErrorLevel()
{
	const bool ok = ErrorHandle(E_FAIL, ErrorLevel::Error, L"Probe: error level.");
	Log::OutputMessage(L"after the box");
	return ok ? 1 : 0;
}

constexpr int kFatalLine = __LINE__ + 3;
int ReportAtFatalLevel()
{
	ErrorHandle(HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND), ErrorLevel::Fatal, L"Probe: fatal level.");
	Log::OutputMessage(L"after the fatal report");
	return 0;
}
} // namespace probe

CHILD_SCENARIO(report_at_log_level)
{
	return probe::ReportAtLogLevel();
}
CHILD_SCENARIO(report_at_error_level)
{
	return probe::ReportAtErrorLevel();
}
CHILD_SCENARIO(report_at_fatal_level)
{
	return probe::ReportAtFatalLevel();
}
// A fatal report ends the whole process from whichever thread makes it.
CHILD_SCENARIO(report_at_fatal_level_on_a_worker)
{
	std::thread worker(probe::ReportAtFatalLevel);
	worker.join();
	Log::OutputMessage(L"after the worker");
	return 0;
}

// With the crash guard installed, as the program runs, the fatal report gives
// the taskbars their normal look back before its box: the fail-fast end that
// follows passes no exception filter.
CHILD_SCENARIO(report_at_fatal_level_with_the_crash_guard)
{
	CrashGuard::Install([] { Log::OutputMessage(L"Probe: the looks restored."); });
	return probe::ReportAtFatalLevel();
}

// Nothing of this may reach the log, and nothing may show a box (the child
// would then never end).
CHILD_SCENARIO(reports_that_stay_out_of_the_log)
{
	for (const HRESULT success : {S_OK, S_FALSE, static_cast<HRESULT>(0x7FFFFFFF)}) {
		for (const int level : {0, 1, 2, 3, 4}) {
			if (!ErrorHandle(success, static_cast<ErrorLevel>(level), L"Probe: success.")) {
				return 10 + level;
			}
		}
	}
	SetLastError(0); // a "failure" whose last error is 0 is none
	if (!LastErrorHandle(ErrorLevel::Fatal, L"Probe: no last error.")) {
		return 20;
	}
	if (ErrorHandle(E_FAIL, ErrorLevel::Debug, L"Probe: debug level.")) {
		return 21;
	}
	try {
		ErrorHandle(E_FAIL, static_cast<ErrorLevel>(4), L"Probe: level four.");
		return 22;
	} catch (const std::invalid_argument &error) {
		if (std::string(error.what()) != "level was not one of known values") {
			return 23;
		}
	}
	Log::Flush(); // no file open: a debugger report only
	if (Log::InitAttempted() || !Log::GetFilePath().empty()) {
		return 24;
	}
	return 0;
}

TEST(ReportError, LogLevelWritesExactlyOneLineOfTheDocumentedForm)
{
	const std::wstring root = testsupport::ScratchFolder();
	testsupport::ChildProcess child("report_at_log_level", root);
	ASSERT_EQ(child.Wait(), 0u);

	const auto lines = LogLines(root);
	ASSERT_EQ(lines.size(), 1u);
	EXPECT_EQ(WithoutStamp(lines[0]), L"Probe: log level. " + DescribeHresult(E_ACCESSDENIED) + L" (" + kFile + L":" +
	                                      std::to_wstring(probe::kLogLine) +
	                                      L" at function int probe::ReportAtLogLevel())");
}

TEST(ReportError, ErrorLevelLogsThenWaitsForItsBoxToBeClosed)
{
	const std::wstring root = testsupport::ScratchFolder();
	testsupport::ChildProcess child("report_at_error_level", root);
	const HWND box = testsupport::WaitForWindow(child.pid(), L"Mistpane - Error");
	ASSERT_TRUE(box);
	EXPECT_EQ(testsupport::MessageBoxText(box), L"Probe: error level.\n\n" + DescribeHresult(E_FAIL));

	// While the box is open the report is in the log and the caller waits.
	std::this_thread::sleep_for(200ms);
	EXPECT_TRUE(child.running());
	auto lines = LogLines(root);
	ASSERT_EQ(lines.size(), 1u);
	EXPECT_EQ(WithoutStamp(lines[0]), L"Probe: error level. " + DescribeHresult(E_FAIL) + L" (" + kFile + L":" +
	                                      std::to_wstring(probe::kErrorLine) +
	                                      L" at function int probe::ReportAtErrorLevel())");

	testsupport::PressButton(box, IDOK);
	ASSERT_EQ(child.Wait(), 0u);
	lines = LogLines(root);
	ASSERT_EQ(lines.size(), 2u);
	EXPECT_EQ(WithoutStamp(lines[1]), L"after the box");
}

TEST(ReportError, FatalLevelLogsShowsItsBoxAndEndsTheProcessAtOnce)
{
	const HRESULT failure = HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND);
	const struct {
		const char *scenario;
		bool guarded;
	} cases[] = {
	    {"report_at_fatal_level", false},
	    {"report_at_fatal_level_on_a_worker", false},
	    {"report_at_fatal_level_with_the_crash_guard", true},
	};
	for (const auto &[scenario, guarded] : cases) {
		SCOPED_TRACE(scenario);
		const std::wstring root = testsupport::ScratchFolder();
		testsupport::ChildProcess child(scenario, root);
		const HWND box = testsupport::WaitForWindow(child.pid(), L"Mistpane - Fatal error");
		ASSERT_TRUE(box);
		EXPECT_EQ(testsupport::MessageBoxText(box),
		          L"Probe: fatal level.\n\n" +
		              testsupport::Shown(L"Program will exit.\n\n", L"Mistpane will close now.\n\n") +
		              DescribeHresult(failure));

		// The report is in the log before the box appears, and so is the restore.
		auto lines = LogLines(root);
		ASSERT_EQ(lines.size(), guarded ? 2u : 1u);
		EXPECT_EQ(WithoutStamp(lines[0]), L"Probe: fatal level. " + DescribeHresult(failure) + L" (" + kFile + L":" +
		                                      std::to_wstring(probe::kFatalLine) +
		                                      L" at function int probe::ReportAtFatalLevel())");
		if (guarded) {
			EXPECT_EQ(WithoutStamp(lines[1]), L"Probe: the looks restored.");
		}

		testsupport::PressButton(box, IDOK);
		EXPECT_EQ(child.Wait(), 0xC0000602u);
		// Nothing after the report ran.
		EXPECT_EQ(LogLines(root).size(), lines.size());
	}
}

TEST(ReportError, SuccessesTheDebugLevelAndBadLevelsWriteNothing)
{
	const std::wstring root = testsupport::ScratchFolder();
	testsupport::ChildProcess child("reports_that_stay_out_of_the_log", root);
	EXPECT_EQ(child.Wait(), 0u);
	EXPECT_TRUE(LogFiles(root).empty());
}
