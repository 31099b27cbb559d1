#pragma once
#include <windows.h>

#include <functional>
#include <string>
#include <string_view>

#include "config/settingstext.hpp"
#include "diagnostics/errorreporting.hpp"

// A settings file as read from disk.
struct SettingsFile {
	enum class State {
		Absent,     // missing, or could not be opened (e.g. locked): nothing to read
		Text,       // read and decoded; `text` holds it
		TooLarge,   // more than kMaxSettingsFileBytes
		Unreadable, // a read failed part-way
		NotText     // binary, or invalid in the encoding it claims
	};
	State state = State::Absent;
	std::wstring text;
	TextEncoding encoding = TextEncoding::Utf8;
	// For the three failed states: why, as an HRESULT for the report.
	HRESULT error = S_OK;

	bool failed() const { return state != State::Absent && state != State::Text; }
};

// Reads and decodes a whole settings file (see DecodeSettingsText; the ANSI
// code page is the system's). The file is shared with other readers and
// writers while it is read. Reports nothing: the callers say what a failure
// means for their file. Never throws; running out of memory is Unreadable.
SettingsFile ReadSettingsFile(const std::wstring &path);

// The one report of a settings file that exists but cannot be used: logged
// now, its box kept in `boxes` until the caller has let go of its settings
// lock. `consequence` says what the program does about it.
void ReportUnusableSettingsFile(const SettingsFile &file, const std::wstring &path, const UiText &consequence,
                                HeldBoxes &boxes);
// The same report, logged alike, with `box` as the whole text of its box.
void ReportUnusableSettingsFile(const SettingsFile &file, const std::wstring &path, const UiText &consequence,
                                HeldBoxes &boxes, std::wstring box);
// Why the file cannot be used, in a few words for a box (no error code).
std::wstring UnusableReason(const SettingsFile &file);

// Writes all of `bytes` to `file`. S_OK, the system's error for a refused
// write, or ERROR_WRITE_FAULT for a write that stopped short without one (the
// last error then belongs to some earlier call and says nothing of this one).
HRESULT WriteAll(HANDLE file, std::string_view bytes);

// The file `path` names once symbolic links are followed (dotfile managers
// make config.cfg a link to a file of theirs), so a save replaces that file
// and leaves the link in place; `path` itself when it is no link, is not
// there, or cannot be resolved.
std::wstring ThroughLinks(const std::wstring &path);

// The temporary file a save of `path` writes before it takes the old one's
// place: "<path>.tmp".
std::wstring TemporaryOf(const std::wstring &path);

// Writes `bytes` to the temporary file of `path`, flushed and closed, so a
// crash, a full disk or a refused write never leaves a partial file in
// place of `path`. S_OK once it is complete; otherwise the failure, logged
// (in the words of config.cfg, the one file saved this way), and no
// temporary file is left behind.
HRESULT WriteTemporary(const std::wstring &path, std::string_view bytes);

enum class Placed {
	Done,  // the temporary file is now `path`
	Held,  // another program kept `path` open throughout: the temporary file is still there
	Failed // logged; the temporary file is gone
};
// Puts the temporary file in place of `path` with one rename: either the old
// file or the complete new one is there. On Windows, virus scanners, the
// search indexer, backup and sync clients open files for a moment without
// letting them be replaced; the rename then fails with a sharing violation
// or access denied, and is tried again, waiting longer each time, for about
// three seconds. Waits: call it with no settings lock held. `why` receives
// the rename's error when it is not Done.
Placed PutInPlace(const std::wstring &path, HRESULT *why = nullptr);
