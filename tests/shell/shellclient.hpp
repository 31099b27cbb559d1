#pragma once
// TestShell starts the stand-in shell (mistshell.exe, built beside the test
// executables), waits until its taskbars and control window exist, drives it
// and stops it again. Link `mistshell_client`.
//
//   TestShell shell;                                  // taskbars, runs as "Explorer.exe"
//   HWND w = shell.open_window({.show = SW_SHOWMAXIMIZED});
//   EXPECT_EQ(shell.theme_changes(shell.main_taskbar()), 1);
//   TestShell search({.image_name = L"SearchUI.exe", .taskbars = false});
//
// The program runs from a copy named image_name in a folder of its own, so
// that the file name of its windows' process is that name. Only one shell
// with taskbars should run at a time: tests that start one need
// RESOURCE_LOCK desktop. Every method throws std::runtime_error when the
// shell does not answer. Call from one thread at a time.

#include <windows.h>

#include <string>
#include <vector>

#include "shellprotocol.hpp"

struct TestShellOptions {
	std::wstring image_name = L"Explorer.exe";
	bool taskbars = true;
};

struct ShellWindowRequest {
	std::wstring classname; // empty: mistshell::kDefaultWindowClass
	std::wstring title;
	int show = SW_SHOWNORMAL; // ShowWindow command
	int monitor = 0;          // 0 = primary; see monitors()
	DWORD style = 0;          // added to WS_OVERLAPPEDWINDOW
	DWORD exstyle = 0;
	bool foreground = false;
	int desktop_state = 0;    // see mistshell::kDesktopProperty
	bool full_screen = false; // see mistshell::OpenWindowArgs::full_screen
};

class TestShell
{
public:
	explicit TestShell(TestShellOptions options = {});
	~TestShell();
	TestShell(const TestShell &) = delete;
	TestShell &operator=(const TestShell &) = delete;

	DWORD process_id() const;
	const std::wstring &image_path() const { return image_path_; }

	// Monitor rectangles and handles as the shell saw them at start (primary first).
	std::vector<RECT> monitors() const;
	std::vector<HMONITOR> monitor_handles() const;

	// Taskbars: [0] is the "Shell_TrayWnd", the rest "Shell_SecondaryTrayWnd".
	std::vector<HWND> taskbars() const;
	HWND main_taskbar() const;
	HWND peek_button() const;
	long theme_changes(HWND taskbar) const; // -1 for a window that is not a current taskbar
	// QueryPerformanceCounter at the latest WM_THEMECHANGED (0: none yet); read
	// it after seeing theme_changes grow.
	LONGLONG theme_change_time(HWND taskbar) const;

	HWND open_window(const ShellWindowRequest &request);
	bool close_window(HWND window);
	void rename_window(HWND window, const std::wstring &title, bool notify);
	void show_window(HWND window, int show);
	bool set_foreground(HWND window);
	HWND clear_foreground(); // answers the foreground window after it: Wine's desktop window
	void raise_event(DWORD event, HWND window, LONG object = OBJID_WINDOW, LONG child = CHILDID_SELF);
	void peek_start();
	void peek_end();
	HWND restart_taskbars(); // answers the new main taskbar
	void remove_taskbars();
	void set_desktop_state(HWND window, int state);
	void reset_counts();
	// See mistshell::Command::ArmMoment and Hang.
	void arm_moment(mistshell::Moment trigger, uint32_t actions);
	long moments_played() const;
	void hang(DWORD milliseconds);
	// See mistshell::Command::PlugMonitor, UnplugMonitor and RecreatePeekButton.
	void plug_monitor(DWORD taskbar_after_ms);
	bool unplug_monitor(DWORD taskbar_after_ms);
	HWND recreate_peek_button(); // answers the new button
	// See mistshell::Command::HostXamlContent: Windows 11's own taskbar.
	void host_xaml_content();
	// See mistshell::Command::HangDesktopManager.
	void hang_desktop_manager(HWND window, DWORD milliseconds);

	// The tray records in arrival order (at most the last mistshell::kTrayLogSize).
	std::vector<mistshell::TrayRecord> tray_records() const;

private:
	void stop() noexcept;
	LRESULT send(mistshell::Command command, const void *data = nullptr, DWORD size = 0) const;
	template <typename T> LRESULT send(mistshell::Command command, const T &arg) const
	{
		return send(command, &arg, sizeof(arg));
	}

	std::wstring tag_;
	std::wstring folder_;
	std::wstring image_path_;
	HANDLE process_ = nullptr;
	HANDLE mapping_ = nullptr;
	const mistshell::SharedState *state_ = nullptr;
	HWND control_ = nullptr;
};
