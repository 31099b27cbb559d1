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
void ParseConfigFile(const std::wstring &path);
// Writes every setting to the file (beside it, as <name>.new, when the last
// read found it unusable, when a folder took its place, or when another
// program keeps it open for more than a few seconds). The old file is
// replaced in one step, so a failed save (logged) leaves it as it was. A
// folder that is gone is created again; when that fails the failure is
// shown. May wait a few seconds for a program that holds the file. Any
// thread.
void SaveConfigFile(const std::wstring &path);

// Removes the temporary file a save interrupted by a kill left beside the
// file (any save replaces it too). At start, before the file is read.
void RemoveStraySave(const std::wstring &path);

// Reads the file again, as ParseConfigFile does, when its text is not what we
// last read or wrote: someone else changed it. Logs the reload. Any thread.
FollowResult ReloadConfigFileIfChanged(const std::wstring &path);
// The save at exit and at the end of the session: reads a file changed since
// we last read or wrote it before saving, so the edit is kept (normalised);
// when it cannot be read and has changed, leaves it alone and logs that.
void SaveConfigFileAtExit(const std::wstring &path);

// Applies one trimmed, lowercased pair, logging an unknown key or a bad value.
void ParseKeyValue(const std::wstring &key, const std::wstring &value);
