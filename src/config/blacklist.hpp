#pragma once
#include <memory>
#include <mutex>
#include <string>
#include <utility>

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
// while the reload still holds its file's lock: whoever keeps answers about
// the old lists drops them. One listener, set before any reload (the matcher
// sets itself during static initialisation).
using BlacklistListener = void (*)();
void SetBlacklistListener(BlacklistListener listener);

// dynamic-ws-exclude.csv: the lists read from it. One object per file, made
// by the run's owner and shared by all who read it (the start, the menu, the
// settings watch, the editor). We never write this file, so a file that
// cannot be used stays as it is. Every member is for any thread.
//
// Both readers show the box of an unusable file only once they have let go
// of the file's lock: a box dispatches messages, and the next one may read
// the file again.
class BlacklistFile final : public FollowedFile
{
public:
	explicit BlacklistFile(std::wstring path) : FollowedFile(std::move(path)) {}

	// Publishes the lists of the file (a missing file empties them). With
	// `later`, a box is kept there for the caller to show instead of shown
	// here.
	void Read(HeldBoxes *later = nullptr);
	// Reads the file again, as Read does, when its text is not what we last
	// read: someone else changed it. Logs the reload.
	FollowResult ReloadIfChanged() override;

private:
	// Serialises the reloads of the file, their publication and the
	// listener's call; guards the stamp.
	std::mutex mutex_;
};
