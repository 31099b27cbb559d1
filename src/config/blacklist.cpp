#include "config/blacklist.hpp"

#include <atomic>
#include <mutex>
#include <new>

#include "config/blacklisttext.hpp"
#include "config/configfile.hpp"
#include "config/filestamp.hpp"
#include "config/textfile.hpp"
#include "diagnostics/msplog.hpp"

namespace
{

// Guards only the swap of the published lists, never held while reading.
std::mutex published_mutex;
std::shared_ptr<const BlacklistEntries> published;

constinit std::atomic<BlacklistListener> listener = nullptr;

// The text's entries; empty lists when there is no memory for them.
std::shared_ptr<const BlacklistEntries> EntriesOf(const std::wstring &text)
{
	try {
		auto entries = std::make_shared<BlacklistEntries>();
		LineReports reports(Log::OutputMessage, L"dynamic window blacklist file");
		ParseBlacklistText(text, *entries, reports);
		return entries;
	} catch (const std::bad_alloc &) {
		Log::OutputMessage(L"Out of memory while reading the dynamic window blacklist file; it stays empty.");
		return nullptr;
	}
}

// Publishes the text's entries in place of the lists in force. Call it with
// the file's lock held.
void ApplyBlacklistText(const std::wstring &text)
{
	std::shared_ptr<const BlacklistEntries> entries = EntriesOf(text);
	std::lock_guard lock(published_mutex);
	published = std::move(entries);
}

void TellListener()
{
	if (const BlacklistListener tell = listener.load()) {
		tell();
	}
}

} // namespace

std::shared_ptr<const BlacklistEntries> CurrentBlacklist()
{
	static const auto empty = std::make_shared<const BlacklistEntries>();
	std::lock_guard lock(published_mutex);
	return published ? published : empty;
}

void SetBlacklistListener(BlacklistListener tell)
{
	listener.store(tell);
}

void BlacklistFile::Read(HeldBoxes *later)
{
	HeldBoxes own;
	HeldBoxes &boxes = later ? *later : own;
	{
		std::lock_guard lock(mutex_);
		StampedRead read = ReadStamped(path());
		// A missing or locked file is an empty blacklist; so is one we cannot
		// use, after saying so (we never write this file, so it stays as it is).
		if (read.outcome == StampedRead::Outcome::Unusable) {
			ReportUnusableSettingsFile(read.file, path(), ReportText(IDS_BLACKLIST_EMPTY_UNTIL_READ), boxes);
		}
		ApplyBlacklistText(read.outcome == StampedRead::Outcome::Read ? read.file.text : std::wstring());
		if (read.outcome != StampedRead::Outcome::Busy) {
			Saw(std::move(read.stamp));
		}
		TellListener();
	}
	own.Show();
}

FollowResult BlacklistFile::ReloadIfChanged()
{
	HeldBoxes boxes;
	FollowResult result;
	{
		std::lock_guard lock(mutex_);
		// The windows listed stay listed while the file is gone or cannot be used.
		result = Follow(
		    ReadStamped(path()),
		    [&](const StampedRead &unusable) {
			    ReportUnusableSettingsFile(unusable.file, path(), ReportText(IDS_BLACKLIST_KEPT), boxes);
		    },
		    [](const StampedRead &usable) {
			    ApplyBlacklistText(usable.file.text);
			    TellListener();
		    });
	}
	boxes.Show();
	return result;
}
