/*
 * Lists a folder's files with their write times and works out which names are surplus, deleting
 * nothing itself. FindDated gathers the candidates, Newest picks one the caller may want to
 * protect, and ToPrune returns the names to remove. Newest and ToPrune should get the same `now`,
 * so that both judge future dates alike.
 */
#include "diagnostics/pruning.hpp"

#include <algorithm>

namespace
{
constexpr ULONGLONG kOneDay = 24ull * 60 * 60 * 10'000'000;

// The time a file is sorted by: its own, or none for one dated ahead.
ULONGLONG AgeKey(const DatedFile &file, ULONGLONG now)
{
	// Zero puts a file dated, say, three days ahead behind those with a plausible nonzero time.
	return DatedPlausibly(file, now) ? file.written : 0;
}
} // namespace

bool DatedPlausibly(const DatedFile &file, ULONGLONG now)
{
	return file.written <= now + kOneDay;
}

std::wstring Newest(const std::vector<DatedFile> &found, ULONGLONG now)
{
	const DatedFile *newest = nullptr;
	for (const auto &file : found) {
		if (DatedPlausibly(file, now) && (!newest || file.written > newest->written ||
		                                  (file.written == newest->written && file.name > newest->name))) {
			newest = &file;
		}
	}
	return newest ? newest->name : std::wstring();
}

std::vector<std::wstring> ToPrune(std::vector<DatedFile> found, ULONGLONG now, size_t kept,
                                  const std::vector<std::wstring> &always)
{
	const auto is_always = [&](const DatedFile &file) {
		return std::find(always.begin(), always.end(), file.name) != always.end();
	};
	const auto rest = std::partition(found.begin(), found.end(), is_always);
	// Counts protected files actually found, so a protected name missing from the folder uses up
	// no place.
	const size_t always_found = static_cast<size_t>(rest - found.begin());
	std::sort(rest, found.end(), [now](const DatedFile &a, const DatedFile &b) {
		const ULONGLONG ka = AgeKey(a, now), kb = AgeKey(b, now);
		return ka != kb ? ka > kb : a.name > b.name;
	});
	// With 20 kept and 2 protected files found, 18 others stay. The comparison stops the unsigned
	// subtraction from wrapping when more are protected than kept.
	const size_t others_kept = kept > always_found ? kept - always_found : 0;
	std::vector<std::wstring> pruned;
	for (auto it = rest; it != found.end(); ++it) {
		if (static_cast<size_t>(it - rest) >= others_kept) {
			pruned.push_back(it->name);
		}
	}
	return pruned;
}

std::vector<DatedFile> FindDated(const std::wstring &folder, const wchar_t *pattern,
                                 bool (*ours)(const std::wstring &name))
{
	std::vector<DatedFile> found;
	WIN32_FIND_DATAW data;
	const HANDLE search = FindFirstFileW((folder + L"\\" + pattern).c_str(), &data);
	// No match and a failed search both give an empty list, so nothing gets pruned.
	if (search == INVALID_HANDLE_VALUE) {
		return found;
	}
	do {
		if (!(data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) && ours(data.cFileName)) {
			found.push_back({data.cFileName, (ULONGLONG(data.ftLastWriteTime.dwHighDateTime) << 32) |
			                                     data.ftLastWriteTime.dwLowDateTime});
		}
	} while (FindNextFileW(search, &data));
	FindClose(search);
	return found;
}

ULONGLONG NowTicks()
{
	FILETIME now;
	GetSystemTimeAsFileTime(&now);
	return (ULONGLONG(now.dwHighDateTime) << 32) | now.dwLowDateTime;
}
