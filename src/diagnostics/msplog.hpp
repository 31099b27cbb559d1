#pragma once
#include <string>

#include "diagnostics/logfile.hpp"

// The program's log: its lines go into the log file (diagnostics/logfile.hpp:
// one file per run, opened by the first line, closed by Close, the last step
// of the run; every line also goes to the debugger output, after Close only
// there), and whatever fails in the file is reported through the one
// reporting path at the debug level, the one that does not write into it.
namespace Log
{
// Writes one line. Any thread.
void OutputMessage(const std::wstring &message);
// Asks the system to write the file's buffers to disk.
void Flush();
// Closes the file; later messages go to the debugger only. Any thread.
void Close();
} // namespace Log
