#pragma once
#include <windows.h>

#include <ctime>
#include <string>
#include <vector>

// The log file itself: one UTF-16 file per run, created in the log folder
// (LogFolder) by the first line and closed by Close, the last step of the run.
// Every line also goes to the debugger output; after Close only there.
//
// The reporting path writes each report's line here, so nothing here
// reports: what fails inside the log is handed back as a value, and the
// caller reports it (diagnostics/errorreporting.hpp, ReportLogOutcome). The
// program writes its lines through diagnostics/msplog.hpp, which does that.
namespace Log
{
enum class State : int { NotStarted, Opening, Open, Failed, Closed };

// What a line written at `when` starts with: the local time as ctime gives
// it, day of the month padded with a zero, "(Mon Jan 04 06:32:01 2027) ".
std::wstring Stamp(__time64_t when);
State GetState();
// Empty while no log file exists.
std::wstring GetFilePath();
// True once the first message tried to open the file.
bool InitAttempted();

namespace File
{
// A call that failed inside the log, and where in the log's code.
struct Failure {
	HRESULT result;
	const wchar_t *what;
	const wchar_t *file;
	int line;
	const char *function;
};

// What one call into the log file went through.
struct Outcome {
	// Set when this call was the first line and could not open the file:
	// why, and what failed. Nothing is logged for the rest of the run.
	HRESULT open_result = S_OK;
	const wchar_t *open_failure = nullptr;
	// The calls that failed on the way, in order (the line may still have
	// been written).
	std::vector<Failure> failures;
};

// Writes one line, opening the file first if no line came before. Any thread.
Outcome Write(const std::wstring &message);
// Asks the system to write the file's buffers to disk.
Outcome Flush();
// Closes the file; later lines go to the debugger only. Any thread.
Outcome Close();
} // namespace File
} // namespace Log
