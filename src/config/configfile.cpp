#include "config/configfile.hpp"

#include <windows.h>
#include <shlobj.h>

#include <new>
#include <vector>

#include "config/filestamp.hpp"
#include "config/paths.hpp"
#include "config/textfile.hpp"
#include "diagnostics/errorreporting.hpp"
#include "diagnostics/msplog.hpp"
#include "diagnostics/folder.hpp"
#include "diagnostics/handles.hpp"
#include "diagnostics/packageidentity.hpp"
#include "platform/win32.hpp"

namespace
{

std::wstring BesideUnusable(const std::wstring &path)
{
	return path + L".new";
}

// Applies a read's text to the settings, its bad lines to the log (bounded).
void ApplyConfigRead(const StampedRead &read)
{
	bool out_of_memory = false;
	try {
		LineReports reports(Log::OutputMessage, L"configuration file");
		// Over the settings in force, as one change: a key the file leaves out
		// keeps its value, and a menu command at the same moment is not lost.
		Config::Change([&](Settings &settings) {
			try {
				ApplyConfigText(read.file.text, settings, reports);
			} catch (const std::bad_alloc &) {
				// Only the reports allocate; the settings read so far stay.
				out_of_memory = true;
			}
		});
	} catch (const std::bad_alloc &) {
		out_of_memory = true;
	}
	if (out_of_memory) {
		Log::OutputMessage(L"Out of memory while reading the configuration file.");
	}
}

// Creates the folder `path` lies in, all levels of it, when it is gone (the
// user may delete the settings folder while we run). The failure, shown,
// when it cannot be made: the settings are about to be lost.
HRESULT EnsureFolderOf(const std::wstring &path, HeldBoxes &boxes)
{
	const auto slash = path.find_last_of(L"\\/");
	if (slash == std::wstring::npos) {
		return S_OK;
	}
	const std::wstring folder = path.substr(0, slash);
	if (win32::IsDirectory(folder)) {
		return S_OK;
	}
	if (GetFileAttributesW(folder.c_str()) != INVALID_FILE_ATTRIBUTES) {
		ReportFileInPlaceOfFolder(folder, boxes);
		return HRESULT_FROM_WIN32(ERROR_DIRECTORY);
	}
	// Another save may make it meanwhile; a file of that name is no folder.
	const int result = SHCreateDirectoryExW(nullptr, folder.c_str(), nullptr);
	if (result != ERROR_SUCCESS && !(result == ERROR_ALREADY_EXISTS && win32::IsDirectory(folder))) {
		HeldErrorHandle(boxes, HRESULT_FROM_WIN32(result), ReportText(IDS_SETTINGS_FOLDER_LOST, {folder}));
		return HRESULT_FROM_WIN32(result);
	}
	Log::OutputMessage(L"The settings folder was gone and has been created again.");
	return S_OK;
}

// Makes the file of a symbolic link whose file is gone, so a save can
// follow the link and keep it, as the first start's copy of the stock file
// does by writing through it. Windows describes such a link itself (a
// reparse point that cannot be opened); Wine shows no trace of it at all, so
// an absent file is opened to write once: through a link that makes the
// link's file, and a plain file made so is removed again (for that moment
// it is an empty file, which reads as no file: the defaults).
void MakeTheFileOfADanglingLink(const std::wstring &path)
{
	const DWORD attributes = GetFileAttributesW(path.c_str());
	if (attributes != INVALID_FILE_ATTRIBUTES) {
		if (!(attributes & FILE_ATTRIBUTE_REPARSE_POINT)) {
			return;
		}
		const FileHandle file(CreateFileW(path.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
		                                  nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
		if (file || (GetLastError() != ERROR_FILE_NOT_FOUND && GetLastError() != ERROR_PATH_NOT_FOUND)) {
			return;
		}
	} else if (GetLastError() != ERROR_FILE_NOT_FOUND) {
		return;
	}
	FileHandle made(CreateFileW(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
	                            nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
	const bool created = made && GetLastError() != ERROR_ALREADY_EXISTS;
	made.close();
	if (created && ThroughLinks(path) == path && !DeleteFileW(path.c_str())) {
		LastErrorHandle(ErrorLevel::Log, L"Failed to delete an empty configuration file.");
	}
}

// The temporary folder without its last backslash.
std::wstring TemporaryFolder()
{
	wchar_t path[MAX_PATH + 1];
	const DWORD length = GetTempPathW(MAX_PATH + 1, path);
	if (length == 0 || length > MAX_PATH) {
		return {};
	}
	std::wstring folder(path, length);
	if (folder.back() == L'\\') {
		folder.pop_back();
	}
	return folder;
}

std::wstring LogFolderOrNothing()
{
	try {
		return LogFolder();
	} catch (...) {
		return {};
	}
}

// Where a save that cannot write its file keeps the text, in this order: the
// file beside it, the log folder, the temporary folder (the name there says
// whose it is).
std::vector<std::wstring> PlacesElsewhere(const std::wstring &path)
{
	std::vector<std::wstring> places = {BesideUnusable(path)};
	if (const std::wstring logs = LogFolderOrNothing(); !logs.empty()) {
		places.push_back(logs + L"\\config.cfg.new");
	}
	if (const std::wstring temporary = TemporaryFolder(); !temporary.empty()) {
		places.push_back(temporary + L"\\Mistpane-config.cfg.new");
	}
	return places;
}

// Writes the text to the first place elsewhere that takes it, each whole or
// not at all, without waiting for anyone. The file it landed in; empty when
// none did. Call it with the file's save lock held.
std::wstring KeepElsewhere(const std::wstring &path, const std::string &bytes, HRESULT why, bool skip_beside)
{
	std::vector<std::wstring> places = PlacesElsewhere(path);
	if (skip_beside) {
		places.erase(places.begin());
	}
	for (const auto &place : places) {
		if (FAILED(WriteTemporary(place, bytes))) {
			continue;
		}
		const std::wstring temporary = TemporaryOf(place);
		if (!MoveFileExW(temporary.c_str(), place.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
			LastErrorHandle(ErrorLevel::Log, L"Failed to save the settings elsewhere.");
			DeleteFileW(temporary.c_str());
			continue;
		}
		Log::OutputMessage(L"The settings could not be saved in the configuration file (" + DescribeHresult(why) +
		                   L"), so they were saved in: " + place);
		return place;
	}
	Log::OutputMessage(L"The settings could not be saved in the configuration file, nor anywhere else: " + path);
	return {};
}

// The note an exit leaves when it could only keep the settings elsewhere:
// in the log folder, else in the temporary folder. It holds the settings
// file's path and the copy's, one per line.
std::vector<std::wstring> NotePlaces()
{
	std::vector<std::wstring> places;
	if (const std::wstring logs = LogFolderOrNothing(); !logs.empty()) {
		places.push_back(logs + L"\\settings-kept-elsewhere.txt");
	}
	if (const std::wstring temporary = TemporaryFolder(); !temporary.empty()) {
		places.push_back(temporary + L"\\Mistpane-settings-kept-elsewhere.txt");
	}
	return places;
}

void NoteKeptElsewhere(const std::wstring &path, const std::wstring &kept)
{
	const std::wstring text = path + L"\n" + kept;
	for (const auto &note : NotePlaces()) {
		FileHandle file(
		    CreateFileW(note.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
		if (file && SUCCEEDED(WriteAll(file.get(), std::string_view(reinterpret_cast<const char *>(text.data()),
		                                                            text.size() * sizeof(wchar_t))))) {
			return;
		}
		if (file) {
			file.close();
			DeleteFileW(note.c_str());
		}
	}
	Log::OutputMessage(L"Failed to leave a note of where the settings were saved for the next start.");
}

} // namespace

// Says once that the file cannot be used, and keeps every save off it.
// Call it with mutex_ held.
void ConfigFile::MarkUnusable(const StampedRead &read, HeldBoxes &boxes)
{
	unusable_ = true;
	unusable_error_ = read.file.error;
	ReportUnusableSettingsFile(read.file, path(), ReportText(IDS_CONFIG_KEPT_BESIDE, {BesideUnusable(path())}), boxes,
	                           ShownText(IDS_CONFIG_UNUSABLE, {path(), UnusableReason(read.file)}));
}

// A config.cfg that is still unusable, with a usable file beside it that a
// run saved there: the settings are that file's, so the user's last changes
// are kept, and the one box says so. False when there is none to read.
// Call it with mutex_ held.
bool ConfigFile::ReadBesideUnusable(const StampedRead &unusable, HeldBoxes &boxes)
{
	const std::wstring beside = BesideUnusable(path());
	const StampedRead read = ReadStamped(beside);
	if (read.outcome != StampedRead::Outcome::Read) {
		return false;
	}
	unusable_ = true;
	unusable_error_ = unusable.file.error;
	ReportUnusableSettingsFile(unusable.file, path(), ReportText(IDS_CONFIG_KEPT_BESIDE, {beside}), boxes,
	                           ShownText(IDS_CONFIG_READ_BESIDE, {path()}));
	Log::OutputMessage(L"The configuration file cannot be used, so the settings saved beside it were read: " + beside);
	ApplyConfigRead(read);
	return true;
}

// Call it with mutex_ held.
FollowResult ConfigFile::FollowLocked(StampedRead read, HeldBoxes &boxes)
{
	return Follow(
	    std::move(read), [&](const StampedRead &unusable) { MarkUnusable(unusable, boxes); },
	    [&](const StampedRead &usable) {
		    unusable_ = false;
		    ApplyConfigRead(usable);
	    },
	    saving_.path.empty() ? nullptr : &saving_);
}

// A save on its way: the temporary file is written, the rename is to come.
struct ConfigFile::PendingSave {
	std::wstring target;   // empty: nothing to put in place
	std::wstring file;     // the target once links are followed: the file replaced
	FileStamp stamp;       // of the written file, for the target
	std::string bytes;     // what was written, for a copy elsewhere
	HRESULT failed = S_OK; // why nothing could be written for the target
	HRESULT beside = S_OK; // why the target is the file beside, when it is
};

// Writes the settings to the temporary file of the file, or of the file
// beside it when its last read found it unusable or a folder took its place.
// Call it with save_mutex_ and mutex_ held.
ConfigFile::PendingSave ConfigFile::WriteLocked(HeldBoxes &boxes)
{
	PendingSave save;
	save.target = path();
	if (unusable_) {
		save.target = BesideUnusable(path());
		save.beside = unusable_error_;
		Log::OutputMessage(L"The configuration file could not be read, so it is left as it is and the settings are "
		                   L"saved beside it: " +
		                   save.target);
	} else if (win32::IsDirectory(path())) {
		save.target = BesideUnusable(path());
		save.beside = HRESULT_FROM_WIN32(ERROR_DIRECTORY);
		Log::OutputMessage(L"A folder has taken the configuration file's place, so it is left as it is and the "
		                   L"settings are saved beside it: " +
		                   save.target);
	}
	const std::wstring text = ConfigFileText(*Config::Current());
	// Everything written is ASCII: one byte per character.
	save.bytes.assign(text.begin(), text.end());
	if (save.failed = EnsureFolderOf(save.target, boxes); FAILED(save.failed)) {
		return save;
	}
	// A link stays a link: the file it leads to is what gets replaced.
	MakeTheFileOfADanglingLink(save.target);
	save.file = ThroughLinks(save.target);
	if (save.failed = WriteTemporary(save.file, save.bytes); FAILED(save.failed)) {
		return save;
	}
	// Taken from the new file before the rename (which keeps its times):
	// afterwards someone else could already have written over it.
	save.stamp = StampWritten(save.target, text, TemporaryOf(save.file));
	if (save.target == path()) {
		saving_ = save.stamp;
	}
	return save;
}

// Puts a written save in place, waiting for a program that holds the file
// for a moment; one that holds it for longer gets the text kept beside it,
// as for a file we could not read. A save that could not be written or put
// in place keeps its text elsewhere. Call it with save_mutex_ held and
// mutex_ not.
SaveResult ConfigFile::PlaceSave(PendingSave &save)
{
	if (save.bytes.empty()) {
		// Nothing to write: the file holds these settings already.
		return {path()};
	}
	SaveResult result;
	Placed placed = Placed::Failed;
	HRESULT why = save.failed;
	if (SUCCEEDED(save.failed)) {
		placed = PutInPlace(save.file, &why);
	}
	if (placed == Placed::Done) {
		result = {save.target, save.beside, save.target != path()};
	} else if (placed == Placed::Held && save.target == path()) {
		// The temporary file lies beside the file a link leads to, maybe on
		// another volume than the link: the move may have to copy it.
		const std::wstring temporary = TemporaryOf(save.file);
		const std::wstring beside = BesideUnusable(path());
		if (MoveFileExW(temporary.c_str(), beside.c_str(),
		                MOVEFILE_REPLACE_EXISTING | MOVEFILE_COPY_ALLOWED | MOVEFILE_WRITE_THROUGH)) {
			Log::OutputMessage(L"The configuration file is held by another program, so it is left as it is and "
			                   L"the settings are saved beside it: " +
			                   beside);
			result = {beside, why};
		} else {
			LastErrorHandle(ErrorLevel::Log, L"Failed to save the settings beside the configuration file.");
			if (!DeleteFileW(temporary.c_str())) {
				LastErrorHandle(ErrorLevel::Log, L"Failed to delete the temporary configuration file.");
			}
			result = {KeepElsewhere(path(), save.bytes, why, true), why};
		}
	} else {
		if (placed == Placed::Held && !DeleteFileW(TemporaryOf(save.file).c_str())) {
			LastErrorHandle(ErrorLevel::Log, L"Failed to delete the temporary configuration file.");
		}
		if (SUCCEEDED(why)) {
			why = E_FAIL;
		}
		// A save meant for the file beside has tried there already.
		result = {KeepElsewhere(path(), save.bytes, why, save.target != path()), why};
	}
	std::lock_guard lock(mutex_);
	if (placed == Placed::Done && save.target == path()) {
		Saw(std::move(save.stamp));
	}
	saving_ = {};
	return result;
}

void ConfigFile::Read(HeldBoxes *later)
{
	HeldBoxes own;
	HeldBoxes &boxes = later ? *later : own;
	{
		std::lock_guard lock(mutex_);
		StampedRead read = ReadStamped(path());
		if (read.outcome == StampedRead::Outcome::Unusable) {
			if (!ReadBesideUnusable(read, boxes)) {
				MarkUnusable(read, boxes);
			}
		} else if (read.outcome != StampedRead::Outcome::Busy) {
			unusable_ = false;
		}
		if (read.outcome == StampedRead::Outcome::Read) {
			ApplyConfigRead(read);
		}
		if (read.outcome != StampedRead::Outcome::Busy) {
			Saw(std::move(read.stamp));
		}
	}
	own.Show();
}

void ConfigFile::RemoveStraySave()
{
	std::lock_guard saving(save_mutex_);
	const std::wstring temporary = TemporaryOf(path());
	if (DeleteFileW(temporary.c_str())) {
		Log::OutputMessage(L"Removed what an interrupted save left behind: " + temporary);
	} else if (GetLastError() != ERROR_FILE_NOT_FOUND && GetLastError() != ERROR_PATH_NOT_FOUND) {
		LastErrorHandle(ErrorLevel::Log, L"Failed to delete the temporary configuration file.");
	}
}

FollowResult ConfigFile::ReloadIfChanged()
{
	HeldBoxes boxes;
	FollowResult result;
	{
		std::lock_guard lock(mutex_);
		result = FollowLocked(ReadStamped(path()), boxes);
	}
	boxes.Show();
	return result;
}

SaveResult ConfigFile::Save()
{
	HeldBoxes boxes;
	SaveResult result;
	{
		std::lock_guard saving(save_mutex_);
		PendingSave save;
		{
			std::lock_guard lock(mutex_);
			save = WriteLocked(boxes);
		}
		result = PlaceSave(save);
	}
	boxes.Show();
	return result;
}

void ShowSaveResult(const std::wstring &path, const SaveResult &result)
{
	if (result.saved()) {
		MessageBoxW(nullptr, ShownText(IDS_SETTINGS_SAVED).c_str(), ShownText(IDS_APP_NAME).c_str(),
		            MB_ICONINFORMATION | MB_SETFOREGROUND);
		return;
	}
	std::wstring reason = SystemMessage(result.error);
	if (reason.empty()) {
		reason = DescribeHresult(result.error);
	}
	const std::wstring text = result.file.empty()
	                              ? ShownText(IDS_SETTINGS_NOT_SAVED, {path, reason})
	                              : ShownText(IDS_SETTINGS_SAVED_ELSEWHERE, {path, reason, result.file});
	MessageBoxW(nullptr, text.c_str(), ShownText(IDS_APP_NAME).c_str(), MB_ICONWARNING | MB_SETFOREGROUND);
}

void TellWhereTheLastSaveWent(HeldBoxes &boxes)
{
	for (const auto &note : NotePlaces()) {
		FileHandle file(CreateFileW(note.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr));
		if (!file) {
			continue;
		}
		std::wstring text(2 * MAX_PATH * 4, L'\0');
		DWORD read = 0;
		const BOOL ok = ReadFile(file.get(), text.data(), DWORD(text.size() * sizeof(wchar_t)), &read, nullptr);
		file.close();
		// Said once: the note goes whatever it held.
		DeleteFileW(note.c_str());
		text.resize(ok ? read / sizeof(wchar_t) : 0);
		const auto line_end = text.find(L'\n');
		if (line_end == std::wstring::npos) {
			continue;
		}
		const std::wstring path = text.substr(0, line_end), kept = text.substr(line_end + 1);
		if (GetFileAttributesW(kept.c_str()) == INVALID_FILE_ATTRIBUTES) {
			continue;
		}
		const UiText told = ReportText(IDS_SETTINGS_KEPT_ELSEWHERE, {path, kept});
		Log::OutputMessage(told.logged);
		boxes.Inform(told.shown);
	}
}

void ConfigFile::SaveAtExit()
{
	HeldBoxes boxes;
	{
		std::lock_guard saving(save_mutex_);
		PendingSave save;
		{
			std::lock_guard lock(mutex_);
			StampedRead read = ReadStamped(path());
			if (read.outcome == StampedRead::Outcome::Busy && !read.stamp.SameTimes(seen())) {
				// Another program holds what may be the user's edit: it wins over
				// settings from before it.
				Log::OutputMessage(
				    L"The file changed on disk but could not be read, so the settings were not saved over it: " +
				    path());
				return;
			}
			// A file that holds these very settings, byte for byte, is left as it
			// is: rewriting it (a temporary file, a flush to the disk, a rename)
			// would change nothing but its times, and is most of what an exit costs.
			std::wstring on_disk;
			if (read.outcome == StampedRead::Outcome::Read && read.file.encoding == TextEncoding::Utf8) {
				on_disk = read.file.text;
			}
			FollowLocked(std::move(read), boxes);
			if (on_disk.empty() || unusable_ || on_disk != ConfigFileText(*Config::Current())) {
				save = WriteLocked(boxes);
			}
		}
		if (const SaveResult result = PlaceSave(save); !result.saved() && !result.beside_on_purpose) {
			if (!result.file.empty()) {
				NoteKeptElsewhere(path(), result.file);
			}
		}
	}
	boxes.Show();
}
