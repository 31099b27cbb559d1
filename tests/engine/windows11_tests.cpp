// Windows 11: its own taskbar told from a classic one, and a classic taskbar
// on a Windows 11 build working as on Windows 10. The suite runs the
// Windows11Classic cases once more in a prefix that reports build 22621
// (tests/support/prefix-variant.sh), where MISTPANE_EXPECTED_BUILD names it.
#include <string>

#include "app/detection.hpp"
#include "app/taskbars.hpp"
#include "app/worker.hpp"
#include "enginetest.hpp"
#include "platform/win32.hpp"
#include "platform/windows11.hpp"

using namespace std::chrono_literals;

namespace
{

TEST(Windows11Taskbar, OnlyATaskbarHostingTheXamlBridgeCountsAsXamlHosted)
{
	TestShell shell;
	TestShell other({.image_name = L"Other.exe", .taskbars = false});
	// The bridge class elsewhere says nothing about the taskbar.
	const HWND loose = other.open_window({.classname = mistshell::kXamlBridgeClass, .show = SW_SHOWNOACTIVATE});
	for (const HWND taskbar : shell.taskbars()) {
		EXPECT_FALSE(IsXamlHostedTaskbar(taskbar)) << "a classic taskbar";
	}
	EXPECT_FALSE(IsXamlHostedTaskbar(loose)) << "a window of that class is not a host";
	EXPECT_FALSE(IsXamlHostedTaskbar(nullptr));

	shell.host_xaml_content();
	for (const HWND taskbar : shell.taskbars()) {
		EXPECT_TRUE(IsXamlHostedTaskbar(taskbar)) << "Windows 11's own taskbar";
	}
	const HWND again = shell.restart_taskbars();
	EXPECT_TRUE(IsXamlHostedTaskbar(again)) << "after an Explorer restart";
}

class Windows11Classic : public EngineTest
{
};

TEST_F(Windows11Classic, SearchInAnyReleasesProcessGetsTheSearchLook)
{
	TestShell shell;
	const HWND plain = shell.open_window({.show = SW_SHOWNORMAL});
	RefreshHandles(*CurrentEngine());
	const HWND taskbar = shell.main_taskbar();
	ASSERT_FALSE(IsXamlHostedTaskbar(taskbar));
	wchar_t build[16];
	if (GetEnvironmentVariableW(L"MISTPANE_EXPECTED_BUILD", build, ARRAYSIZE(build))) {
		ASSERT_TRUE(win32::IsWindows11()) << "the prefix was to report a Windows 11 build";
	}
	AccentRecorder recorder;

	struct Case {
		const wchar_t *process;
		const TASKBAR_APPEARANCE *expected;
	};
	const Case cases[] = {
	    {L"SearchHost.exe", &kCortana}, // Windows 11
	    {L"searchhost.EXE", &kCortana},     {L"SearchApp.exe", &kCortana}, {L"SearchUI.exe", &kCortana},
	    {L"SearchHost.exe.bak", &kRegular}, {L"Host.exe", &kRegular},
	};
	for (const Case &c : cases) {
		SCOPED_TRACE(testing::Message() << std::string(c.process, c.process + wcslen(c.process)));
		TestShell search({.image_name = c.process, .taskbars = false});
		const HWND pane = search.open_window({.show = SW_SHOWNORMAL});
		for (int attempt = 0; attempt < 5 && GetForegroundWindow() != pane; ++attempt) {
			search.set_foreground(pane);
			PumpUntil([&] { return GetForegroundWindow() == pane; }, 1000ms);
		}
		ASSERT_EQ(GetForegroundWindow(), pane);
		recorder.clear();
		RecomputeAndApply();
		EXPECT_TRUE(HasAppearance(recorder, taskbar, *c.expected));
		// Back to an ordinary window before this search's process goes.
		for (int attempt = 0; attempt < 5 && GetForegroundWindow() != plain; ++attempt) {
			shell.set_foreground(plain);
			PumpUntil([&] { return GetForegroundWindow() == plain; }, 1000ms);
		}
	}
}

} // namespace
