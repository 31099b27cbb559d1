#pragma once
#include <windows.h>

#include <string>
#include <vector>

#include "diagnostics/logfile.hpp"
#include "diagnostics/uitext.hpp"

// How far a failure reaches: the log, a box, the end of the process.
enum class ErrorLevel : int {
	Fatal = 0, // log, topmost error box, process ends at once
	Error = 1, // log, warning box, returns once the box is closed
	Log = 2,   // log only
	Debug = 3  // debugger output only: safe while the log lock is held
};

// The one place every failing system, COM or Windows Runtime call goes to.
// Returns true (and does nothing) when `result` is not a failure.
// A message from the string table (ReportText) shows the user's language in
// the box and logs the Chinese text; a literal is for reports that only reach
// the log.
bool ReportError(HRESULT result, ErrorLevel level, const UiText &message, const wchar_t *file, int line,
                 const char *function);
bool ReportError(HRESULT result, ErrorLevel level, const wchar_t *message, const wchar_t *file, int line,
                 const char *function);

// Reports what went wrong inside the log file (Log::File) at the debug
// level, the one level that does not write into the log, and, when this was
// the first line and the file could not be opened, tells the user so once,
// in a box on a thread of its own (the thread that logged never waits). For
// the log's callers: a report's own line and Log::OutputMessage. Any thread.
void ReportLogOutcome(const Log::File::Outcome &outcome);

// What a fatal report does between its line and its box: a fail-fast end
// passes no exception filter, so this is the only moment left to give the
// taskbars their normal look. The crash guard registers its restore here when
// it is installed (CrashGuard::Install, diagnostics/crashguard.hpp), which is
// this step's one owner; before that a fatal report restores nothing. A plain
// function, since the report is made from anywhere, with no context to hand
// it. Any thread.
using StepBeforeAFatalEnd = void (*)();
void SetStepBeforeAFatalEnd(StepBeforeAFatalEnd step);

// The last Win32 error of this thread as an HRESULT; 0 stays 0. Call it right
// after the failing call, before anything can overwrite the last error.
HRESULT HresultFromLastError();

// UTF-8 to UTF-16 (the reports' function names); empty for empty or
// invalid input.
std::wstring Utf8ToWide(const char *text);

// The system's own text for `result` in `language` (0: the one Windows
// picks for the user), without the code; empty when it has none. For boxes,
// which keep the code for the log.
std::wstring SystemMessage(HRESULT result, LANGID language = 0);

// "Exception from HRESULT: <system text> (0x%08x)".
std::wstring DescribeHresult(HRESULT result);

// Boxes that must wait for a lock to be released. A box waits for the user
// and dispatches the thread's messages meanwhile, and one of those may need
// the very lock held around the failure (a settings lock, above all): so a
// failure found under such a lock is logged at once, from its call site, and
// its box is kept here and shown by Show() once the lock is released.
// Belongs to one thread.
class HeldBoxes
{
public:
	// Logs as ReportError does at the error level and keeps the box; true
	// (and nothing kept) when `result` is not a failure.
	bool Report(HRESULT result, const UiText &message, const wchar_t *file, int line, const char *function);
	bool Report(HRESULT result, const wchar_t *message, const wchar_t *file, int line, const char *function);
	// Keeps a box that tells, not warns: Mistpane's caption, an information
	// icon.
	void Inform(std::wstring text);
	// Keeps a warning box of that text alone (the code went to the log).
	void Warn(std::wstring text);
	// Shows the kept boxes in order, one after the other, and forgets them.
	// Call it with no lock held.
	void Show();
	bool empty() const { return boxes_.empty(); }

private:
	struct Box {
		std::wstring text;
		bool informs;
	};
	std::vector<Box> boxes_;
};

#define MISTPANE_WIDEN2(x) L##x
#define MISTPANE_WIDEN(x) MISTPANE_WIDEN2(x)

// Call-site form: supplies the file, line and full function signature.
#define ErrorHandle(result, level, message)                                                                            \
	ReportError((result), (level), (message), MISTPANE_WIDEN(__FILE__), __LINE__, __PRETTY_FUNCTION__)

// The form for a failure under a lock: the box waits in `boxes`.
#define HeldErrorHandle(boxes, result, message)                                                                        \
	(boxes).Report((result), (message), MISTPANE_WIDEN(__FILE__), __LINE__, __PRETTY_FUNCTION__)

// For a Win32 call that just failed: takes the last error first.
#define LastErrorHandle(level, message) ErrorHandle(HresultFromLastError(), (level), (message))
