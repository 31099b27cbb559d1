#include "diagnostics/logfile.hpp"

#include <pathcch.h>

#include <algorithm>
#include <iterator>
#include <atomic>
#include <ctime>
#include <optional>
#include <utility>
#include <vector>

#include "diagnostics/packageidentity.hpp"
#include "diagnostics/pruning.hpp"
#include "diagnostics/uniqueowner.hpp"
#include "diagnostics/winrterror.hpp"

// Where in this file a failure was found, for its report.
#define MISTPANE_LOG_HERE L"" __FILE__, __LINE__, __PRETTY_FUNCTION__

namespace
{
// Constant-initialised, so a line can be logged before the run starts; the
// lock is trivially destructible, so one can be logged while static
// destruction runs. That is why
// the lock is a slim reader/writer lock: this toolchain's std::mutex is
// neither (its destructor destroys the underlying lock).
//
// The log lock guards the file handle, the path and every write to the file.
// Nothing called while it is held reports: what fails is collected in the
// call's Outcome and reported by the caller once the lock is released.
constinit SRWLOCK log_lock = SRWLOCK_INIT;
struct LogLock {
	LogLock() { AcquireSRWLockExclusive(&log_lock); }
	~LogLock() { ReleaseSRWLockExclusive(&log_lock); }
	LogLock(const LogLock &) = delete;
	LogLock &operator=(const LogLock &) = delete;
};
// Read by the tray menu without the lock. The path is written once, before
// the state turns Open (release), and never freed: a detached editor thread
// may still be reading it when the process ends.
constinit std::atomic<Log::State> log_state = Log::State::NotStarted;
constinit const std::wstring *log_path = nullptr;

// The last error as an HRESULT, as the reporting path converts it.
HRESULT LastError()
{
	const DWORD error = GetLastError();
	return HRESULT_FROM_WIN32(error);
}

// Empty once closed. Every close hands its failure back (CloseLogFile); the
// owner's own release runs only at static destruction, for a file Close
// never closed, when there is nobody left to tell.
using LogFileHandle = UniqueOwner<HANDLE, CloseHandle, owner::IgnoreFailure>;
constinit LogFileHandle log_file;

void CloseLogFile(Log::File::Outcome &outcome)
{
	if (const HANDLE file = log_file.release(); file && !CloseHandle(file)) {
		outcome.failures.push_back({LastError(), L"Closing the log file failed.", MISTPANE_LOG_HERE});
	}
}

// The process creation time in whole seconds since 1970: the name of this
// run's log, before any suffix.
std::wstring LogFileStem()
{
	FILETIME creation, exit, kernel, user;
	long long seconds;
	if (GetProcessTimes(GetCurrentProcess(), &creation, &exit, &kernel, &user)) {
		const long long ticks = static_cast<long long>(
		    (static_cast<unsigned long long>(creation.dwHighDateTime) << 32) | creation.dwLowDateTime);
		seconds = ticks / 10000000 - 11644473600LL;
	} else {
		seconds = _time64(nullptr);
	}
	return std::to_wstring(seconds);
}

// --- Log names and pruning -------------------------------------------------
// Called with the log lock held: what fails goes into the outcome.

constexpr size_t kKeptLogs = 20;
constexpr int kMaxSuffix = 1000;

// Creates a new file for this run's log: "<stem>.log", or "<stem>-2.log",
// "<stem>-3.log"... when runs started in the same second took the name
// (each run must have a file of its own, never another run's). The handle
// and S_OK, or an invalid handle and why; a null handle with a failure means
// the name could not be combined with the folder.
std::pair<HANDLE, HRESULT> CreateLogFile(const std::wstring &folder, const std::wstring &stem, std::wstring &path,
                                         Log::File::Outcome &outcome)
{
	// The combined path, freed as soon as it is read; a refusal to free it
	// goes into the outcome (the owner only frees it when a copy throws).
	using CombinedPath = UniqueOwner<wchar_t *, owner::FreeLocal, owner::IgnoreFailure>;
	const auto free = [&](CombinedPath &combined) {
		if (!owner::FreeLocal(combined.release())) {
			outcome.failures.push_back({LastError(), L"Failed to free memory.", MISTPANE_LOG_HERE});
		}
	};
	for (int suffix = 1; suffix <= kMaxSuffix; ++suffix) {
		const std::wstring name = stem + (suffix == 1 ? L"" : L"-" + std::to_wstring(suffix)) + L".log";
		CombinedPath combined;
		const HRESULT hr = PathAllocCombine(folder.c_str(), name.c_str(), PATHCCH_ALLOW_LONG_PATHS, combined.put());
		if (FAILED(hr)) {
			return {nullptr, hr};
		}
		const HANDLE file = CreateFileW(combined.get(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_NEW,
		                                FILE_ATTRIBUTE_NORMAL | FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
		const DWORD error = GetLastError();
		if (file != INVALID_HANDLE_VALUE) {
			path = combined.get();
			free(combined);
			return {file, S_OK};
		}
		free(combined);
		if (error != ERROR_FILE_EXISTS && error != ERROR_ALREADY_EXISTS) {
			return {INVALID_HANDLE_VALUE, HRESULT_FROM_WIN32(error)};
		}
	}
	return {INVALID_HANDLE_VALUE, HRESULT_FROM_WIN32(ERROR_FILE_EXISTS)};
}

// True for a name CreateLogFile makes: a start time in seconds without
// leading zeros, an optional "-<2..kMaxSuffix>", ".log" in lower case. A
// file whose name only looks so ("1700000000.LOG", "0170.log", "5-1.log") is
// someone else's.
bool IsOurLogName(const std::wstring &name)
{
	// Read by hand: std::regex brought the whole locale machinery into the
	// program's image for this one name.
	size_t at = 0;
	// A number without leading zeros, of at most `most` digits.
	const auto number = [&](size_t most, unsigned long long &value) {
		if (at >= name.size() || name[at] < L'1' || name[at] > L'9') {
			return false;
		}
		const size_t start = at;
		value = 0;
		while (at < name.size() && at - start < most && name[at] >= L'0' && name[at] <= L'9') {
			value = value * 10 + static_cast<unsigned>(name[at] - L'0');
			++at;
		}
		return true;
	};
	unsigned long long value = 0;
	if (!number(19, value)) {
		return false;
	}
	if (at < name.size() && name[at] == L'-') {
		++at;
		if (!number(4, value) || value < 2 || value > static_cast<unsigned long long>(kMaxSuffix)) {
			return false;
		}
	}
	return name.compare(at, std::wstring::npos, L".log") == 0;
}

// Removes the logs of older runs beyond the newest kKeptLogs (this run's
// included) by the rule of diagnostics/pruning.hpp. This run's log and the
// previous run's (the newest other one by that rule) always stay. Other
// files in the folder are left alone; a log still open in a running instance
// cannot be removed and stays until a later start.
void PruneLogs(const std::wstring &folder, const std::wstring &current, Log::File::Outcome &outcome)
{
	const std::wstring current_name = current.substr(current.find_last_of(L"\\/") + 1);
	const std::vector<DatedFile> logs = FindDated(folder, L"*.log", IsOurLogName);
	const ULONGLONG now = NowTicks();
	std::vector<DatedFile> others;
	std::copy_if(logs.begin(), logs.end(), std::back_inserter(others),
	             [&](const DatedFile &log) { return log.name != current_name; });
	const std::wstring previous = Newest(others, now);
	for (const auto &name : ToPrune(logs, now, kKeptLogs, {current_name, previous})) {
		if (!DeleteFileW((folder + L"\\" + name).c_str())) {
			outcome.failures.push_back({LastError(), L"Failed to remove an old log file.", MISTPANE_LOG_HERE});
		}
	}
}

// Opens the log file: S_OK, or why not and what failed. With the log lock
// held, by the first line.
std::pair<HRESULT, const wchar_t *> OpenLogFile(Log::File::Outcome &outcome)
{
	CloseLogFile(outcome);

	try {
		const std::wstring folder = LogFolder();
		// The log's own look for the folder: the file helpers report what they
		// cannot read, and nothing may report from here.
		const DWORD attributes = GetFileAttributesW(folder.c_str());
		if (attributes == INVALID_FILE_ATTRIBUTES || !(attributes & FILE_ATTRIBUTE_DIRECTORY)) {
			if (attributes == INVALID_FILE_ATTRIBUTES) {
				const DWORD error = GetLastError();
				if (error != ERROR_FILE_NOT_FOUND && error != ERROR_PATH_NOT_FOUND) {
					outcome.failures.push_back(
					    {HRESULT_FROM_WIN32(error), L"无法检查目录是否存在。", MISTPANE_LOG_HERE});
				}
			}
			if (!CreateDirectoryW(folder.c_str(), nullptr)) {
				return {LastError(), L"Creating log files directory failed!"};
			}
		}

		std::wstring path;
		const auto [file, hr] = CreateLogFile(folder, LogFileStem(), path, outcome);
		if (FAILED(hr)) {
			return {hr, file == nullptr ? L"Failed to combine log folder location and log file name!"
			                            : L"Failed to create and open log file!"};
		}
		log_file.reset(file);
		PruneLogs(folder, path, outcome);

		static constexpr unsigned char bom[] = {0xFF, 0xFE};
		DWORD written;
		if (!WriteFile(log_file.get(), bom, sizeof(bom), &written, nullptr)) {
			outcome.failures.push_back({LastError(), L"Failed to write byte-order marker.", MISTPANE_LOG_HERE});
		}

		if (!log_path) {
			log_path = new std::wstring(std::move(path));
		}
		return {S_OK, nullptr};
	} catch (const WinRtError &error) {
		return {error.code(), L"Failed to determine temporary folder location!"};
	}
}

} // namespace

namespace Log
{

std::wstring Stamp(__time64_t when)
{
	std::wstring line = L"(";
	// ctime's text ends in a newline that the line does not want.
	if (const wchar_t *stamp = _wctime64(&when)) {
		std::wstring s(stamp);
		if (!s.empty() && s.back() == L'\n') {
			s.pop_back();
		}
		line += s;
	}
	line += L") ";
	return line;
}

File::Outcome File::Write(const std::wstring &message)
{
	Outcome outcome;
	const LogLock lock;

	if (log_state.load(std::memory_order_relaxed) == State::NotStarted) {
		// Opening, not failed, while the file is being created: the menu must
		// not call it an error yet.
		log_state.store(State::Opening, std::memory_order_relaxed);
		const auto [hr, failure] = OpenLogFile(outcome);
		log_state.store(SUCCEEDED(hr) ? State::Open : State::Failed, std::memory_order_release);
		if (FAILED(hr)) {
			outcome.open_result = hr;
			outcome.open_failure = failure;
		}
	}

	OutputDebugStringW((message + L"\n").c_str());

	if (log_file) {
		std::wstring line = Stamp(_time64(nullptr));
		line += message;
		line += L"\r\n";

		DWORD written;
		if (!WriteFile(log_file.get(), line.data(), static_cast<DWORD>(line.size() * sizeof(wchar_t)), &written,
		               nullptr)) {
			outcome.failures.push_back({LastError(), L"Writing to log file failed.", MISTPANE_LOG_HERE});
		}
	}
	return outcome;
}

File::Outcome File::Flush()
{
	Outcome outcome;
	const LogLock lock;
	if (log_file && !FlushFileBuffers(log_file.get())) {
		outcome.failures.push_back({LastError(), L"Flusing log file buffer failed.", MISTPANE_LOG_HERE});
	}
	return outcome;
}

File::Outcome File::Close()
{
	Outcome outcome;
	const LogLock lock;
	CloseLogFile(outcome);
	// A later message neither reopens the file nor writes to the closed one.
	log_state.store(State::Closed, std::memory_order_release);
	return outcome;
}

State GetState()
{
	return log_state.load(std::memory_order_acquire);
}

std::wstring GetFilePath()
{
	const State state = GetState();
	// The path is kept once written, also after Close.
	return (state == State::Open || state == State::Closed) && log_path ? *log_path : std::wstring();
}

bool InitAttempted()
{
	return GetState() != State::NotStarted;
}

} // namespace Log
