#pragma once
#include <windows.h>

#include <ctime>
#include <string>
#include <utility>

// One UTF-16 log file per run, created in the log folder (LogFolder) on the
// first message and closed by Close, the last step of the run. Every message
// also goes to the debugger output; after Close only there.
namespace Log
{
enum class State : int { NotStarted, Opening, Open, Failed, Closed };

// What a line written at `when` starts with: the local time as ctime gives
// it, day of the month padded with a zero, "(Mon Jan 04 06:32:01 2027) ".
std::wstring Stamp(__time64_t when);
// Writes one line. Any thread.
void OutputMessage(const std::wstring &message);
// Asks the system to write the file's buffers to disk.
void Flush();
// Opens the log file; called by OutputMessage with the log lock held.
std::pair<HRESULT, std::wstring> InitStream();
// Closes the file; later messages go to the debugger only. Any thread.
void Close();
State GetState();
// Empty while no log file exists.
std::wstring GetFilePath();
// True once the first message tried to open the file.
bool InitAttempted();
} // namespace Log
