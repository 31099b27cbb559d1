#include "config/blacklist.hpp"

#include <algorithm>
#include <cstdint>
#include <cwchar>
#include <cwctype>
#include <new>

#include "config/blacklisttext.hpp"
#include "config/config.hpp"
#include "config/configfile.hpp"
#include "config/filestamp.hpp"
#include "config/textfile.hpp"
#include "diagnostics/msplog.hpp"

namespace
{

// What the blacklist file held when we last read it. Guarded by blacklist_mutex.
FileStamp blacklist_seen;

// Replaces the lists with the text's entries. Call it with blacklist_mutex held.
void ApplyBlacklistText(const std::wstring &text)
{
	class_blacklist.clear();
	title_blacklist.clear();
	exename_blacklist.clear();
	try {
		BlacklistEntries entries;
		LineReports reports(Log::OutputMessage, L"dynamic window blacklist file");
		ParseBlacklistText(text, entries, reports);
		class_blacklist = std::move(entries.classes);
		title_blacklist = std::move(entries.titles);
		exename_blacklist = std::move(entries.exenames);
	} catch (const std::bad_alloc &) {
		Log::OutputMessage(L"Out of memory while reading the dynamic window blacklist file; it stays empty.");
	}
}

} // namespace

// Both readers show the box of an unusable file only once they have let go
// of blacklist_mutex: a box dispatches messages, and the next one may read
// the file again (or the worker may need the lists meanwhile).

void ParseBlacklistFile(const std::wstring &path)
{
	HeldBoxes boxes;
	{
		std::lock_guard lock(blacklist_mutex);
		StampedRead read = ReadStamped(path);
		// A missing or locked file is an empty blacklist; so is one we cannot
		// use, after saying so (we never write this file, so it stays as it is).
		if (read.outcome == StampedRead::Outcome::Unusable) {
			ReportUnusableSettingsFile(read.file, path, L"黑名单为空，直到文件可以读取并重新加载。", boxes);
		}
		ApplyBlacklistText(read.outcome == StampedRead::Outcome::Read ? read.file.text : std::wstring());
		if (read.outcome != StampedRead::Outcome::Busy) {
			blacklist_seen = std::move(read.stamp);
		}
		ClearBlacklistCache();
	}
	boxes.Show();
}

namespace
{

// Call it with blacklist_mutex held.
FollowResult FollowBlacklist(const std::wstring &path, HeldBoxes &boxes)
{
	StampedRead read = ReadStamped(path);
	if (read.outcome == StampedRead::Outcome::Busy) {
		return FollowResult::Busy;
	}
	if (read.stamp.SameText(blacklist_seen)) {
		return FollowResult::Unchanged;
	}
	blacklist_seen = std::move(read.stamp);
	// A file that is gone is no edit to follow: the windows listed stay
	// listed until a file is there again. So they do while it cannot be used.
	if (read.outcome == StampedRead::Outcome::Absent) {
		return FollowResult::Unchanged;
	}
	if (read.outcome == StampedRead::Outcome::Unusable) {
		ReportUnusableSettingsFile(read.file, path, L"黑名单保持不变，直到文件可以读取。", boxes);
		return FollowResult::Unchanged;
	}
	ApplyBlacklistText(read.file.text);
	ClearBlacklistCache();
	LogFollowedFile(path);
	return FollowResult::Reloaded;
}

} // namespace

FollowResult ReloadBlacklistFileIfChanged(const std::wstring &path)
{
	HeldBoxes boxes;
	FollowResult result;
	{
		std::lock_guard lock(blacklist_mutex);
		result = FollowBlacklist(path, boxes);
	}
	boxes.Show();
	return result;
}

bool IsBlacklisted(const Window &window)
{
	std::lock_guard lock(blacklist_mutex);
	if (const auto it = blacklist_cache.find(window); it != blacklist_cache.end()) {
		return it->second;
	}

	bool result = false;
	if (!class_blacklist.empty()) {
		const auto classname = window.classname();
		for (const auto &entry : class_blacklist) {
			if (*classname == entry) {
				result = true;
				break;
			}
		}
	}
	if (!result && !exename_blacklist.empty()) {
		const auto filename = window.filename();
		for (const auto &entry : exename_blacklist) {
			if (filename->length() == entry.length() &&
			    std::equal(entry.begin(), entry.end(), filename->begin(),
			               [](wchar_t a, wchar_t b) { return std::towlower(a) == std::towlower(b); })) {
				result = true;
				break;
			}
		}
	}
	if (!result && !title_blacklist.empty()) {
		const auto title = window.title();
		for (const auto &entry : title_blacklist) {
			if (title->find(entry) != std::wstring::npos) {
				result = true;
				break;
			}
		}
	}
	blacklist_cache[window] = result;

	if (Config::Load(Config::VERBOSE)) {
		wchar_t handle[9];
		swprintf(handle, 9, L"%08X", static_cast<unsigned int>(reinterpret_cast<uintptr_t>(window.handle())));
		Log::OutputMessage(std::wstring(result ? L"B" : L"No b") + L"lacklist match found for window: " + handle +
		                   L" [" + *window.classname() + L"] [" + *window.filename() + L"] [" + *window.title() + L"]");
	}
	return result;
}

void ClearBlacklistCache()
{
	std::lock_guard lock(blacklist_mutex);
	blacklist_cache.clear();
	blacklist_generation.fetch_add(1, std::memory_order_relaxed);
	if (Config::Load(Config::VERBOSE)) {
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
