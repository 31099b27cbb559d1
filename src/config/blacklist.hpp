#pragma once
#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

#include "config/blacklisttext.hpp"
#include "config/filestamp.hpp"
#include "windows/window.hpp"

// Windows that never count as maximised. Filled only by ParseBlacklistFile.
// blacklist_mutex guards the three lists and the cache. It is recursive
// because the end of a reload clears the cache through the same lock. Lock
// order: the engine lock, then this, then one window-cache lock, then the log.
inline std::recursive_mutex blacklist_mutex;
inline std::vector<std::wstring> class_blacklist;   // exact class names
inline std::vector<std::wstring> title_blacklist;   // pieces of a title, case kept
inline std::vector<std::wstring> exename_blacklist; // lower-case file names
inline std::unordered_map<Window, bool> blacklist_cache;
// Counts reloads and cache clears, so whoever keeps verdicts of its own
// knows to ask again. Any thread.
inline std::atomic<uint32_t> blacklist_generation = 0;

// Reloads the lists from the file (a missing file empties them) and clears
// the cache. Any thread.
void ParseBlacklistFile(const std::wstring &path);
// Reads the file again, as ParseBlacklistFile does, when its text is not what
// we last read: someone else changed it. Logs the reload. Any thread.
FollowResult ReloadBlacklistFileIfChanged(const std::wstring &path);
// True when the window matches an entry; remembered per window. Worker thread.
bool IsBlacklisted(const Window &window);
void ClearBlacklistCache();
// Forgets the remembered answer for one window (name change, destruction).
// Takes and releases blacklist_mutex; call it without a window-cache lock.
void ForgetBlacklisted(const Window &window);
// Forgets every remembered answer, as if each window had been renamed. Unlike
// ClearBlacklistCache, the lists stay what they were: no new generation.
void ForgetAllBlacklisted();
