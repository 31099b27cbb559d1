#pragma once
#include <windows.h>

#include <string>
#include <utility>

// One UTF-16 log file per run, created in the package's temporary folder on
// the first message. Every message also goes to the debugger output.
namespace Log {
// Writes one line. Any thread.
void OutputMessage(const std::wstring &message);
// Asks the system to write the file's buffers to disk.
void Flush();
// Opens the log file; called by OutputMessage with the log lock held.
std::pair<HRESULT, std::wstring> InitStream();
// Empty while no log file exists.
const std::wstring &GetFilePath();
// True once the first message tried to open the file.
bool InitAttempted();
} // namespace Log

enum class AppDataFolder : int { Temporary = 0, Roaming = 1 };

// The full path of the running package's temporary or roaming folder.
// Windows Runtime errors are thrown as WinRtError; another kind throws
// std::invalid_argument.
std::wstring GetAppDataFolder(AppDataFolder kind);
