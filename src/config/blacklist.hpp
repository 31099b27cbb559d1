#pragma once
#include <memory>
#include <string>

#include "config/blacklisttext.hpp"
#include "config/filestamp.hpp"

// Windows that never count as maximised: the lists of dynamic-ws-exclude.csv.
// Matching a window against them lives with the engine
// (app/blacklistmatch.hpp).
//
// The lists are published whole: a reload makes new lists and swaps them in,
// and lists once published never change, so a reader keeps its copy as long
// as it likes without holding a lock. Any thread; never null (empty lists
// before the first reload).
std::shared_ptr<const BlacklistEntries> CurrentBlacklist();

// Told after each reload has published its lists, on the reloading thread,
// while the reload still holds the reload lock (which only reloads take):
// whoever keeps answers about the old lists drops them. One listener, set before any reload (the matcher sets
// itself during static initialisation).
using BlacklistListener = void (*)();
void SetBlacklistListener(BlacklistListener listener);

// Reloads the lists from the file (a missing file empties them). Any thread.
// With `later`, a box is kept there for the caller to show instead of shown
// here.
void ParseBlacklistFile(const std::wstring &path, HeldBoxes *later = nullptr);
// Reads the file again, as ParseBlacklistFile does, when its text is not what
// we last read: someone else changed it. Logs the reload. Any thread.
FollowResult ReloadBlacklistFileIfChanged(const std::wstring &path);
