#include "config/settingswatch.hpp"

#include <algorithm>
#include <chrono>
#include <optional>
#include <system_error>

#include "config/textfile.hpp"
#include "diagnostics/errorreporting.hpp"
#include "platform/win32.hpp"

namespace settingswatch
{
ReadDirectoryChangesFn ReadDirectoryChanges = ::ReadDirectoryChangesW;
} // namespace settingswatch

namespace
{
using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

// Posted to the window; wParam: the SettingsWatch::File that changed.
UINT ChangedMessage()
{
	static const UINT message = RegisterWindowMessageW(L"Mistpane.SettingsChanged");
	return message;
}
// How long a file stays untouched before we read it: an editor's steps
// come closer together than this.
constexpr milliseconds kQuiet(200);
// A file that stays locked is looked at less and less often, up to this.
constexpr milliseconds kLongestRetry(5000);
// How often the watched folders are compared with what is at their paths,
// and a folder that could not be watched is tried again.
constexpr milliseconds kCheck(2000);
// How often the files are looked at where their folder gives no notices.
constexpr milliseconds kPoll(3000);

constexpr DWORD kContentChanges = FILE_NOTIFY_CHANGE_FILE_NAME | FILE_NOTIFY_CHANGE_DIR_NAME |
                                  FILE_NOTIFY_CHANGE_LAST_WRITE | FILE_NOTIFY_CHANGE_SIZE;
constexpr DWORD kAllShared = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

constexpr wchar_t kCannotWatch[] = L"Failed to watch the settings folder; its files are read only from the menu.";

std::wstring ParentOf(const std::wstring &path)
{
	const auto slash = path.find_last_of(L"\\/");
	return slash == std::wstring::npos ? std::wstring() : path.substr(0, slash);
}

bool SameName(const wchar_t *name, size_t length, const std::wstring &wanted)
{
	return CompareStringOrdinal(name, int(length), wanted.c_str(), int(wanted.size()), TRUE) == CSTR_EQUAL;
}

struct FileId {
	DWORD volume = 0;
	DWORD high = 0;
	DWORD low = 0;
	bool operator==(const FileId &) const = default;
};

std::optional<FileId> IdOf(HANDLE handle)
{
	BY_HANDLE_FILE_INFORMATION info;
	if (!GetFileInformationByHandle(handle, &info)) {
		return std::nullopt;
	}
	return FileId{info.dwVolumeSerialNumber, info.nFileIndexHigh, info.nFileIndexLow};
}

// What is at `path` now, if anything. No access asked, so no sharing stands
// in the way; on Windows a folder being removed cannot be opened at all.
std::optional<FileId> IdAt(const std::wstring &path)
{
	FileHandle handle(
	    CreateFileW(path.c_str(), 0, kAllShared, nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
	return handle ? IdOf(handle.get()) : std::nullopt;
}

// Held open by a writer that shares it with no reader: not finished yet.
bool Locked(const std::wstring &path)
{
	FileHandle file(
	    CreateFileW(path.c_str(), GENERIC_READ, kAllShared, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
	if (file) {
		return false;
	}
	const DWORD error = GetLastError();
	return error == ERROR_SHARING_VIOLATION || error == ERROR_LOCK_VIOLATION;
}

// A file's times and size as the file system gives them, through links.
struct Seen {
	bool present = false;
	uint64_t size = 0;
	uint64_t written = 0;
	bool operator==(const Seen &) const = default;
};

Seen SeenNow(const std::wstring &file)
{
	WIN32_FILE_ATTRIBUTE_DATA data;
	if (!GetFileAttributesExW(ThroughLinks(file).c_str(), GetFileExInfoStandard, &data)) {
		return {};
	}
	return {true, (uint64_t(data.nFileSizeHigh) << 32) | data.nFileSizeLow,
	        (uint64_t(data.ftLastWriteTime.dwHighDateTime) << 32) | data.ftLastWriteTime.dwLowDateTime};
}

// One folder watched: the handle, the read pending on it and the event its
// completion sets. Lives in the watch thread's frame and is never moved, as
// the system writes into it while a read is pending.
class FolderWatch
{
public:
	FolderWatch() = default;
	~FolderWatch() { Close(); }
	FolderWatch(const FolderWatch &) = delete;
	FolderWatch &operator=(const FolderWatch &) = delete;

	// Opens the folder and starts the first read: 0, or why it failed.
	DWORD Open(const std::wstring &path, DWORD changes)
	{
		Close();
		if (!done_) {
			done_ = EventHandle(CreateEventW(nullptr, TRUE, FALSE, nullptr));
			if (!done_) {
				return GetLastError();
			}
		}
		folder_ = FileHandle(CreateFileW(path.c_str(), FILE_LIST_DIRECTORY, kAllShared, nullptr, OPEN_EXISTING,
		                                 FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OVERLAPPED, nullptr));
		std::optional<FileId> id;
		if (!folder_ || !(id = IdOf(folder_.get())) || !Read(changes)) {
			const DWORD error = GetLastError();
			folder_.close();
			return error ? error : ERROR_GEN_FAILURE;
		}
		path_ = path;
		id_ = *id;
		return 0;
	}

	void Close()
	{
		if (reading_) {
			// The buffer must not be written after this is gone.
			DWORD bytes = 0;
			CancelIoEx(folder_.get(), &overlapped_);
			GetOverlappedResult(folder_.get(), &overlapped_, &bytes, TRUE);
			reading_ = false;
		}
		folder_.close();
	}

	bool open() const { return bool(folder_); }
	HANDLE done() const { return done_.get(); }
	const FileId &id() const { return id_; }
	// The folder at the path is still the one watched.
	bool AtItsPath() const { return IdAt(path_) == id_; }

	enum class Heard {
		Names,    // `name` was called for each name reported
		Anything, // more happened than the buffer held
		Lost      // the folder cannot be watched any more: closed
	};
	// Once `done` is set: hands each name reported to `name` and starts the
	// next read.
	template <typename Name> Heard Take(Name &&name)
	{
		reading_ = false;
		DWORD bytes = 0;
		if (!GetOverlappedResult(folder_.get(), &overlapped_, &bytes, FALSE)) {
			const DWORD error = GetLastError();
			if (error != ERROR_NOTIFY_ENUM_DIR) {
				Close();
				SetLastError(error);
				return Heard::Lost;
			}
			bytes = 0;
		}
		for (DWORD offset = 0; bytes != 0;) {
			const auto *record = reinterpret_cast<const FILE_NOTIFY_INFORMATION *>(buffer_ + offset);
			name(record->FileName, record->FileNameLength / sizeof(wchar_t));
			if (record->NextEntryOffset == 0) {
				break;
			}
			offset += record->NextEntryOffset;
		}
		if (!Read(changes_)) {
			const DWORD error = GetLastError();
			Close();
			SetLastError(error);
			return Heard::Lost;
		}
		return bytes == 0 ? Heard::Anything : Heard::Names;
	}

private:
	bool Read(DWORD changes)
	{
		changes_ = changes;
		ResetEvent(done_.get());
		overlapped_ = {};
		overlapped_.hEvent = done_.get();
		reading_ = settingswatch::ReadDirectoryChanges(folder_.get(), buffer_, sizeof(buffer_), FALSE, changes, nullptr,
		                                               &overlapped_, nullptr);
		return reading_;
	}

	FileHandle folder_;
	EventHandle done_;
	OVERLAPPED overlapped_ = {};
	bool reading_ = false;
	DWORD changes_ = 0;
	std::wstring path_;
	FileId id_;
	alignas(DWORD) BYTE buffer_[4096];
};

} // namespace

SettingsWatch::SettingsWatch(MessageWindow &window, const std::wstring &folder,
                             const std::vector<FollowedFile *> &files)
    : window_(window), stop_(CreateEventW(nullptr, TRUE, FALSE, nullptr)),
      retry_(CreateEventW(nullptr, FALSE, FALSE, nullptr))
{
	folder_ = folder;
	parent_ = ParentOf(folder_);
	name_ = folder_.substr(folder_.find_last_of(L"\\/") + 1);
	for (FollowedFile *file : files) {
		files_.emplace_back(*file);
	}

	changed_ = window_.RegisterCallback(
	    ChangedMessage(), [this](WPARAM file, LPARAM) { return OnChanged(*reinterpret_cast<File *>(file)); });
	if (!stop_ || !retry_) {
		LastErrorHandle(ErrorLevel::Log, kCannotWatch);
		return;
	}
	try {
		thread_ = std::thread(&SettingsWatch::Watch, this);
	} catch (const std::system_error &) {
		ErrorHandle(HRESULT_FROM_WIN32(ERROR_NOT_ENOUGH_MEMORY), ErrorLevel::Log, kCannotWatch);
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
	// A change posted meanwhile finds no callback: default processing.
	window_.UnregisterCallback(changed_);
}

// Main thread. A reload that finds the file unusable shows a box, and the
// box dispatches this window's messages while it waits: a change of the same
// file meanwhile is only noted, and read once the box has gone, so the user
// gets one box at a time and the last edit in the end.
LRESULT SettingsWatch::OnChanged(File &file)
{
	if (file.following) {
		file.again = true;
		return 0;
	}
	file.following = true;
	FollowResult result;
	do {
		file.again = false;
		result = file.settings.ReloadIfChanged();
	} while (file.again && result != FollowResult::Busy);
	file.following = false;
	if (result == FollowResult::Busy) {
		file.retry.store(true);
		SetEvent(retry_.get());
	}
	return 0;
}

// The watch thread's state and its steps, one iteration of the loop in Run.
class SettingsWatch::Loop
{
public:
	explicit Loop(SettingsWatch &watch) : watch_(watch), contents_(1 + watch.files_.size())
	{
		for (File &file : watch_.files_) {
			files_.push_back(Followed{&file, false, {}, kQuiet, {}});
		}
	}

	void Run()
	{
		StartWatching();
		for (;;) {
			const DWORD woke = Wait();
			if (woke == WAIT_OBJECT_0) {
				return;
			}
			if (woke == WAIT_FAILED) {
				LastErrorHandle(ErrorLevel::Log, L"The settings watch failed to wait and has stopped.");
				return;
			}
			if (woke == WAIT_OBJECT_0 + 1) {
				TakeRetries();
			} else if (woke >= WAIT_OBJECT_0 + 2 && woke < WAIT_OBJECT_0 + waited_.size()) {
				Hear(*waited_[woke - WAIT_OBJECT_0]);
			}
			if (Clock::now() >= next_look_) {
				next_look_ = Clock::now() + (polling_ ? kPoll : kCheck);
				if (polling_) {
					PollFiles();
				} else {
					LookAtFolders();
				}
			}
			HandOverSettledChanges();
		}
	}

private:
	// A file as the watch thread follows it: when it is next to be handed to
	// the main thread, and (polling) how it last looked.
	struct Followed {
		File *file;
		bool due = false;
		Clock::time_point at;
		milliseconds wait = kQuiet;
		Seen seen;
	};

	void Settle(Followed &followed) { followed = {followed.file, true, Clock::now() + kQuiet, kQuiet, followed.seen}; }
	void SettleAll()
	{
		for (Followed &followed : files_) {
			Settle(followed);
		}
	}
	// Still locked, or not taken by the main thread: later, less and less often.
	void Later(Followed &followed)
	{
		followed.wait = std::min(followed.wait * 2, kLongestRetry);
		followed.due = true;
		followed.at = Clock::now() + followed.wait;
	}

	void ReportOnce(DWORD error, const wchar_t *message)
	{
		if (!reported_) {
			reported_ = true;
			ErrorHandle(HRESULT_FROM_WIN32(error), ErrorLevel::Log, message);
		}
	}

	void WatchFolder(FolderWatch &folder, const std::wstring &path, DWORD changes)
	{
		if (polling_) {
			return;
		}
		const DWORD error = folder.Open(path, changes);
		if (error == ERROR_INVALID_FUNCTION) {
			StartPolling(error);
		} else if (error != 0 &&
		           (&folder == &parent_ || (error != ERROR_FILE_NOT_FOUND && error != ERROR_PATH_NOT_FOUND))) {
			// A settings folder that is not there is no fault: the parent
			// says when it comes.
			ReportOnce(error, kCannotWatch);
		}
	}

	// What ReadDirectoryChangesW's documentation says a network redirector or
	// file system without change notification answers: trying again would not
	// help, so the files are looked at every few seconds instead.
	void StartPolling(DWORD error)
	{
		polling_ = true;
		parent_.Close();
		for (auto &each : contents_) {
			each.Close();
		}
		ErrorHandle(HRESULT_FROM_WIN32(error), ErrorLevel::Log,
		            L"The settings folder gives no notice of changes, so its files are looked at every few "
		            L"seconds instead.");
		for (Followed &followed : files_) {
			followed.seen = SeenNow(followed.file->settings.path());
		}
		SettleAll();
	}

	// Every watch of what the folders hold starts afresh. Under Wine a handle
	// keeps a removed folder in being until it is closed, and its watch hears
	// nothing of the removal (Windows completes it with ERROR_ACCESS_DENIED,
	// which Node's fs.watch reports as EPERM on Windows); letting go once the
	// changes have settled lets a removed folder go. What changed meanwhile is
	// seen by the look that follows each new start.
	void WatchContents()
	{
		for (auto &each : contents_) {
			each.Close();
		}
		WatchFolder(contents_[0], watch_.folder_, kContentChanges);
		size_t next = 1;
		for (const Followed &followed : files_) {
			const std::wstring target = ThroughLinks(followed.file->settings.path());
			if (target == followed.file->settings.path()) {
				continue;
			}
			const std::wstring folder = ParentOf(target);
			const auto id = IdAt(folder);
			const bool watched = std::any_of(contents_.begin(), contents_.end(),
			                                 [&](const FolderWatch &each) { return each.open() && id == each.id(); });
			if (id && !watched) {
				WatchFolder(contents_[next++], folder, kContentChanges);
			}
		}
	}

	void StartWatching()
	{
		WatchFolder(parent_, watch_.parent_, FILE_NOTIFY_CHANGE_DIR_NAME);
		WatchContents();
		// Whatever happened since the files were read at start is looked at once.
		SettleAll();
		next_look_ = Clock::now() + (polling_ ? kPoll : kCheck);
	}

	// Until the stop, a retry, a folder's news or the next thing due.
	DWORD Wait()
	{
		DWORD timeout =
		    DWORD(std::max<long long>(std::chrono::ceil<milliseconds>(next_look_ - Clock::now()).count(), 0));
		const auto now = Clock::now();
		for (const Followed &followed : files_) {
			if (followed.due) {
				const auto left = std::chrono::ceil<milliseconds>(followed.at - now).count();
				timeout = std::min<DWORD>(timeout, DWORD(std::max<long long>(left, 0)));
			}
		}
		std::vector<HANDLE> handles = {watch_.stop_.get(), watch_.retry_.get()};
		waited_.assign(2, nullptr);
		const auto add = [&](FolderWatch &folder) {
			if (folder.open()) {
				waited_.push_back(&folder);
				handles.push_back(folder.done());
			}
		};
		add(parent_);
		for (FolderWatch &folder : contents_) {
			add(folder);
		}
		return WaitForMultipleObjects(DWORD(handles.size()), handles.data(), FALSE, timeout);
	}

	// The files the main thread could not read yet.
	void TakeRetries()
	{
		for (Followed &followed : files_) {
			if (followed.file->retry.exchange(false)) {
				Later(followed);
			}
		}
	}

	// A watched folder's news: any change in it counts for every file.
	void Hear(FolderWatch &folder)
	{
		bool ours = &folder != &parent_;
		const auto result = folder.Take(
		    [&](const wchar_t *name, size_t length) { ours = ours || SameName(name, length, watch_.name_); });
		if (result == FolderWatch::Heard::Lost) {
			// Removed, most likely; the parent or the next check says when it
			// is back.
			ReportOnce(GetLastError(), L"The settings watch lost its folder.");
		}
		if (ours || result != FolderWatch::Heard::Names) {
			again_ = true;
			SettleAll();
		}
	}

	void PollFiles()
	{
		for (Followed &followed : files_) {
			const Seen now = SeenNow(followed.file->settings.path());
			if (!(now == followed.seen)) {
				followed.seen = now;
				Settle(followed);
			}
		}
	}

	// A folder renamed, or moved with its parent, takes its watch along: what
	// is at the path now is watched instead.
	void LookAtFolders()
	{
		if (parent_.open() ? !parent_.AtItsPath() : IdAt(watch_.parent_).has_value()) {
			WatchFolder(parent_, watch_.parent_, FILE_NOTIFY_CHANGE_DIR_NAME);
			again_ = parent_.open();
		}
		const bool moved = std::any_of(contents_.begin(), contents_.end(),
		                               [](const FolderWatch &each) { return each.open() && !each.AtItsPath(); });
		if (moved || (!contents_[0].open() && IdAt(watch_.folder_))) {
			again_ = true;
		}
		if (again_) {
			SettleAll();
		}
	}

	// Each file quiet for long enough goes to the main thread, unless it is
	// still locked.
	void HandOverSettledChanges()
	{
		const auto at = Clock::now();
		for (Followed &followed : files_) {
			if (!followed.due || followed.at > at) {
				continue;
			}
			if (again_) {
				again_ = false;
				WatchContents();
			}
			if (Locked(followed.file->settings.path())) {
				Later(followed);
			} else if (PostMessageW(watch_.window_.window(), ChangedMessage(), reinterpret_cast<WPARAM>(followed.file),
			                        0)) {
				followed.due = false;
			} else {
				LastErrorHandle(ErrorLevel::Log, L"Failed to hand a settings change to the main thread.");
				Later(followed);
			}
		}
	}

	SettingsWatch &watch_;
	std::vector<Followed> files_;
	// The parent, for the settings folder's name; the settings folder, and
	// the folders its links lead to, for anything in them. Never moved: the
	// system writes into them while a read is pending.
	FolderWatch parent_;
	std::vector<FolderWatch> contents_;
	// Which folder each handle of the last wait stands for (null for the
	// stop and the retry).
	std::vector<FolderWatch *> waited_;
	bool polling_ = false;
	bool reported_ = false;
	// The watches of the contents are to start afresh once the changes settle.
	bool again_ = false;
	Clock::time_point next_look_;
};

// The watch thread.
void SettingsWatch::Watch()
{
	Loop(*this).Run();
}
