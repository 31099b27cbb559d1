#include "diagnostics/crashguard.hpp"

#include <dbghelp.h>

#include <algorithm>
#include <atomic>
#include <cwchar>
#include <exception>
#include <string>
#include <vector>

#include "diagnostics/errorreporting.hpp"
#include "diagnostics/handles.hpp"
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

// The crash path runs on threads made for it at install, each with a stack
// of its own: the crashing thread may have none left (a stack overflow), or
// hold a lock the path needs (the log's, the loader's). The filter on the
// crashing thread only hands over and waits, with a bound.
struct CrashPath {
	HANDLE start = nullptr;      // set by the filter: a crash to handle
	HANDLE dump_start = nullptr; // set by the path: write the dump
	HANDLE dump_done = nullptr;
	HANDLE log_start = nullptr; // set by the path: log its line
	HANDLE log_done = nullptr;
	HANDLE path_thread = nullptr;
	DWORD thread_ids[3] = {};
};
CrashPath crash_path;

// What the filter hands over, written before `start` is set.
std::atomic<DWORD> first_code = 0;
std::atomic<EXCEPTION_POINTERS *> crash_info = nullptr;
std::atomic<DWORD> crash_thread_id = 0;
// The dump's path and the crash line, in buffers made before any crash.
wchar_t dump_path[MAX_PATH * 4];
std::atomic<bool> dump_written = false;
wchar_t crash_line[MAX_PATH * 4 + 128];

// How long the path waits for the dump: far longer than a dump of this
// process takes, short enough that a writer stuck on a lock the crashed
// thread holds does not keep a dead icon in the tray.
constexpr DWORD kDumpLimitMs = 5000;
// How long the crashing thread waits for the whole path before it ends the
// process itself: the restore's bounded sends, the dump's and the log's
// limits, with room to spare.
constexpr DWORD kCrashPathLimitMs = 15000;
// How long the install waits for the path's threads to begin. A thread's
// start-up takes the loader lock (for the libraries' thread notifications),
// so one that has not begun by a crash in which some thread holds that lock
// never runs. They begin within a millisecond unless another thread keeps
// the loader lock (loading a library) meanwhile.
constexpr DWORD kPathThreadsBeginLimitMs = 2000;

bool WriteDump(const wchar_t *path, DWORD thread, EXCEPTION_POINTERS *info)
{
	const HANDLE file = CreateFileW(path, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
	if (file == INVALID_HANDLE_VALUE) {
		return false;
	}
	MINIDUMP_EXCEPTION_INFORMATION exception = {thread, info, FALSE};
	const BOOL written = MiniDumpWriteDump(GetCurrentProcess(), GetCurrentProcessId(), file, MiniDumpNormal,
	                                       info ? &exception : nullptr, nullptr, nullptr);
	CloseHandle(file);
	if (!written) {
		DeleteFileW(path);
	}
	return written;
}

// The marker holds the dump's path, that path after "unfinished\n" while the
// dump is being written, or nothing when none could be written.
constexpr wchar_t kUnfinished[] = L"unfinished\n";

void WriteMarker(const std::wstring &folder, const std::wstring &text)
{
	const HANDLE file = CreateFileW((folder + L"\\" + kMarkerName).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
	                                FILE_ATTRIBUTE_NORMAL, nullptr);
	if (file == INVALID_HANDLE_VALUE) {
		return;
	}
	DWORD written = 0;
	WriteFile(file, text.data(), static_cast<DWORD>(text.size() * sizeof(wchar_t)), &written, nullptr);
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

// Each of the path's threads tells the install that it has begun: its
// start-up, and the loader lock that takes, are behind it.
void Begun(void *begun)
{
	ReleaseSemaphore(static_cast<HANDLE>(begun), 1, nullptr);
}

DWORD WINAPI DumpThread(void *begun)
{
	Begun(begun);
	WaitForSingleObject(crash_path.dump_start, INFINITE);
	dump_written = WriteDump(dump_path, crash_thread_id.load(), crash_info.load());
	SetEvent(crash_path.dump_done);
	return 0;
}

DWORD WINAPI LogThread(void *begun)
{
	Begun(begun);
	WaitForSingleObject(crash_path.log_start, INFINITE);
	Log::OutputMessage(crash_line);
	Log::Close();
	SetEvent(crash_path.log_done);
	return 0;
}

// The restore, the dump (bounded) and the crash line, then the end with the
// first fault's code. On the path's thread, or on the crashing thread when
// the path's threads could not be made.
[[noreturn]] void RunCrashPath()
{
	const DWORD code = first_code.load();
	EXCEPTION_POINTERS *info = crash_info.load();
	CrashGuard::RestoreBeforeTheEnd();

	const wchar_t *dump_said = L"no dump could be written.";
	if (const std::wstring *folder = dump_folder.load()) {
		SYSTEMTIME now;
		GetLocalTime(&now);
		swprintf(dump_path, ARRAYSIZE(dump_path), L"%ls\\crash-%04u%02u%02u-%02u%02u%02u-%lu.dmp", folder->c_str(),
		         now.wYear, now.wMonth, now.wDay, now.wHour, now.wMinute, now.wSecond, GetCurrentProcessId());
		// Said first: a dump that never finishes is still told at the next start.
		WriteMarker(*folder, kUnfinished + std::wstring(dump_path));
		bool finished = false;
		if (crash_path.dump_start) {
			SetEvent(crash_path.dump_start);
			finished = WaitForSingleObject(crash_path.dump_done, kDumpLimitMs) == WAIT_OBJECT_0;
		} else {
			dump_written = WriteDump(dump_path, crash_thread_id.load(), info);
			finished = true;
		}
		if (!finished) {
			dump_said = L"its dump did not finish in time: \"";
		} else if (dump_written) {
			WriteMarker(*folder, dump_path);
			dump_said = L"its dump is \"";
		} else {
			WriteMarker(*folder, L"");
		}
		PruneDumps(*folder, dump_path);
	}

	const bool named = dump_said[wcslen(dump_said) - 1] == L'"';
	swprintf(crash_line, ARRAYSIZE(crash_line), L"Mistpane crashed with exception 0x%08lX at %p%ls; %ls%ls%ls", code,
	         info && info->ExceptionRecord ? info->ExceptionRecord->ExceptionAddress : nullptr,
	         code == CrashGuard::kUncaughtExceptionCode ? L" (an uncaught C++ exception)" : L"", dump_said,
	         named ? dump_path : L"", named ? L"\"." : L"");
	// On a thread of its own: if the crashed thread held the log's lock, the
	// line is lost, but the process still ends.
	if (crash_path.log_start) {
		SetEvent(crash_path.log_start);
		WaitForSingleObject(crash_path.log_done, kLogLineLimitMs);
	}
	TerminateProcess(GetCurrentProcess(), code);
	for (;;) {
		Sleep(INFINITE);
	}
}

DWORD WINAPI CrashPathThread(void *begun)
{
	Begun(begun);
	WaitForSingleObject(crash_path.start, INFINITE);
	RunCrashPath();
}

bool OnTheCrashPath(DWORD thread)
{
	for (const DWORD id : crash_path.thread_ids) {
		if (id && id == thread) {
			return true;
		}
	}
	return thread == crash_thread_id.load();
}

LONG WINAPI OnUnhandledException(EXCEPTION_POINTERS *info)
{
	const DWORD code = info && info->ExceptionRecord ? info->ExceptionRecord->ExceptionCode : kNoRecordCode;
	DWORD first = 0;
	if (!crashing_thread.compare_exchange_strong(first, GetCurrentThreadId())) {
		if (OnTheCrashPath(GetCurrentThreadId())) {
			// The crash path itself faulted: end at once, with the first code.
			TerminateProcess(GetCurrentProcess(), first_code.load());
		}
		// Another thread is ending the process already.
		Sleep(INFINITE);
	}
	// Little stack from here on: a stack overflow leaves the filter about a
	// page. The path runs elsewhere.
	first_code = code;
	crash_info = info;
	crash_thread_id = GetCurrentThreadId();
	if (!crash_path.path_thread) {
		RunCrashPath();
	}
	SetEvent(crash_path.start);
	WaitForSingleObject(crash_path.path_thread, kCrashPathLimitMs);
	TerminateProcess(GetCurrentProcess(), code);
	return EXCEPTION_EXECUTE_HANDLER;
}

// An exception that escapes (on any thread) ends in std::terminate, which
// would abort without the filter: the same crash path instead.
[[noreturn]] void OnTerminate()
{
	EXCEPTION_RECORD record = {};
	record.ExceptionCode = CrashGuard::kUncaughtExceptionCode;
	record.ExceptionFlags = EXCEPTION_NONCONTINUABLE;
	record.ExceptionAddress = __builtin_return_address(0);
	CONTEXT context = {};
	RtlCaptureContext(&context);
	EXCEPTION_POINTERS pointers = {&record, &context};
	OnUnhandledException(&pointers);
	TerminateProcess(GetCurrentProcess(), CrashGuard::kUncaughtExceptionCode);
	for (;;) {
		Sleep(INFINITE);
	}
}

// The path's events and threads; any that cannot be made leaves the path to
// run on the crashing thread as before.
void MakeCrashPath()
{
	crash_path.start = CreateEventW(nullptr, TRUE, FALSE, nullptr);
	crash_path.dump_start = CreateEventW(nullptr, TRUE, FALSE, nullptr);
	crash_path.dump_done = CreateEventW(nullptr, TRUE, FALSE, nullptr);
	crash_path.log_start = CreateEventW(nullptr, TRUE, FALSE, nullptr);
	crash_path.log_done = CreateEventW(nullptr, TRUE, FALSE, nullptr);
	if (!crash_path.start || !crash_path.dump_start || !crash_path.dump_done || !crash_path.log_start ||
	    !crash_path.log_done) {
		crash_path = {};
		return;
	}
	// Released once by each thread as it begins.
	SemaphoreHandle begun(CreateSemaphoreW(nullptr, 0, 3, nullptr));
	// Never closed: they wait for a crash that may come at any moment.
	const HANDLE dump = CreateThread(nullptr, 0, DumpThread, begun.get(), 0, &crash_path.thread_ids[1]);
	const HANDLE log = CreateThread(nullptr, 0, LogThread, begun.get(), 0, &crash_path.thread_ids[2]);
	if (!dump) {
		crash_path.dump_start = nullptr;
	}
	if (!log) {
		crash_path.log_start = nullptr;
	}
	crash_path.path_thread = CreateThread(nullptr, 0, CrashPathThread, begun.get(), 0, &crash_path.thread_ids[0]);
	// A plain wait: the start has no window or hook yet that a message could
	// be waiting for.
	const ULONGLONG until = GetTickCount64() + kPathThreadsBeginLimitMs;
	int waiting = (dump != nullptr) + (log != nullptr) + (crash_path.path_thread != nullptr);
	for (; begun && waiting > 0; --waiting) {
		const ULONGLONG now = GetTickCount64();
		if (now >= until || WaitForSingleObject(begun.get(), DWORD(until - now)) != WAIT_OBJECT_0) {
			break;
		}
	}
	if (waiting > 0) {
		// A thread that begins later still releases it.
		(void)begun.release();
	}
}

} // namespace

void CrashGuard::Install(RestoreLooks restore)
{
	restore_looks.store(restore);
	SetStepBeforeAFatalEnd(RestoreBeforeTheEnd);
	try {
		const std::wstring folder = LogFolder();
		// The log makes it with its first line, which may not have come yet.
		CreateDirectoryW(folder.c_str(), nullptr);
		dump_folder.store(new std::wstring(folder));
	} catch (...) {
		// No folder known: a crash still restores the looks and logs its line.
	}
	MakeCrashPath();
	ReserveStackForTheCrash();
	SetUnhandledExceptionFilter(OnUnhandledException);
	std::set_terminate(OnTerminate);
}

void CrashGuard::ReserveStackForTheCrash()
{
	// Far more than the filter's hand-over takes; a refusal leaves the page
	// the system keeps anyway.
	ULONG reserve = 64 * 1024;
	SetThreadStackGuarantee(&reserve);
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
		if (dump.starts_with(kUnfinished)) {
			dump.erase(0, wcslen(kUnfinished));
			Log::OutputMessage(L"The previous run crashed; its dump did not finish: \"" + dump + L"\".");
		} else {
			Log::OutputMessage(dump.empty() ? std::wstring(L"The previous run crashed; it left no dump.")
			                                : L"The previous run crashed; its dump is \"" + dump + L"\".");
		}
	}
	PruneDumps(*folder, dump);
}
