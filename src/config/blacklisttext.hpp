#pragma once
// The grammar of the window blacklist, apart from the file calls so it builds
// without windows.h (the fuzz targets build it natively).
#include <string>
#include <string_view>
#include <vector>

#include "config/settingstext.hpp"

struct BlacklistEntries {
	std::vector<std::wstring> classes;  // exact class names
	std::vector<std::wstring> titles;   // pieces of a title, case kept
	std::vector<std::wstring> exenames; // lower-case file names
};

// Appends every non-empty field after the first (trimmed) to `list`; text
// after the last delimiter is dropped. Linear in the line's length.
void SplitValues(std::wstring_view line, std::vector<std::wstring> &list, wchar_t delimiter);

// Adds the entries of every line of a blacklist text to `entries`, in file
// order; each invalid line goes to `reports`, which is finished at the end.
void ParseBlacklistText(std::wstring_view text, BlacklistEntries &entries, LineReports &reports);
