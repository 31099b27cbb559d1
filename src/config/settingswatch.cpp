#include "config/settingswatch.hpp"

#include <algorithm>
#include <chrono>
#include <system_error>

#include "config/blacklist.hpp"
#include "config/configfile.hpp"
#include "config/paths.hpp"
#include "diagnostics/errorreporting.hpp"
#include "platform/win32.hpp"

namespace
{
using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

constexpr unsigned kChanged = WM_APP + 1; // wParam: the file, 0 config.cfg, 1 the blacklist
constexpr int kFiles = 2;
// How long a file stays untouched before we read it: an editor's steps
// come closer together than this.
constexpr milliseconds kQuiet(200);
// A file that stays locked is looked at less and less often, up to this.
constexpr milliseconds kLongestRetry(5000);
constexpr DWORD kReopenMs = 1000;

std::wstring LastPart(const std::wstring &path)
{
	return path.substr(path.find_last_of(L"\\/") + 1);
}

bool SameName(const wchar_t *name, size_t length, const std::wstring &wanted)
{
	return CompareStringOrdinal(name, int(length), wanted.c_str(), int(wanted.size()), TRUE) == CSTR_EQUAL;
}

// Wine's watch of a subtree takes in the folders made after it began and
// the ones some handle has been opened on since, not the ones that were
// already there: one look at the settings folder adds it. Harmless on
// Windows.
void Touch(const std::wstring &folder)
{
	FileHandle handle(CreateFileW(folder.c_str(), FILE_LIST_DIRECTORY,
	                              FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
	                              FILE_FLAG_BACKUP_SEMANTICS, nullptr));
}

// Held open by a writer that shares it with no reader: not finished yet.
bool Locked(const std::wstring &path)
{
	FileHandle file(CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
	                            nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
	if (file) {
		return false;
	}
	const DWORD error = GetLastError();
	return error == ERROR_SHARING_VIOLATION || error == ERROR_LOCK_VIOLATION;
}

} // namespace

SettingsWatch::SettingsWatch()
    : window_(L"MistpaneSettingsWatch", L""), stop_(CreateEventW(nullptr, TRUE, FALSE, nullptr)),
      retry_(CreateEventW(nullptr, FALSE, FALSE, nullptr))
{
	folder_ = config_folder;
	const auto slash = folder_.find_last_of(L"\\/");
	parent_ = slash == std::wstring::npos ? std::wstring() : folder_.substr(0, slash);
	names_[0] = LastPart(folder_);
	names_[1] = names_[0] + L"\\" + LastPart(config_file);
	names_[2] = names_[0] + L"\\" + LastPart(exclude_file);
	files_[0] = config_file;
	files_[1] = exclude_file;

	window_.RegisterCallback(kChanged, [this](WPARAM file, LPARAM) { return OnChanged(file); });
	if (!stop_ || !retry_) {
		LastErrorHandle(ErrorLevel::Log,
		                L"Failed to watch the settings folder; its files are read only from the menu.");
		return;
	}
	try {
		thread_ = std::thread(&SettingsWatch::Watch, this);
	} catch (const std::system_error &) {
		ErrorHandle(HRESULT_FROM_WIN32(ERROR_NOT_ENOUGH_MEMORY), ErrorLevel::Log,
		            L"Failed to watch the settings folder; its files are read only from the menu.");
	}
}

SettingsWatch::~SettingsWatch()
{
	if (thread_.joinable()) {
		if (!SetEvent(stop_.get())) {
			LastErrorHandle(ErrorLevel::Log, L"Failed to stop the settings watch.");
		}
		win32::JoinPumping(thread_);
	}
}

// Main thread. A reload that finds the file unusable shows a box, and the
// box dispatches this window's messages while it waits: a change of the same
// file meanwhile is only noted, and read once the box has gone, so the user
// gets one box at a time and the last edit in the end.
LRESULT SettingsWatch::OnChanged(WPARAM file)
{
	if (following_[file]) {
		again_[file] = true;
		return 0;
	}
	following_[file] = true;
	FollowResult result;
	do {
		again_[file] = false;
		result = file == 0 ? ReloadConfigFileIfChanged(files_[0]) : ReloadBlacklistFileIfChanged(files_[1]);
	} while (again_[file] && result != FollowResult::Busy);
	following_[file] = false;
	if (result == FollowResult::Busy) {
		retry_files_.fetch_or(1u << file);
		SetEvent(retry_.get());
	}
	return 0;
}

// The watch thread.
void SettingsWatch::Watch()
{
	struct Pending {
		bool due = false;
		Clock::time_point at;
		milliseconds wait = kQuiet;
	} pending[kFiles];
	const auto settle = [&](int file) { pending[file] = {true, Clock::now() + kQuiet, kQuiet}; };
	const auto later = [&](int file) {
		Pending &p = pending[file];
		p.wait = std::min(p.wait * 2, kLongestRetry);
		p.due = true;
		p.at = Clock::now() + p.wait;
	};

	FileHandle directory;
	EventHandle done(CreateEventW(nullptr, TRUE, FALSE, nullptr));
	OVERLAPPED overlapped = {};
	overlapped.hEvent = done.get();
	alignas(DWORD) BYTE buffer[16384];
	bool reading = false;
	bool fresh = false; // the parent was opened and its folder not looked at yet
	bool reported = false;
	const auto report = [&](const wchar_t *message) {
		if (!reported) {
			reported = true;
			LastErrorHandle(ErrorLevel::Log, message);
		}
	};
	if (!done) {
		report(L"Failed to watch the settings folder; its files are read only from the menu.");
		return;
	}

	for (;;) {
		if (!directory) {
			directory = FileHandle(CreateFileW(
			    parent_.c_str(), FILE_LIST_DIRECTORY, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
			    OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OVERLAPPED, nullptr));
			if (directory) {
				fresh = true;
				// Whatever happened while nobody watched (or since the files were
				// read at start) is looked at once.
				settle(0);
				settle(1);
			} else {
				report(L"Failed to watch the settings folder; its files are read only from the menu.");
			}
		}
		if (directory && !reading) {
			ResetEvent(done.get());
			if (ReadDirectoryChangesW(directory.get(), buffer, sizeof(buffer), TRUE,
			                          FILE_NOTIFY_CHANGE_FILE_NAME | FILE_NOTIFY_CHANGE_DIR_NAME |
			                              FILE_NOTIFY_CHANGE_LAST_WRITE | FILE_NOTIFY_CHANGE_SIZE,
			                          nullptr, &overlapped, nullptr)) {
				if (fresh) {
					fresh = false;
					Touch(folder_);
				}
				reading = true;
			} else {
				report(L"Failed to watch the settings folder; its files are read only from the menu.");
				directory.close();
			}
		}

		DWORD timeout = directory ? INFINITE : kReopenMs;
		const auto now = Clock::now();
		for (const auto &p : pending) {
			if (p.due) {
				const auto left = std::chrono::ceil<milliseconds>(p.at - now).count();
				timeout = std::min<DWORD>(timeout, DWORD(std::max<long long>(left, 0)));
			}
		}
		const HANDLE handles[] = {stop_.get(), retry_.get(), done.get()};
		const DWORD woke = WaitForMultipleObjects(reading ? 3 : 2, handles, FALSE, timeout);
		if (woke == WAIT_OBJECT_0) {
			break;
		}
		if (woke == WAIT_FAILED) {
			LastErrorHandle(ErrorLevel::Log, L"The settings watch failed to wait and has stopped.");
			break;
		}
		if (woke == WAIT_OBJECT_0 + 1) {
			const unsigned files = retry_files_.exchange(0);
			for (int file = 0; file < kFiles; ++file) {
				if (files & (1u << file)) {
					later(file);
				}
			}
		} else if (woke == WAIT_OBJECT_0 + 2) {
			reading = false;
			DWORD bytes = 0;
			if (!GetOverlappedResult(directory.get(), &overlapped, &bytes, FALSE)) {
				if (GetLastError() != ERROR_NOTIFY_ENUM_DIR) {
					// The folder cannot be watched any more; open it afresh.
					report(L"The settings watch lost its folder.");
					directory.close();
					continue;
				}
				bytes = 0;
			}
			if (bytes == 0) {
				// More happened than the buffer holds: look at both.
				settle(0);
				settle(1);
			}
			for (DWORD offset = 0; bytes != 0;) {
				const auto *record = reinterpret_cast<const FILE_NOTIFY_INFORMATION *>(buffer + offset);
				const size_t length = record->FileNameLength / sizeof(wchar_t);
				if (SameName(record->FileName, length, names_[0])) {
					// The folder came, went or was renamed: it may be a new one.
					Touch(folder_);
					settle(0);
					settle(1);
				} else if (SameName(record->FileName, length, names_[1])) {
					settle(0);
				} else if (SameName(record->FileName, length, names_[2])) {
					settle(1);
				}
				if (record->NextEntryOffset == 0) {
					break;
				}
				offset += record->NextEntryOffset;
			}
		}

		const auto at = Clock::now();
		for (int file = 0; file < kFiles; ++file) {
			Pending &p = pending[file];
			if (!p.due || p.at > at) {
				continue;
			}
			if (Locked(files_[file])) {
				later(file);
			} else if (PostMessageW(window_.window(), kChanged, file, 0)) {
				p.due = false;
			} else {
				LastErrorHandle(ErrorLevel::Log, L"Failed to hand a settings change to the main thread.");
				later(file);
			}
		}
	}

	if (reading) {
		// The buffer must not be written after this frame is gone.
		DWORD bytes = 0;
		CancelIoEx(directory.get(), &overlapped);
		GetOverlappedResult(directory.get(), &overlapped, &bytes, TRUE);
	}
}
