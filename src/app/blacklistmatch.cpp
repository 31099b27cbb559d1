/*
 * Answers whether a window is blacklisted by testing class, then program name, then title against
 * the current lists, and remembers the answer per window. The answers belong to one published set
 * of lists: a different set empties them, whether the reload listener or the next question notices
 * first. Callers must not hold blacklist_mutex, since the functions that touch the answers lock it
 * themselves.
 */
#include "app/blacklistmatch.hpp"

#include <algorithm>
#include <cstdint>
#include <cwchar>
#include <cwctype>
#include <memory>

#include "config/blacklist.hpp"
#include "config/config.hpp"
#include "diagnostics/msplog.hpp"

namespace
{
// The lists the remembered answers were given for. Guarded by blacklist_mutex.
std::shared_ptr<const BlacklistEntries> matched_lists;

// Every reload drops the answers, as the menu's clear command does.
[[maybe_unused]] const bool listening = (SetBlacklistListener(ClearBlacklistCache), true);
} // namespace

bool IsBlacklisted(const Window &window)
{
	std::lock_guard lock(blacklist_mutex);
	// A reload may have published new lists a moment before it tells us.
	std::shared_ptr<const BlacklistEntries> lists = CurrentBlacklist();
	// Comparing pointers is enough to spot a reload, because matched_lists keeps the old lists
	// alive and their address cannot be reused.
	if (lists != matched_lists) {
		blacklist_cache.clear();
		matched_lists = std::move(lists);
	}
	if (const auto it = blacklist_cache.find(window); it != blacklist_cache.end()) {
		return it->second;
	}
	const BlacklistEntries &entries = *matched_lists;

	bool result = false;
	if (!entries.classes.empty()) {
		const auto classname = window.classname();
		for (const auto &entry : entries.classes) {
			if (*classname == entry) {
				result = true;
				break;
			}
		}
	}
	if (!result && !entries.exenames.empty()) {
		const auto filename = window.filename();
		for (const auto &entry : entries.exenames) {
			// The length test comes first because std::equal reads as many characters from
			// filename as the entry has.
			if (filename->length() == entry.length() &&
			    std::equal(entry.begin(), entry.end(), filename->begin(),
			               [](wchar_t a, wchar_t b) { return std::towlower(a) == std::towlower(b); })) {
				result = true;
				break;
			}
		}
	}
	if (!result && !entries.titles.empty()) {
		const auto title = window.title();
		for (const auto &entry : entries.titles) {
			// Matches anywhere in the title and minds case: "Note" hits "My Notes" but not
			// "notes".
			if (title->find(entry) != std::wstring::npos) {
				result = true;
				break;
			}
		}
	}
	// A miss is remembered too, so a later title change goes unseen until the answer is forgotten.
	blacklist_cache[window] = result;

	if (Config::Current()->VERBOSE) {
		wchar_t handle[9];
		// Eight hex digits and the terminator fill the nine places; window handles carry only 32
		// significant bits.
		swprintf(handle, 9, L"%08X", static_cast<unsigned int>(reinterpret_cast<uintptr_t>(window.handle())));
		Log::OutputMessage(std::wstring(result ? L"B" : L"No b") + L"lacklist match found for window: " + handle +
		                   L" [" + *window.classname() + L"] [" + *window.filename() + L"] [" + *window.title() + L"]");
	}
	return result;
}

bool AnyTitleRule()
{
	const std::shared_ptr<const BlacklistEntries> lists = CurrentBlacklist();
	return lists && !lists->titles.empty();
}

void ClearBlacklistCache()
{
	std::lock_guard lock(blacklist_mutex);
	blacklist_cache.clear();
	blacklist_generation.fetch_add(1, std::memory_order_relaxed);
	if (Config::Current()->VERBOSE) {
		Log::OutputMessage(L"Blacklist cache cleared.");
	}
}

void ForgetBlacklisted(const Window &window)
{
	std::lock_guard lock(blacklist_mutex);
	blacklist_cache.erase(window);
}

void ForgetAllBlacklisted()
{
	std::lock_guard lock(blacklist_mutex);
	blacklist_cache.clear();
}
