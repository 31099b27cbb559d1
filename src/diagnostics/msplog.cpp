/*
 * Passes each call to the log file and reports its outcome after the log lock is released.
 */
#include "diagnostics/msplog.hpp"

#include "diagnostics/errorreporting.hpp"

void Log::OutputMessage(const std::wstring &message)
{
	ReportLogOutcome(File::Write(message));
}

void Log::Flush()
{
	ReportLogOutcome(File::Flush());
}

void Log::Close()
{
	ReportLogOutcome(File::Close());
}
