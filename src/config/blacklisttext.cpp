#include "config/blacklisttext.hpp"

#include <utility>

void SplitValues(std::wstring_view line, std::vector<std::wstring> &list, wchar_t delimiter)
{
	// The first field names the kind of line. Fields are taken by moving a
	// start index: erasing each field from the front made a long line
	// quadratic.
	std::size_t start = 0;
	if (const auto key_end = line.find(delimiter); key_end != std::wstring_view::npos) {
		start = key_end + 1;
	}
	for (auto end = line.find(delimiter, start); end != std::wstring_view::npos; end = line.find(delimiter, start)) {
		// An empty title would be found in every window's title and an empty
		// class or file name would match nothing real: no entry at all.
		if (std::wstring value = Trim(line.substr(start, end - start)); !value.empty()) {
			list.push_back(std::move(value));
		}
		start = end + 1;
	}
}

void ParseBlacklistText(std::wstring_view text, BlacklistEntries &entries, LineReports &reports)
{
	ForEachLine(text, [&](std::wstring_view raw) {
		std::wstring line = Trim(raw);
		if (line.empty() || line.front() == L';') {
			return;
		}
		if (const auto comment = line.find(L';'); comment != std::wstring::npos) {
			line.erase(comment);
		}
		if (line.back() != L',') {
			line.push_back(L',');
		}

		const std::wstring lower = ToLower(line);
		if (lower.starts_with(L"class")) {
			SplitValues(line, entries.classes, L',');
		} else if (lower.starts_with(L"title") || lower.starts_with(L"windowtitle")) {
			SplitValues(line, entries.titles, L',');
		} else if (lower.starts_with(L"exename")) {
			SplitValues(lower, entries.exenames, L',');
		} else {
			reports.Report(L"Invalid line in dynamic window blacklist file.");
		}
	});
	reports.Finish();
}
