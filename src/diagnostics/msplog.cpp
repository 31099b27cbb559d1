#include "diagnostics/msplog.hpp"

#include <pathcch.h>
#include <roapi.h>
#include <winstring.h>
#include <wrl/client.h>

#include <atomic>
#include <ctime>
#include <stdexcept>
#include <system_error>
#include <thread>

#include "diagnostics/errorreporting.hpp"
#include "platform/autofree.hpp"
#include "platform/packageidentity.hpp"
#include "platform/win32.hpp"
#include "platform/winrterror.hpp"
#include "platform/winrtstorage.hpp"

using Microsoft::WRL::ComPtr;

namespace {
// Constant-initialised and trivially destructible, so a line can be logged
// before the run starts and after static destruction has begun. That is why
// the lock is a slim reader/writer lock: this toolchain's std::mutex is
// neither (its destructor destroys the underlying lock).
//
// The log lock guards the file handle, the path and every write to the file.
// Anything called while it is held reports at the debug level only.
constinit SRWLOCK log_lock = SRWLOCK_INIT;
struct LogLock {
	LogLock() { AcquireSRWLockExclusive(&log_lock); }
	~LogLock() { ReleaseSRWLockExclusive(&log_lock); }
	LogLock(const LogLock &) = delete;
	LogLock &operator=(const LogLock &) = delete;
};
constinit HANDLE log_file = INVALID_HANDLE_VALUE;
// Read by the tray menu without the lock. The path is written once, before
// the state turns Open (release), and never freed: a detached editor thread
// may still be reading it when the process ends.
constinit std::atomic<Log::State> log_state = Log::State::NotStarted;
constinit const std::wstring *log_path = nullptr;

// Shown on its own thread so the thread that logged first never waits.
void FailureNotice(HRESULT hr, std::wstring description)
{
	OutputDebugStringW((description + L"\n").c_str());
	const std::wstring text =
	    description + L" Logs will not be available during this session.\n\n" + DescribeHresult(hr);
	MessageBoxW(nullptr, text.c_str(), L"Mistpane - Error", MB_OK | MB_ICONWARNING | MB_SETFOREGROUND);
}

std::wstring LogFileName()
{
	FILETIME creation, exit, kernel, user;
	long long seconds;
	if (GetProcessTimes(GetCurrentProcess(), &creation, &exit, &kernel, &user)) {
		const long long ticks =
		    static_cast<long long>((static_cast<unsigned long long>(creation.dwHighDateTime) << 32) | creation.dwLowDateTime);
		seconds = ticks / 10000000 - 11644473600LL;
	} else {
		seconds = _time64(nullptr);
	}
	return std::to_wstring(seconds) + L".log";
}

ComPtr<winrt_abi::IApplicationData> CurrentApplicationData()
{
	using winrt_abi::RuntimeClass_ApplicationData;
	HSTRING_HEADER header;
	HSTRING name;
	ThrowIfFailed(WindowsCreateStringReference(RuntimeClass_ApplicationData, ARRAYSIZE(RuntimeClass_ApplicationData) - 1,
	                                           &header, &name));
	ComPtr<winrt_abi::IApplicationDataStatics> statics;
	ThrowIfFailed(RoGetActivationFactory(name, __uuidof(winrt_abi::IApplicationDataStatics),
	                                     reinterpret_cast<void **>(statics.GetAddressOf())));
	ComPtr<IInspectable> current;
	ThrowIfFailed(statics->get_Current(current.GetAddressOf()));
	ComPtr<winrt_abi::IApplicationData> data;
	ThrowIfFailed(current.As(&data));
	return data;
}
} // namespace

std::wstring GetAppDataFolder(AppDataFolder kind)
{
	// Obtained once for the process; a failure is retried by the next caller.
	static const ComPtr<winrt_abi::IApplicationData> data = CurrentApplicationData();

	ComPtr<IInspectable> folder;
	switch (kind) {
	case AppDataFolder::Temporary:
		ThrowIfFailed(data->get_TemporaryFolder(folder.GetAddressOf()));
		break;
	case AppDataFolder::Roaming:
		ThrowIfFailed(data->get_RoamingFolder(folder.GetAddressOf()));
		break;
	default:
		throw std::invalid_argument("type was not one of the known values");
	}

	ComPtr<winrt_abi::IStorageItem> item;
	ThrowIfFailed(folder.As(&item));
	HSTRING path = nullptr;
	ThrowIfFailed(item->get_Path(&path));
	UINT32 length = 0;
	const wchar_t *raw = WindowsGetStringRawBuffer(path, &length);
	std::wstring result(raw ? raw : L"", length);
	WindowsDeleteString(path);
	return result;
}

namespace Log {

std::pair<HRESULT, std::wstring> InitStream()
{
	if (log_file != INVALID_HANDLE_VALUE) {
		CloseHandle(log_file);
	}
	log_file = INVALID_HANDLE_VALUE;

	try {
		const std::wstring folder = LogFolder();
		if (!win32::IsDirectory(folder)) {
			if (!CreateDirectoryW(folder.c_str(), nullptr)) {
				return {HresultFromLastError(), L"Creating log files directory failed!"};
			}
		}

		const std::wstring name = LogFileName();
		AutoFree::Local<wchar_t, ErrorLevel::Debug> combined;
		const HRESULT hr = PathAllocCombine(folder.c_str(), name.c_str(), PATHCCH_ALLOW_LONG_PATHS, combined.put());
		if (FAILED(hr)) {
			return {hr, L"Failed to combine log folder location and log file name!"};
		}

		const HANDLE file = CreateFileW(combined.get(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_ALWAYS,
		                                FILE_ATTRIBUTE_NORMAL | FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
		if (file == INVALID_HANDLE_VALUE) {
			return {HresultFromLastError(), L"Failed to create and open log file!"};
		}
		log_file = file;

		static constexpr unsigned char bom[] = {0xFF, 0xFE};
		DWORD written;
		if (!WriteFile(log_file, bom, sizeof(bom), &written, nullptr)) {
			LastErrorHandle(ErrorLevel::Debug, L"Failed to write byte-order marker.");
		}

		if (!log_path) {
			log_path = new std::wstring(combined.get());
		}
		return {S_OK, {}};
	} catch (const WinRtError &error) {
		return {error.code(), L"Failed to determine temporary folder location!"};
	}
}

void OutputMessage(const std::wstring &message)
{
	const LogLock lock;

	if (log_state.load(std::memory_order_relaxed) == State::NotStarted) {
		// Opening, not failed, while the file is being created: the menu must
		// not call it an error yet.
		log_state.store(State::Opening, std::memory_order_relaxed);
		auto [hr, description] = InitStream();
		log_state.store(SUCCEEDED(hr) ? State::Open : State::Failed, std::memory_order_release);
		if (FAILED(hr)) {
			try {
				std::thread(FailureNotice, hr, std::move(description)).detach();
			} catch (const std::system_error &) {
				OutputDebugStringW(L"Failed to start the log failure box thread.\n");
			}
		}
	}

	OutputDebugStringW((message + L"\n").c_str());

	if (log_file != INVALID_HANDLE_VALUE) {
		const __time64_t now = _time64(nullptr);
		const wchar_t *stamp = _wctime64(&now);
		std::wstring line = L"(";
		// ctime's text ends in a newline that the line does not want.
		if (stamp) {
			std::wstring s(stamp);
			if (!s.empty() && s.back() == L'\n') {
				s.pop_back();
			}
			line += s;
		}
		line += L") ";
		line += message;
		line += L"\r\n";

		DWORD written;
		if (!WriteFile(log_file, line.data(), static_cast<DWORD>(line.size() * sizeof(wchar_t)), &written, nullptr)) {
			LastErrorHandle(ErrorLevel::Debug, L"Writing to log file failed.");
		}
	}
}

void Flush()
{
	const LogLock lock;
	if (log_file != INVALID_HANDLE_VALUE && !FlushFileBuffers(log_file)) {
		LastErrorHandle(ErrorLevel::Debug, L"Flusing log file buffer failed.");
	}
}

void Close()
{
	const LogLock lock;
	if (log_file != INVALID_HANDLE_VALUE && !CloseHandle(log_file)) {
		LastErrorHandle(ErrorLevel::Debug, L"Closing the log file failed.");
	}
	log_file = INVALID_HANDLE_VALUE;
	// A later message neither reopens the file nor writes to the closed one.
	log_state.store(State::Closed, std::memory_order_release);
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
