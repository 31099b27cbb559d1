#pragma once
#include <string>

#include "diagnostics/errorreporting.hpp"

// Where the settings live: the folder and the two files in it. Made once by
// the run's owner and handed to what reads or writes them; a copy is read by
// any thread.
struct Paths {
	std::wstring config_folder;
	std::wstring config_file;
	std::wstring exclude_file;
};

// The settings folder, "Mistpane" in the package's roaming folder (or in
// %APPDATA% without a package), and the two files in it. Fatal when any of
// them cannot be determined (all three empty then). Main thread, at start.
Paths GetPaths();
// Copies the stock file of that name from beside the executable into the
// settings folder of `paths`, creating the folder if needed and overwriting the user's
// file, which is first copied to "<file>.bak" beside it (logged; when that
// copy fails, the file stays as it was). Failures are reported at the error level (a box); returns whether the
// file was copied. Any thread; the menu runs it on a command thread.
bool ApplyStock(const Paths &paths, const std::wstring &file);
// Welcomes a first-time user (no settings folder yet) and provisions
// whichever settings file of `paths` is missing. The welcome, and the report of a file
// where the folder belongs, are kept in `later`, for once the icon is there.
// Main thread, at start.
void CheckFirstRun(const Paths &paths, HeldBoxes &later);
// Says that a file stands where the settings folder belongs, so nothing can
// be read from or saved to it until it is moved away: in a box, held in
// `boxes`, the first time for that folder in a run, and in the log only
// after that. Any thread.
void ReportFileInPlaceOfFolder(const std::wstring &folder, HeldBoxes &boxes);
