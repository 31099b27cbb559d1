#pragma once
#include <mutex>
#include <string>

#include "config/config.hpp"
#include "config/configtext.hpp"
#include "config/filestamp.hpp"
#include "config/valuetypes.hpp"

// Serialises reading and writing config.cfg; does not guard the settings.
inline std::mutex config_mutex;

// Applies the file to the settings, in any encoding an editor writes; a
// missing file or one that cannot be opened changes nothing. Bad lines are
// logged (the first hundred) and skipped. A file that exists but cannot be
// used (too large, not text, a failed read) is reported in a box, changes
// nothing, and is never saved over until a later read succeeds. Any thread.
// With `later`, the boxes are kept there for the caller to show (the start
// shows them once the look and the icon are up) instead of shown here.
void ParseConfigFile(const std::wstring &path, HeldBoxes *later = nullptr);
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

// Writes every setting to the file (beside it, as <name>.new, when the last
// read found it unusable, when a folder took its place, or when another
// program keeps it open for more than a few seconds). The old file is
// replaced in one step, so a failed save (logged) leaves it as it was, and
// the text goes to the first place that can take it: beside the file, else
// the log folder, else the temporary folder. A folder that is gone is
// created again; when that fails the failure is shown. May wait a few
// seconds for a program that holds the file. Any thread.
SaveResult SaveConfigFile(const std::wstring &path);

// The box of a save the user asked for: "saved" only when it was, else why
// not and where the settings went. Waits for the user: call it with no lock
// held, on a thread that may wait.
void ShowSaveResult(const std::wstring &path, const SaveResult &result);

// Removes the temporary file a save interrupted by a kill left beside the
// file (any save replaces it too). At start, before the file is read.
void RemoveStraySave(const std::wstring &path);

// Reads the file again, as ParseConfigFile does, when its text is not what we
// last read or wrote: someone else changed it. Logs the reload. Any thread.
FollowResult ReloadConfigFileIfChanged(const std::wstring &path);
// The save at exit and at the end of the session: reads a file changed since
// we last read or wrote it before saving, so the edit is kept (normalised);
// when it cannot be read and has changed, leaves it alone and logs that.
// Settings that could only be kept elsewhere are noted for the next start
// (TellWhereTheLastSaveWent).
void SaveConfigFileAtExit(const std::wstring &path);

// Once, at the start after an exit that could not save in the file: logs
// where the settings are and keeps the box in `boxes`. Main thread, at start.
void TellWhereTheLastSaveWent(HeldBoxes &boxes);
