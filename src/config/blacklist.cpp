#include "config/blacklist.hpp"

#include <algorithm>
#include <cstdint>
#include <cwchar>
#include <cwctype>
#include <utility>

#include "config/config.hpp"
#include "config/configfile.hpp"
#include "config/filestamp.hpp"
#include "config/textfile.hpp"
#include "diagnostics/msplog.hpp"

void SplitValues(std::wstring line, std::vector<std::wstring> &list, wchar_t delimiter)
{
	// The first field names the kind of line.
	if (const auto key_end = line.find(delimiter); key_end != std::wstring::npos) {
		line.erase(0, key_end + 1);
	}
	for (auto end = line.find(delimiter); end != std::wstring::npos; end = line.find(delimiter)) {
		// An empty title would be found in every window's title and an empty
		// class or file name would match nothing real: no entry at all.
		if (std::wstring value = Trim(line.substr(0, end)); !value.empty()) {
			list.push_back(std::move(value));
		}
		line.erase(0, end + 1);
	}
}

namespace
{

// What the blacklist file held when we last read it. Guarded by blacklist_mutex.
FileStamp blacklist_seen;

// Replaces the lists with the file's lines. Call it with blacklist_mutex held.
void ApplyBlacklistLines(const std::vector<std::wstring> &lines)
{
	class_blacklist.clear();
	title_blacklist.clear();
	exename_blacklist.clear();
	for (const auto &raw : lines) {
		std::wstring line = Trim(raw);
		if (line.empty() || line.front() == L';') {
			continue;
		}
		if (const auto comment = line.find(L';'); comment != std::wstring::npos) {
			line.erase(comment);
		}
		if (line.back() != L',') {
			line.push_back(L',');
		}

		const std::wstring lower = ToLower(line);
		if (lower.starts_with(L"class")) {
			SplitValues(line, class_blacklist, L',');
		} else if (lower.starts_with(L"title") || lower.starts_with(L"windowtitle")) {
			SplitValues(line, title_blacklist, L',');
		} else if (lower.starts_with(L"exename")) {
			SplitValues(lower, exename_blacklist, L',');
		} else {
			Log::OutputMessage(L"Invalid line in dynamic window blacklist file.");
		}
	}
}

} // namespace

void ParseBlacklistFile(const std::wstring &path)
{
	std::lock_guard lock(blacklist_mutex);
	StampedRead read = ReadStamped(path);
	// A missing or unreadable file is an empty blacklist.
	ApplyBlacklistLines(read.lines);
	if (read.outcome != StampedRead::Outcome::Busy) {
		blacklist_seen = std::move(read.stamp);
	}
	ClearBlacklistCache();
}

FollowResult ReloadBlacklistFileIfChanged(const std::wstring &path)
{
	std::lock_guard lock(blacklist_mutex);
	StampedRead read = ReadStamped(path);
	if (read.outcome == StampedRead::Outcome::Busy) {
		return FollowResult::Busy;
	}
	if (read.stamp.SameText(blacklist_seen)) {
		return FollowResult::Unchanged;
	}
	blacklist_seen = std::move(read.stamp);
	// A file that is gone is no edit to follow: the windows listed stay
	// listed until a file is there again.
	if (read.outcome == StampedRead::Outcome::Absent) {
		return FollowResult::Unchanged;
	}
	ApplyBlacklistLines(read.lines);
	ClearBlacklistCache();
	LogFollowedFile(path);
	return FollowResult::Reloaded;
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
