#pragma once
#include <mutex>
#include <string>
#include <utility>

#include "config/config.hpp"
#include "config/configtext.hpp"
#include "config/filestamp.hpp"
#include "config/valuetypes.hpp"

// Where a save put the settings, and why not in the file when it did not.
struct SaveResult {
	// The file that holds them now: the one saved, its `.new` beside it, a
	// copy in the log folder or the temporary folder; empty when none could
	// be written.
	std::wstring file;
	// S_OK when they are in the file saved; otherwise why not (the failed
	// write, or the read that found the file unusable).
	HRESULT error = S_OK;
	// They went beside on purpose: the file could not be used, or a folder
	// took its place. The start that found it so has said what happens.
	bool beside_on_purpose = false;

	bool saved() const { return error == S_OK && !file.empty(); }
};

// config.cfg: the settings read from it and saved to it. One object per
// file, made by the run's owner and shared by all who read or save it (the
// start, the menu, the settings watch, the editor, the exit): what it last
// read or wrote, and whether its last read found it unusable, decide what
// the next read or save does. Every member is for any thread.
//
// Each member takes the file's lock for its work and shows the boxes of what
// failed only once it has let go of it: a box dispatches the main thread's
// messages, and the next one may well read or save the file.
class ConfigFile final : public FollowedFile
{
public:
	explicit ConfigFile(std::wstring path) : FollowedFile(std::move(path)) {}

	// Applies the file to the settings, in any encoding an editor writes; a
	// missing file or one that cannot be opened changes nothing. Bad lines are
	// logged (the first hundred) and skipped. A file that exists but cannot be
	// used (too large, not text, a failed read) is reported in a box, changes
	// nothing, and is never saved over until a later read succeeds.
	// With `later`, the boxes are kept there for the caller to show (the start
	// shows them once the look and the icon are up) instead of shown here.
	void Read(HeldBoxes *later = nullptr);

	// Writes every setting to the file (beside it, as <name>.new, when the last
	// read found it unusable, when a folder took its place, or when another
	// program keeps it open for more than a few seconds). The old file is
	// replaced in one step, so a failed save (logged) leaves it as it was, and
	// the text goes to the first place that can take it: beside the file, else
	// the log folder, else the temporary folder. A folder that is gone is
	// created again; when that fails the failure is shown. May wait a few
	// seconds for a program that holds the file.
	SaveResult Save();

	// Removes the temporary file a save interrupted by a kill left beside the
	// file (any save replaces it too). At start, before the file is read.
	void RemoveStraySave();

	// Reads the file again, as Read does, when its text is not what we last
	// read or wrote: someone else changed it. Logs the reload.
	FollowResult ReloadIfChanged() override;

	// The save at exit and at the end of the session: reads a file changed since
	// we last read or wrote it before saving, so the edit is kept (normalised);
	// when it cannot be read and has changed, leaves it alone and logs that.
	// Settings that could only be kept elsewhere are noted for the next start
	// (TellWhereTheLastSaveWent).
	void SaveAtExit();

private:
	struct PendingSave;
	FollowResult FollowLocked(StampedRead read, HeldBoxes &boxes);
	void MarkUnusable(const StampedRead &read, HeldBoxes &boxes);
	bool ReadBesideUnusable(const StampedRead &unusable, HeldBoxes &boxes);
	PendingSave WriteLocked(HeldBoxes &boxes);
	SaveResult PlaceSave(PendingSave &save);

	// Serialises reading and writing the file; guards what follows it (and
	// the stamp). Does not guard the settings.
	std::mutex mutex_;
	// Serialises saves: the temporary file and its rename. A save takes it
	// before mutex_ and keeps it while it waits for a file another program
	// holds; a reader never takes it, so a reload (or a box's message loop)
	// never waits for a save's retries.
	std::mutex save_mutex_;
	// The last read found the file unusable (too large, not text, a failed
	// read), and why. A save must not replace what we could not read: it
	// goes beside it.
	bool unusable_ = false;
	HRESULT unusable_error_ = S_OK;
	// What a save under way is putting in place of the file, while it waits
	// for the rename: a read that finds it is of our own save.
	FileStamp saving_;
};

// The box of a save the user asked for: "saved" only when it was, else why
// not and where the settings went. Waits for the user: call it with no lock
// held, on a thread that may wait.
void ShowSaveResult(const std::wstring &path, const SaveResult &result);

// Once, at the start after an exit that could not save in the file: logs
// where the settings are and keeps the box in `boxes`. Main thread, at start.
void TellWhereTheLastSaveWent(HeldBoxes &boxes);
