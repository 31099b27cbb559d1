#pragma once
#include <atomic>
#include <cstdint>
#include <mutex>
#include <unordered_map>

#include "windows/window.hpp"

// Whether a window is on the blacklist (config/blacklist.hpp), remembered per
// window, because the maximised-window scan asks about the same windows over
// and over. The answers are dropped whenever a reload publishes new lists
// (the matcher listens to the reloads), on the menu's clear command, and per
// window on a name change or destruction.
//
// blacklist_mutex guards the answers and the lists they were given for. Lock
// order: the engine lock, then this, then one window-cache lock, then the
// log.
inline std::mutex blacklist_mutex;
inline std::unordered_map<Window, bool> blacklist_cache;
// Counts reloads and cache clears, so whoever keeps verdicts of its own
// knows to ask again. Any thread.
inline std::atomic<uint32_t> blacklist_generation = 0;

// True when the window matches an entry of the lists in force. Worker thread.
bool IsBlacklisted(const Window &window);
// Whether the lists in force have a title rule: only then can a rename
// change an answer. Any thread.
bool AnyTitleRule();
// Forgets every answer; with VERBOSE, logs it. Any thread.
void ClearBlacklistCache();
// Forgets the remembered answer for one window (name change, destruction).
// Takes and releases blacklist_mutex; call it without a window-cache lock.
void ForgetBlacklisted(const Window &window);
// Forgets every remembered answer, as if each window had been renamed. Unlike
// ClearBlacklistCache, the lists stay what they were: no new generation.
void ForgetAllBlacklisted();
