#pragma once
#include <windows.h>

#include <string>
#include <vector>

// The one rule by which old logs and old crash dumps leave their folder.
// The newest stay, newest by the files' own last-write times: the time in a
// name is only the clock at that start. A time more than a day ahead of the
// clock says nothing about age (a tool touched the file, or it came from a
// machine whose clock ran ahead), so such a file counts as the oldest of all;
// otherwise a few of them would push out every real one. Files the caller
// names as always kept (this run's log, the previous run's, the dump this
// run wrote) stay whatever their times and count towards the number kept.

struct DatedFile {
	std::wstring name;
	ULONGLONG written = 0; // FILETIME ticks
};

// Whether the file's last-write time can be its run's: not ahead of `now`
// by more than a day.
bool DatedPlausibly(const DatedFile &file, ULONGLONG now);

// The newest of `found` by the rule: the one that is dated plausibly and
// written last; empty when none is.
std::wstring Newest(const std::vector<DatedFile> &found, ULONGLONG now);

// The names to delete so that `kept` files stay: `always` first, then the
// newest of the rest. Equal times go by name, so the choice never depends on
// the order the folder lists them in.
std::vector<std::wstring> ToPrune(std::vector<DatedFile> found, ULONGLONG now, size_t kept,
                                  const std::vector<std::wstring> &always);

// The files in `folder` that match `pattern` and `ours` (no folders), with
// their last-write times. Reports nothing: the log calls it with its lock
// held.
std::vector<DatedFile> FindDated(const std::wstring &folder, const wchar_t *pattern,
                                 bool (*ours)(const std::wstring &name));

// The clock now, as FILETIME ticks.
ULONGLONG NowTicks();
