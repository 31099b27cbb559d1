#pragma once
// The shared fixture of the end-to-end scenarios: a fresh settings and log
// folder, the stand-in shell, and the real Mistpane.exe under the accent
// observer. Everything it reads back is what a user or Explorer can see.
#include <gtest/gtest.h>

#include <windows.h>
#include <shellapi.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "desktop.hpp"
#include "observer.hpp"
#include "shellclient.hpp"

inline constexpr int32_t kClear = 2, kOpaque = 1, kBlur = 3, kAcrylic = 4;

// The program's settings folder and its log folder: the package's, as the
// package-services stand-in hands them to every process of the prefix, or
// the user's own when it runs without a package.
struct ProgramFolders {
	std::wstring settings; // ...\RoamingState\Mistpane or %APPDATA%\Mistpane
	std::wstring logs;     // ...\TempState or %LOCALAPPDATA%\Mistpane\Logs
	std::wstring config() const { return settings + L"\\config.cfg"; }
	std::wstring blacklist() const { return settings + L"\\dynamic-ws-exclude.csv"; }
};
ProgramFolders Folders();

// One item of the open menu as menureader.dll writes it down.
struct MenuLine {
	int depth = 0;
	UINT id = 0;
	UINT type = 0;
	UINT state = 0;
	RECT rect = {}; // on the screen, while its menu shows
	std::wstring text;
};

// Loads menureader.dll into the process and has it write down the menu
// that process has open.
std::vector<MenuLine> ReadOpenMenu(DWORD pid);
ProgramFolders UnpackagedFolders();

// The value "Mistpane" of the current user's Run key, if there is one.
std::optional<std::wstring> RunValue();
void DeleteRunValue();

// The folder of the program a user takes away (Mistpane.exe and the stock files).
std::wstring DistFolder();

// The settings file exactly as the program writes it with every default.
std::string DefaultConfigFile();

// One running Mistpane.exe under the observer.
class Mistpane
{
public:
	// `arguments` follow the program on its command line.
	explicit Mistpane(const std::wstring &arguments = {});
	AccentObserver &observer() { return observer_; }
	const AccentObserver &observer() const { return observer_; }
	DWORD pid() const { return observer_.process_id(); }

	// The hidden tray window ("TrayWindow", "Mistpane") of this process.
	HWND tray_window(DWORD timeout_ms = 10000) const;

	std::vector<AccentCall> calls_for(HWND taskbar, double after_ms = -1) const;
	// Waits for a call to `taskbar` after `after_ms` carrying that accent and
	// gradient (ABGR); returns it.
	std::optional<AccentCall> wait_applied(HWND taskbar, int32_t state, uint32_t gradient, double after_ms,
	                                       DWORD timeout_ms = 5000) const;
	// Waits until every taskbar has had at least `count` calls after `after_ms`.
	bool wait_iterations(const std::vector<HWND> &taskbars, size_t count, double after_ms,
	                     DWORD timeout_ms = 10000) const;

	bool wait_exit(DWORD timeout_ms, DWORD *code = nullptr) const { return observer_.wait_exit(timeout_ms, code); }
	// Debugger output so far, one line each, for failure messages.
	std::string output() const;

private:
	AccentObserver observer_;
};

class Scenario : public ::testing::Test
{
public:
	void SetUp() override;
	void TearDown() override;

	// The helpers below are public, so a scenario can be written once for a
	// run in the package and one without.

	// The settings folder as an earlier run left it: the stock files, or the
	// given texts in their place. Without this the run is a first start.
	void Provision(const std::optional<std::string> &config = {}, const std::optional<std::string> &blacklist = {});

	// Starts the program (with these arguments) under the observer.
	Mistpane &Start(const std::wstring &arguments = {});

	// Opens the tray menu as a right-click on the icon would.
	void OpenMenu(Mistpane &run);
	// Opens the tray menu and clicks each step of `path` in turn, as a user
	// would: the n-th item of that menu or submenu, separators not counted
	// (from the end when negative: -1 is the last). The last step must close
	// the menu.
	void ChooseFromMenu(Mistpane &run, const std::vector<int> &path);
	void ToggleStartAtSignIn(Mistpane &run); // "开机启动"
	void MenuExit(Mistpane &run);            // "退出"
	void MenuExitNoSave(Mistpane &run);      // "高级" > "不保存退出"

	// The Start menu opens or closes, as the shell's visibility service tells
	// the program; answers how many sinks it told (0 when the program never
	// asked for the service).
	size_t SetStartMenu(const Mistpane &run, bool open);

	// The callback message of the program's latest icon, 0 when it has none.
	UINT IconCallback(const Mistpane &run) const;

	// Every line of every log file, time stamp included, without its CR LF.
	std::vector<std::wstring> LogLines() const;

	ProgramFolders folders;
	std::optional<TestShell> shell;
	std::vector<std::unique_ptr<Mistpane>> runs;

protected:
	// Set by a fixture before SetUp: the stand-ins answer every process
	// started from here as Windows answers one without package identity.
	bool unpackaged = false;
};

// Mistpane as it runs from a zip: no package identity. Its settings, logs
// and Run value live in this prefix's user profile, shared by the whole
// prefix; the desktop lock keeps other runs of the program out meanwhile,
// and set-up and tear-down remove them.
class UnpackagedScenario : public Scenario
{
protected:
	UnpackagedScenario() { unpackaged = true; }
};

std::string Narrow(const std::wstring &text);

// Starts a thread in that process at an address where nothing is: an
// unhandled access violation on a thread of its own. Run the program without
// the observer for it: a program being debugged hands its unhandled
// exceptions to the debugger, never to its own filter.
void CrashFromOutside(HANDLE process);
// The same with a thread that runs out of stack: a stack overflow.
void OverflowFromOutside(HANDLE process);
// The names of the dumps in a log folder, in name order (oldest first).
std::vector<std::wstring> Dumps(const std::wstring &folder);
// Sets a file's last write to `minutes_ago` before now (after it, when
// negative).
void WrittenAgo(const std::wstring &path, long long minutes_ago);
