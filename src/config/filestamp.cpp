#include "config/filestamp.hpp"

#include <windows.h>

#include "config/textfile.hpp"
#include "diagnostics/msplog.hpp"

namespace
{

// FNV-1a over the UTF-16 code units of the text as the reader gives it, each
// line ended by LF whatever ended it in the file: not a defence against
// anyone, only a cheap way to notice that a small text is different. Our own
// save and a read of it hash the same text the same way.
uint64_t HashOfLines(std::wstring_view text)
{
	uint64_t hash = 0xCBF29CE484222325ull;
	const auto add = [&hash](wchar_t c) {
		hash ^= static_cast<uint16_t>(c);
		hash *= 0x100000001B3ull;
	};
	ForEachLine(text, [&add](std::wstring_view line) {
		for (const wchar_t c : line) {
			add(c);
		}
		add(L'\n');
	});
	return hash;
}

// Size and last-write time as the file system reports them; false for a file
// that is not there (or cannot be asked about).
bool Describe(const std::wstring &path, FileStamp &stamp)
{
	WIN32_FILE_ATTRIBUTE_DATA data;
	if (!GetFileAttributesExW(path.c_str(), GetFileExInfoStandard, &data)) {
		return false;
	}
	stamp.size = (uint64_t(data.nFileSizeHigh) << 32) | data.nFileSizeLow;
	stamp.write_time = (uint64_t(data.ftLastWriteTime.dwHighDateTime) << 32) | data.ftLastWriteTime.dwLowDateTime;
	return true;
}

} // namespace

bool FileStamp::SameText(const FileStamp &other) const
{
	return path == other.path && present == other.present && hash == other.hash;
}

bool FileStamp::SameTimes(const FileStamp &other) const
{
	return path == other.path && present == other.present && size == other.size && write_time == other.write_time;
}

StampedRead ReadStamped(const std::wstring &path)
{
	StampedRead read;
	FileStamp stamp;
	stamp.path = path;
	Describe(path, stamp);
	read.file = ReadSettingsFile(path);
	if (read.file.state == SettingsFile::State::Text) {
		stamp.present = true;
		stamp.hash = HashOfLines(read.file.text);
		read.outcome = StampedRead::Outcome::Read;
	} else if (read.file.failed()) {
		// No text to hash: another size or time is another file.
		stamp.present = true;
		stamp.hash = stamp.size * 0x9E3779B97F4A7C15ull ^ stamp.write_time;
		read.outcome = StampedRead::Outcome::Unusable;
	} else if (const DWORD attributes = GetFileAttributesW(path.c_str());
	           attributes == INVALID_FILE_ATTRIBUTES
	               ? GetLastError() == ERROR_FILE_NOT_FOUND || GetLastError() == ERROR_PATH_NOT_FOUND
	               : (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
		// The reader reports nothing either way; only a file that is not there
		// (a folder in its place is no file either) is one we know the text of.
		read.outcome = StampedRead::Outcome::Absent;
	} else {
		read.outcome = StampedRead::Outcome::Busy;
		stamp.present = true;
	}
	read.stamp = std::move(stamp);
	return read;
}

FileStamp StampWritten(const std::wstring &path, const std::wstring &text, const std::wstring &written)
{
	FileStamp stamp;
	stamp.path = path;
	stamp.present = true;
	Describe(written, stamp);
	// A read of the file gives back this very text.
	stamp.hash = HashOfLines(text);
	return stamp;
}

FollowResult FollowedFile::Follow(StampedRead read, const std::function<void(const StampedRead &)> &unusable,
                                  const std::function<void(const StampedRead &)> &apply, const FileStamp *ours)
{
	if (read.outcome == StampedRead::Outcome::Busy) {
		return FollowResult::Busy;
	}
	if (read.stamp.SameText(seen_) || (ours && read.stamp.SameText(*ours))) {
		return FollowResult::Unchanged;
	}
	seen_ = std::move(read.stamp);
	if (read.outcome == StampedRead::Outcome::Absent) {
		return FollowResult::Unchanged;
	}
	if (read.outcome == StampedRead::Outcome::Unusable) {
		unusable(read);
		return FollowResult::Unchanged;
	}
	apply(read);
	LogFollowedFile(path_);
	return FollowResult::Reloaded;
}

void LogFollowedFile(const std::wstring &path)
{
	Log::OutputMessage(L"The file changed on disk and has been read again: " + path);
}
