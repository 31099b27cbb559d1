#pragma once
// Helpers for tests that watch the program from outside: a child process
// running one scenario of the same test program, its windows and boxes, and
// the files it leaves.
#include <windows.h>

#include <chrono>
#include <ctime>
#include <functional>
#include <source_location>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "process.hpp"

namespace testsupport
{

using Scenario = int (*)();

// Registers a scenario that `ChildProcess` can run. Use CHILD_SCENARIO.
bool RegisterChild(const char *name, Scenario scenario);

// Runs the scenario named by a "--child=NAME" argument and gives its exit
// code, or nothing when the program was started without one.
std::optional<int> RunChildIfAsked(int argc, char **argv);

// Another copy of this test program that runs only one scenario, in the
// package root given (its log and settings folders live there).
class ChildProcess : public Process
{
public:
	ChildProcess(const std::string &scenario, const std::wstring &package_root);
};

// A new, empty folder for one test (under this program's package root).
std::wstring ScratchFolder();

// Makes the settings folder of the package at `package_root`, as a user who
// has run Mistpane before has it, so the program starts without its
// first-run welcome box (which waits for the user).
void ProvideSettingsFolder(const std::wstring &package_root);

// The first visible top-level window of that process with that caption, or
// null once `timeout` has passed.
HWND WaitForWindow(DWORD pid, const std::wstring &caption,
                   std::chrono::milliseconds timeout = std::chrono::seconds(20));
// The text of a message box.
std::wstring MessageBoxText(HWND box);

// The program shows Chinese texts under a Chinese display language and
// English ones under any other; programs it starts from here inherit this
// process's language under Wine. ChineseDisplay says which this run has,
// Shown gives the text to expect.
bool ChineseDisplay();
std::wstring Shown(const std::wstring &chinese, const std::wstring &english);
// Presses one of a message box's buttons (IDOK, IDYES, IDNO...).
void PressButton(HWND box, int id);

// The full path of a module of this process (this program's own by default),
// however deep the checkout it was built in; empty when the system has none.
std::wstring ModulePath(HMODULE module = nullptr);
// The full path of an open file or folder as the system resolves it, however
// long; empty when it cannot say.
std::wstring FinalPath(HANDLE file, DWORD flags = FILE_NAME_NORMALIZED);

// The file's bytes as UTF-16 units (the byte-order mark included), or
// nothing when it cannot be read. Opens it the way a reader of a file that
// another process writes must.
std::optional<std::wstring> ReadUtf16(const std::wstring &path);
bool WriteFileBytes(const std::wstring &path, const std::string &bytes);

// The desktop-peek button as it shows: fully transparent (layered with alpha
// 0, as the program leaves a button it hides), or plainly visible (not
// layered).
bool PeekTransparent(HWND button);
bool PeekVisible(HWND button);
// Full paths of the files in `folder` matching `pattern`, e.g. L"*.log".
std::vector<std::wstring> FilesIn(const std::wstring &folder, const std::wstring &pattern);
// Splits on "\r\n"; a last piece without one is kept as well.
std::vector<std::wstring> SplitLines(const std::wstring &text);

// The log files of the package at `package_root` (its TempState folder).
std::vector<std::wstring> LogFiles(const std::wstring &package_root);
// The lines of the one log file there, without the byte-order mark; empty
// when there is no file, more than one, or one without the mark.
std::vector<std::wstring> LogLines(const std::wstring &package_root);
// A log line read back: the local time its "(Mon Jan 04 06:32:01 2027) "
// stamp names, counted as std::tm counts (tm_year from 1900, tm_mon from 0,
// tm_wday from Sunday; tm_yday and tm_isdst are not in the stamp), and the
// message after it.
struct LogLine {
	std::tm when{};
	std::wstring message;
};
// The one reader of the log's lines for every test. Nothing when the line
// does not start with a stamp as the log writes it: names in English, every
// number padded with zeros to its width (the day too, as ctime does it on
// Windows), a four-digit year.
std::optional<LogLine> ReadLogLine(const std::wstring &line);
// The message of a stamped log line; empty for a line without a stamp.
std::wstring LogMessage(const std::wstring &line);
// The same, but a line without a stamp comes back as "<no stamp> " and the
// line, so a comparison that fails shows what was there.
std::wstring WithoutStamp(const std::wstring &line);

// Runs this thread's messages until `done` holds (true) or `timeout` has
// passed (false). Hook events, broadcasts and what a dialog sends to this
// thread's windows arrive only while it pumps; it pumps once before the first
// look at `done`. When the time runs out it prints where it was called and
// how long it waited, so the assertion that fails on it explains itself.
bool PumpUntil(const std::function<bool()> &done, std::chrono::milliseconds timeout = std::chrono::seconds(3),
               std::source_location where = std::source_location::current());
// Runs this thread's messages for that long (at least once).
void PumpFor(std::chrono::milliseconds duration);

// A menu item as the user sees it.
struct ItemState {
	std::wstring text;
	bool checked;
	bool grayed;
	bool operator==(const ItemState &) const = default;
};
void PrintTo(const ItemState &item, std::ostream *out);
// The item `id` of `menu`; fails the case when the menu has none.
ItemState ReadItem(HMENU menu, UINT id);

// A symbolic link at `link` to `relative`, a target relative to the link's
// folder in the unix form ("../x/y"); true once it is there. Wine 8's own
// CreateSymbolicLinkW makes nothing (testsupport.cpp says more). An empty
// `relative` removes the link at `link` (Wine's DeleteFileW leaves it in
// place); true once it is gone.
bool MakeLink(const std::wstring &link, const std::wstring &relative);
// Where a path leads once links are followed; empty when it cannot be opened.
std::wstring Resolved(const std::wstring &path);

} // namespace testsupport

#define CHILD_SCENARIO(name)                                                                                           \
	static int name##_scenario();                                                                                      \
	[[maybe_unused]] static const bool name##_registered = testsupport::RegisterChild(#name, name##_scenario);         \
	static int name##_scenario()
