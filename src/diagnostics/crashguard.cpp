#include "diagnostics/crashguard.hpp"

#include <dbghelp.h>

#include <algorithm>
#include <atomic>
#include <cwchar>
#include <string>
#include <vector>

#include "diagnostics/msplog.hpp"
#include "diagnostics/packageidentity.hpp"
#include "diagnostics/pruning.hpp"

namespace
{

std::atomic<CrashGuard::RestoreLooks> restore_looks = nullptr;
// Made once at install and never freed: the filter may run at any moment.
std::atomic<const std::wstring *> dump_folder = nullptr;
// The thread on the crash path, 0 before a crash.
std::atomic<DWORD> crashing_thread = 0;

// Holds the path of the dump the crash wrote (nothing when it could write
// none), for the next start to name.
constexpr wchar_t kMarkerName[] = L"previous-crash.txt";
// How long the crash path waits for its log line: the crashing thread may have
// held the log's lock.
constexpr DWORD kLogLineLimitMs = 2000;
// The exit code when the system handed the filter no exception record:
// STATUS_UNHANDLED_EXCEPTION.
constexpr DWORD kNoRecordCode = 0xC0000144;

std::wstring DumpPath(const std::wstring &folder)
{
	SYSTEMTIME now;
	GetLocalTime(&now);
	wchar_t name[64];
	swprintf(name, 64, L"crash-%04u%02u%02u-%02u%02u%02u-%lu.dmp", now.wYear, now.wMonth, now.wDay, now.wHour,
	         now.wMinute, now.wSecond, GetCurrentProcessId());
	return folder + L"\\" + name;
}

bool WriteDump(const std::wstring &path, EXCEPTION_POINTERS *info)
{
	const HANDLE file =
	    CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
	if (file == INVALID_HANDLE_VALUE) {
		return false;
	}
	MINIDUMP_EXCEPTION_INFORMATION exception = {GetCurrentThreadId(), info, FALSE};
	const BOOL written = MiniDumpWriteDump(GetCurrentProcess(), GetCurrentProcessId(), file, MiniDumpNormal,
	                                       info ? &exception : nullptr, nullptr, nullptr);
	CloseHandle(file);
	if (!written) {
		DeleteFileW(path.c_str());
	}
	return written;
}

void WriteMarker(const std::wstring &folder, const std::wstring &dump)
{
	const HANDLE file = CreateFileW((folder + L"\\" + kMarkerName).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
	                                FILE_ATTRIBUTE_NORMAL, nullptr);
	if (file == INVALID_HANDLE_VALUE) {
		return;
	}
	DWORD written = 0;
	WriteFile(file, dump.data(), static_cast<DWORD>(dump.size() * sizeof(wchar_t)), &written, nullptr);
	CloseHandle(file);
}

bool IsDumpName(const std::wstring &name)
{
	return name.starts_with(L"crash-") && name.ends_with(L".dmp");
}

// The dumps in the folder beyond the newest kKeptDumps are deleted, by the
// rule logs follow (diagnostics/pruning.hpp); `ours`, the dump a crash just
// wrote or the one the previous run's names, always stays.
void PruneDumps(const std::wstring &folder, const std::wstring &ours)
{
	const std::wstring name = ours.substr(ours.find_last_of(L"\\/") + 1);
	for (const auto &old :
	     ToPrune(FindDated(folder, L"crash-*.dmp", IsDumpName), NowTicks(), CrashGuard::kKeptDumps, {name})) {
		DeleteFileW((folder + L"\\" + old).c_str());
	}
}

DWORD WINAPI LogLine(void *line)
{
	Log::OutputMessage(*static_cast<const std::wstring *>(line));
	Log::Close();
	return 0;
}

LONG WINAPI OnUnhandledException(EXCEPTION_POINTERS *info)
{
	const DWORD code = info && info->ExceptionRecord ? info->ExceptionRecord->ExceptionCode : kNoRecordCode;
	DWORD first = 0;
	if (!crashing_thread.compare_exchange_strong(first, GetCurrentThreadId())) {
		if (first == GetCurrentThreadId()) {
			// The crash path itself crashed: end without the rest of it.
			TerminateProcess(GetCurrentProcess(), code);
		}
		// Another thread is ending the process already.
		Sleep(INFINITE);
	}
	CrashGuard::RestoreBeforeTheEnd();

	std::wstring dump;
	if (const std::wstring *folder = dump_folder.load()) {
		dump = DumpPath(*folder);
		if (!WriteDump(dump, info)) {
			dump.clear();
		}
		WriteMarker(*folder, dump);
		PruneDumps(*folder, dump);
	}

	wchar_t head[96];
	swprintf(head, 96, L"Mistpane crashed with exception 0x%08lX at %p; ", code,
	         info && info->ExceptionRecord ? info->ExceptionRecord->ExceptionAddress : nullptr);
	const std::wstring line =
	    head + (dump.empty() ? std::wstring(L"no dump could be written.") : L"its dump is \"" + dump + L"\".");
	// On a thread of its own: if this thread held the log's lock, the line is
	// lost, but the process still ends.
	if (const HANDLE thread = CreateThread(nullptr, 0, LogLine, const_cast<std::wstring *>(&line), 0, nullptr)) {
		WaitForSingleObject(thread, kLogLineLimitMs);
	}
	TerminateProcess(GetCurrentProcess(), code);
	return EXCEPTION_EXECUTE_HANDLER;
}

} // namespace

void CrashGuard::Install(RestoreLooks restore)
{
	restore_looks.store(restore);
	try {
		const std::wstring folder = LogFolder();
		// The log makes it with its first line, which may not have come yet.
		CreateDirectoryW(folder.c_str(), nullptr);
		dump_folder.store(new std::wstring(folder));
	} catch (...) {
		// No folder known: a crash still restores the looks and logs its line.
	}
	SetUnhandledExceptionFilter(OnUnhandledException);
}

void CrashGuard::RestoreBeforeTheEnd()
{
	if (const RestoreLooks restore = restore_looks.load()) {
		restore();
	}
}

void CrashGuard::ReportPreviousCrash()
{
	const std::wstring *folder = dump_folder.load();
	if (!folder) {
		return;
	}
	const std::wstring marker = *folder + L"\\" + kMarkerName;
	const HANDLE file = CreateFileW(marker.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
	std::wstring dump;
	if (file != INVALID_HANDLE_VALUE) {
		dump.assign(MAX_PATH * 4, L'\0');
		DWORD read = 0;
		const BOOL ok = ReadFile(file, dump.data(), static_cast<DWORD>(dump.size() * sizeof(wchar_t)), &read, nullptr);
		CloseHandle(file);
		dump.resize(ok ? read / sizeof(wchar_t) : 0);
		DeleteFileW(marker.c_str());
		Log::OutputMessage(dump.empty() ? std::wstring(L"The previous run crashed; it left no dump.")
		                                : L"The previous run crashed; its dump is \"" + dump + L"\".");
	}
	PruneDumps(*folder, dump);
}
