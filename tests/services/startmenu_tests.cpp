// The Start-menu sink as the real program registers it, through the
// app-visibility stand-in.
#include <gtest/gtest.h>
#include <windows.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "appvisibilitycontrol.hpp"
#include "mistpaneprocess.hpp"
#include "observer.hpp"
#include "shellclient.hpp"
#include "testsupport.hpp"

using namespace std::chrono_literals;

namespace
{

std::vector<std::string> RecordedLines(const std::wstring &root)
{
	std::vector<std::string> lines;
	const HANDLE file = CreateFileW((root + L"\\" + kAppVisibilityRecordFile).c_str(), GENERIC_READ,
	                                FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr);
	if (file == INVALID_HANDLE_VALUE) {
		return lines;
	}
	std::string text(64 * 1024, '\0');
	DWORD read = 0;
	ReadFile(file, text.data(), static_cast<DWORD>(text.size()), &read, nullptr);
	CloseHandle(file);
	text.resize(read);
	for (size_t start = 0, end; (end = text.find("\r\n", start)) != std::string::npos; start = end + 2) {
		lines.push_back(text.substr(start, end - start));
	}
	return lines;
}

// The stand-in's control window in the program's process, once it has one.
HWND ControlWindow(DWORD pid, std::chrono::milliseconds timeout)
{
	const std::wstring title = std::to_wstring(pid);
	for (auto end = std::chrono::steady_clock::now() + timeout; std::chrono::steady_clock::now() < end;) {
		if (HWND window = FindWindowExW(HWND_MESSAGE, nullptr, kAppVisibilityControlClass, title.c_str())) {
			return window;
		}
		std::this_thread::sleep_for(20ms);
	}
	return nullptr;
}

LRESULT Send(HWND control, const wchar_t *message, WPARAM wparam = 0)
{
	DWORD_PTR result = 0;
	if (!SendMessageTimeoutW(control, RegisterWindowMessageW(message), wparam, 0, SMTO_NORMAL, 5000, &result)) {
		return -1;
	}
	return static_cast<LRESULT>(result);
}

// The service is created in-process after hardening (whose signature policy
// Wine does not enforce on our unsigned stand-in), one sink is advised for the
// whole run, and it is taken off again on the way out.
TEST(StartMenuSink, TheProgramAdvisesOneSinkForItsRunAndUnadvisesItAtExit)
{
	const std::wstring root = ProvisionedPackageRoot();
	MistpaneProcess mistpane(root);
	ASSERT_TRUE(mistpane.started());
	const HWND tray = mistpane.WaitForTrayWindow(20s);
	ASSERT_NE(tray, nullptr);
	const HWND control = ControlWindow(mistpane.pid(), 10s);
	ASSERT_NE(control, nullptr) << "the program did not create the app-visibility service";

	for (auto end = std::chrono::steady_clock::now() + 5s;
	     Send(control, kAppVisibilityCountMessage) != 1 && std::chrono::steady_clock::now() < end;) {
		std::this_thread::sleep_for(20ms);
	}
	EXPECT_EQ(Send(control, kAppVisibilityCountMessage), 1);
	EXPECT_EQ(Send(control, kAppVisibilityLauncherMessage, TRUE), 1);
	EXPECT_EQ(Send(control, kAppVisibilityLauncherMessage, FALSE), 1);

	PostMessageW(tray, WM_CLOSE, 0, 0);
	ASSERT_EQ(mistpane.Wait(20s), std::optional<DWORD>(0));
	EXPECT_EQ(RecordedLines(root), (std::vector<std::string>{"Advise 1", "Unadvise 1"}));
}

// Calls after `from` that gave `taskbar` an accent record with `state`.
size_t AccentsFor(const std::vector<AccentCall> &calls, size_t from, HWND taskbar, int32_t state)
{
	size_t count = 0;
	for (size_t i = from; i < calls.size(); ++i) {
		count += calls[i].window == taskbar && calls[i].has_policy && calls[i].state == state;
	}
	return count;
}

HWND TrayWindowOf(DWORD pid)
{
	for (HWND w = FindWindowExW(nullptr, nullptr, L"TrayWindow", L"Mistpane"); w;
	     w = FindWindowExW(nullptr, w, L"TrayWindow", L"Mistpane")) {
		DWORD owner = 0;
		GetWindowThreadProcessId(w, &owner);
		if (owner == pid) {
			return w;
		}
	}
	return nullptr;
}

// With the stock settings the regular look is clear and the Start look is the
// system's own, which the program asks for with a theme change instead of an
// accent record.
TEST(StartMenu, OpeningSwitchesTheForegroundMonitorsTaskbarAndClosingSwitchesBack)
{
	constexpr int32_t kClear = 2;
	TestShell shell;
	const HWND taskbar = shell.main_taskbar();
	shell.open_window({.title = L"Some work", .foreground = true});

	// The program inherits this process's package root.
	wchar_t root[MAX_PATH * 4];
	ProvisionSettings(std::wstring(root, GetEnvironmentVariableW(L"MISTPANE_PACKAGE_ROOT", root, ARRAYSIZE(root))));
	AccentObserver mistpane(MistpanePath());
	ASSERT_TRUE(mistpane.started()) << mistpane.start_error();
	ASSERT_TRUE(mistpane.wait_until(
	    [&](const std::vector<AccentCall> &calls) { return AccentsFor(calls, 0, taskbar, kClear) >= 3; }, 20000))
	    << "the taskbar never got the regular look";
	const HWND control = ControlWindow(mistpane.process_id(), 10s);
	ASSERT_NE(control, nullptr);
	for (auto end = std::chrono::steady_clock::now() + 5s;
	     Send(control, kAppVisibilityCountMessage) != 1 && std::chrono::steady_clock::now() < end;) {
		std::this_thread::sleep_for(20ms);
	}

	// Opened: at the next recompute (about 110 ms) the system look replaces
	// the clear one.
	const long themes = shell.theme_changes(taskbar);
	ASSERT_EQ(Send(control, kAppVisibilityLauncherMessage, TRUE), 1);
	for (auto end = std::chrono::steady_clock::now() + 3s;
	     shell.theme_changes(taskbar) == themes && std::chrono::steady_clock::now() < end;) {
		std::this_thread::sleep_for(10ms);
	}
	EXPECT_EQ(shell.theme_changes(taskbar), themes + 1);
	std::this_thread::sleep_for(50ms);
	const size_t opened = mistpane.call_count();
	std::this_thread::sleep_for(400ms);
	EXPECT_EQ(AccentsFor(mistpane.calls(), opened, taskbar, kClear), 0u) << "still clear while Start is open";

	// Closed: the clear look comes back.
	const size_t closing = mistpane.call_count();
	ASSERT_EQ(Send(control, kAppVisibilityLauncherMessage, FALSE), 1);
	EXPECT_TRUE(mistpane.wait_until(
	    [&](const std::vector<AccentCall> &calls) { return AccentsFor(calls, closing, taskbar, kClear) >= 3; }, 3000));
	EXPECT_EQ(shell.theme_changes(taskbar), themes + 1);

	PostMessageW(TrayWindowOf(mistpane.process_id()), WM_CLOSE, 0, 0);
	EXPECT_TRUE(mistpane.wait_exit(20000));
}

} // namespace
