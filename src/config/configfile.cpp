#include "config/configfile.hpp"

#include <windows.h>
#include <shlobj.h>

#include <new>

#include "config/filestamp.hpp"
#include "config/paths.hpp"
#include "config/textfile.hpp"
#include "diagnostics/errorreporting.hpp"
#include "diagnostics/msplog.hpp"
#include "diagnostics/folder.hpp"
#include "platform/win32.hpp"

namespace
{

// The config.cfg whose last read found it unusable (too large, not text, a
// failed read), empty otherwise. A save must not replace what we could not
// read: it goes beside it. Guarded by config_mutex.
std::wstring unusable_config;

std::wstring BesideUnusable(const std::wstring &path)
{
	return path + L".new";
}

// What config.cfg held when we last read or wrote it. Guarded by config_mutex.
FollowedFile followed_config;
// What a save under way is putting in place of config.cfg, while it waits
// for the rename: a read that finds it is of our own save. Guarded by
// config_mutex.
FileStamp config_saving;

// Serialises saves: the temporary file and its rename. A save takes it
// before config_mutex and keeps it while it waits for a file another program
// holds; a reader never takes it, so a reload (or a box's message loop) never
// waits for a save's retries.
std::mutex save_mutex;

// Applies a read's text to the settings, its bad lines to the log (bounded).
void ApplyConfigRead(const StampedRead &read)
{
	try {
		LineReports reports(Log::OutputMessage, L"configuration file");
		ApplyConfigText(read.file.text, reports);
	} catch (const std::bad_alloc &) {
		// Only the reports allocate; the settings read so far stay.
		Log::OutputMessage(L"Out of memory while reading the configuration file.");
	}
}

// Says once that the file cannot be used, and keeps every save off it.
void MarkUnusable(const std::wstring &path, const StampedRead &read, HeldBoxes &boxes)
{
	unusable_config = path;
	ReportUnusableSettingsFile(read.file, path, ReportText(IDS_CONFIG_KEPT_BESIDE, {BesideUnusable(path)}), boxes);
}

// Call it with config_mutex held.
FollowResult Follow(const std::wstring &path, StampedRead read, HeldBoxes &boxes)
{
	return followed_config.Follow(
	    path, std::move(read), [&](const StampedRead &unusable) { MarkUnusable(path, unusable, boxes); },
	    [&](const StampedRead &usable) {
		    if (unusable_config == path) {
			    unusable_config.clear();
		    }
		    ApplyConfigRead(usable);
	    },
	    config_saving.path.empty() ? nullptr : &config_saving);
}

// Creates the folder `path` lies in, all levels of it, when it is gone (the
// user may delete the settings folder while we run). False, and shown, when
// it cannot be made: the settings are about to be lost.
bool EnsureFolderOf(const std::wstring &path, HeldBoxes &boxes)
{
	const auto slash = path.find_last_of(L"\\/");
	if (slash == std::wstring::npos) {
		return true;
	}
	const std::wstring folder = path.substr(0, slash);
	if (win32::IsDirectory(folder)) {
		return true;
	}
	if (GetFileAttributesW(folder.c_str()) != INVALID_FILE_ATTRIBUTES) {
		ReportFileInPlaceOfFolder(folder, boxes);
		return false;
	}
	// Another save may make it meanwhile; a file of that name is no folder.
	const int result = SHCreateDirectoryExW(nullptr, folder.c_str(), nullptr);
	if (result != ERROR_SUCCESS && !(result == ERROR_ALREADY_EXISTS && win32::IsDirectory(folder))) {
		HeldErrorHandle(boxes, HRESULT_FROM_WIN32(result), ReportText(IDS_SETTINGS_FOLDER_LOST, {folder}));
		return false;
	}
	Log::OutputMessage(L"The settings folder was gone and has been created again.");
	return true;
}

// A save on its way: the temporary file is written, the rename is to come.
struct PendingSave {
	std::wstring target; // empty: nothing to put in place
	std::wstring file;   // the target once links are followed: the file replaced
	FileStamp stamp;     // of the written file, for the target
};

// Writes the settings to the temporary file of `path`, or of the file beside
// it when its last read found it unusable or a folder took its place. Call
// it with save_mutex and config_mutex held.
PendingSave WriteLocked(const std::wstring &path, HeldBoxes &boxes)
{
	std::wstring target = path;
	if (unusable_config == path) {
		target = BesideUnusable(path);
		Log::OutputMessage(L"The configuration file could not be read, so it is left as it is and the settings are "
		                   L"saved beside it: " +
		                   target);
	} else if (win32::IsDirectory(path)) {
		target = BesideUnusable(path);
		Log::OutputMessage(L"A folder has taken the configuration file's place, so it is left as it is and the "
		                   L"settings are saved beside it: " +
		                   target);
	}
	const std::wstring text = ConfigFileText();
	// Everything written is ASCII: one byte per character.
	const std::string bytes(text.begin(), text.end());
	if (!EnsureFolderOf(target, boxes)) {
		return {};
	}
	// A link stays a link: the file it leads to is what gets replaced.
	const std::wstring file = ThroughLinks(target);
	if (!WriteTemporary(file, bytes)) {
		return {};
	}
	// Taken from the new file before the rename (which keeps its times):
	// afterwards someone else could already have written over it.
	PendingSave save{target, file, StampWritten(target, text, TemporaryOf(file))};
	if (target == path) {
		config_saving = save.stamp;
	}
	return save;
}

// Puts a written save in place, waiting for a program that holds the file
// for a moment; one that holds it for longer gets the text kept beside it,
// as for a file we could not read. Call it with save_mutex held and
// config_mutex not.
void PlaceSave(const std::wstring &path, PendingSave &save)
{
	if (save.target.empty()) {
		return;
	}
	const Placed placed = PutInPlace(save.file);
	if (placed == Placed::Held) {
		const std::wstring temporary = TemporaryOf(save.file);
		const std::wstring beside = BesideUnusable(path);
		bool kept = false;
		if (save.target == path) {
			kept = MoveFileExW(temporary.c_str(), beside.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH);
			if (kept) {
				Log::OutputMessage(L"The configuration file is held by another program, so it is left as it is and "
				                   L"the settings are saved beside it: " +
				                   beside);
			} else {
				LastErrorHandle(ErrorLevel::Log, L"Failed to save the settings beside the configuration file.");
			}
		}
		if (!kept && !DeleteFileW(temporary.c_str())) {
			LastErrorHandle(ErrorLevel::Log, L"Failed to delete the temporary configuration file.");
		}
	}
	std::lock_guard lock(config_mutex);
	if (placed == Placed::Done && save.target == path) {
		followed_config.seen = std::move(save.stamp);
	}
	config_saving = {};
}

} // namespace

bool FluentAccentAvailable()
{
	return win32::IsAtLeastBuild(kFluentBuild);
}

void ParseKeyValue(const std::wstring &key, const std::wstring &value)
{
	if (const std::wstring report = ApplyKeyValue(key, value); !report.empty()) {
		Log::OutputMessage(report);
	}
}

// Each public function below takes config_mutex for its work and shows the
// boxes of what failed only once it has let go of it: a box dispatches the
// main thread's messages, and the next one may well read or save the file.

void ParseConfigFile(const std::wstring &path)
{
	HeldBoxes boxes;
	{
		std::lock_guard lock(config_mutex);
		StampedRead read = ReadStamped(path);
		if (read.outcome == StampedRead::Outcome::Unusable) {
			MarkUnusable(path, read, boxes);
		} else if (read.outcome != StampedRead::Outcome::Busy && unusable_config == path) {
			unusable_config.clear();
		}
		if (read.outcome == StampedRead::Outcome::Read) {
			ApplyConfigRead(read);
		}
		if (read.outcome != StampedRead::Outcome::Busy) {
			followed_config.seen = std::move(read.stamp);
		}
	}
	boxes.Show();
}

void RemoveStraySave(const std::wstring &path)
{
	std::lock_guard saving(save_mutex);
	const std::wstring temporary = TemporaryOf(path);
	if (DeleteFileW(temporary.c_str())) {
		Log::OutputMessage(L"Removed what an interrupted save left behind: " + temporary);
	} else if (GetLastError() != ERROR_FILE_NOT_FOUND && GetLastError() != ERROR_PATH_NOT_FOUND) {
		LastErrorHandle(ErrorLevel::Log, L"Failed to delete the temporary configuration file.");
	}
}

FollowResult ReloadConfigFileIfChanged(const std::wstring &path)
{
	HeldBoxes boxes;
	FollowResult result;
	{
		std::lock_guard lock(config_mutex);
		result = Follow(path, ReadStamped(path), boxes);
	}
	boxes.Show();
	return result;
}

void SaveConfigFile(const std::wstring &path)
{
	HeldBoxes boxes;
	{
		std::lock_guard saving(save_mutex);
		PendingSave save;
		{
			std::lock_guard lock(config_mutex);
			save = WriteLocked(path, boxes);
		}
		PlaceSave(path, save);
	}
	boxes.Show();
}

void SaveConfigFileAtExit(const std::wstring &path)
{
	HeldBoxes boxes;
	{
		std::lock_guard saving(save_mutex);
		PendingSave save;
		{
			std::lock_guard lock(config_mutex);
			StampedRead read = ReadStamped(path);
			if (read.outcome == StampedRead::Outcome::Busy && !read.stamp.SameTimes(followed_config.seen)) {
				// Another program holds what may be the user's edit: it wins over
				// settings from before it.
				Log::OutputMessage(
				    L"The file changed on disk but could not be read, so the settings were not saved over it: " + path);
				return;
			}
			// A file that holds these very settings, byte for byte, is left as it
			// is: rewriting it (a temporary file, a flush to the disk, a rename)
			// would change nothing but its times, and is most of what an exit costs.
			std::wstring on_disk;
			if (read.outcome == StampedRead::Outcome::Read && read.file.encoding == TextEncoding::Utf8) {
				on_disk = read.file.text;
			}
			Follow(path, std::move(read), boxes);
			if (on_disk.empty() || unusable_config == path || on_disk != ConfigFileText()) {
				save = WriteLocked(path, boxes);
			}
		}
		PlaceSave(path, save);
	}
	boxes.Show();
}
