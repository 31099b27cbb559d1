#pragma once
#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "config/textfile.hpp"

// What a settings file held when the program last read or wrote it, so that a
// change made by someone else can be told from our own save and from no
// change at all. The hash is of the text as the reader gives it; the size and
// last-write time only decide for a file that cannot be read now (held open
// exclusively by another program) whether it changed since, and stand in for
// the text of a file that cannot be used.
struct FileStamp {
	std::wstring path; // empty: nothing seen yet
	bool present = false;
	uint64_t hash = 0;
	uint64_t size = 0;
	uint64_t write_time = 0;

	// Same file with the same text (or absent both times).
	bool SameText(const FileStamp &other) const;
	// Same file as the file system describes it.
	bool SameTimes(const FileStamp &other) const;
};

// One read of a settings file through the reader.
struct StampedRead {
	enum class Outcome {
		Read,    // `file.text` holds the file
		Absent,  // there is no such file
		Busy,    // it is there but could not be opened now (locked by another program)
		Unusable // it is there but cannot be used (too large, not text, a failed read): `file` says why
	};
	Outcome outcome = Outcome::Absent;
	SettingsFile file;
	// When Busy: only the times, the text is unknown.
	FileStamp stamp;
};

// Reads the file as the settings readers do, with its stamp. The file's
// times are taken before its text, so a write in between makes the two
// disagree, never agree on a text that was not read. Any thread.
StampedRead ReadStamped(const std::wstring &path);

// The stamp of a file we wrote ourselves: `text` is what a read of it will
// give, `written` the file we wrote before it took the old one's place.
FileStamp StampWritten(const std::wstring &path, const std::wstring &text, const std::wstring &written);

// What a look at a settings file that may have changed found.
enum class FollowResult {
	Unchanged, // the text is what we last read or wrote (or the file is gone): nothing done
	Reloaded,  // someone else changed it: read again and logged
	Busy       // it could not be read now: look again later
};

// A settings file the program follows while it runs: where it is, what it
// held when we last read or wrote it, and the one rule for a look at it.
// Each kind of file (config.cfg, the blacklist) is a type of its own that
// adds its lock, which guards the stamp, and its reaction to a text it
// cannot use. Made by the run's owner, one object per file, and handed to
// everyone who reads or writes that file: the object is what they share.
class FollowedFile
{
public:
	explicit FollowedFile(std::wstring path) : path_(std::move(path)) {}
	virtual ~FollowedFile() = default;
	FollowedFile(const FollowedFile &) = delete;
	FollowedFile &operator=(const FollowedFile &) = delete;

	const std::wstring &path() const noexcept { return path_; }

	// Reads the file again, as a read from the menu does, when its text is
	// not what we last read or wrote: someone else changed it. Logs the
	// reload. Any thread.
	virtual FollowResult ReloadIfChanged() = 0;

protected:
	// What the file held when we last read or wrote it. Under the lock of
	// the kind of file, as is everything below.
	const FileStamp &seen() const noexcept { return seen_; }
	void Saw(FileStamp stamp) { seen_ = std::move(stamp); }

	// Looks at a fresh read of the file. Busy when it could not be read now.
	// Unchanged when its text is the one last seen (or `ours`, a save of ours
	// under way), when it is gone (what was read stays: the windows listed
	// stay listed, the settings stay and the next save writes the file again)
	// and when it cannot be used (`unusable` says so). Otherwise `apply`
	// takes the text in and the reload is logged. Every outcome but Busy
	// keeps the read's stamp.
	FollowResult Follow(StampedRead read, const std::function<void(const StampedRead &)> &unusable,
	                    const std::function<void(const StampedRead &)> &apply, const FileStamp *ours = nullptr);

private:
	const std::wstring path_;
	FileStamp seen_;
};

// The one line a reload that follows the file leaves in the log.
void LogFollowedFile(const std::wstring &path);
