/*
 * Loads a settings file into wide text and saves one through a temporary file beside it. Reading
 * goes from an open handle through a bounded read loop to DecodeSettingsText, and the outcome
 * travels in a SettingsFile, whose state and error the reporting functions turn into messages. A
 * save takes two calls in order, WriteTemporary and then PutInPlace, and both must be given the
 * same path, because TemporaryOf derives the name they share from it. ThroughLinks turns a path
 * into the one a link leads to and falls back to its input when that fails.
 */
#include "config/textfile.hpp"

#include <algorithm>
#include <new>

#include "diagnostics/errorreporting.hpp"
#include "diagnostics/handles.hpp"
#include "platform/win32.hpp"

namespace
{

bool DecodeAnsi(std::string_view bytes, std::wstring &text)
{
	// MultiByteToWideChar refuses a length of zero, so without this test an empty input would
	// count as a decoding failure.
	if (bytes.empty()) {
		return true;
	}
	// The first call has no buffer and only measures. MB_ERR_INVALID_CHARS makes it return 0 for
	// bytes the code page does not know, where it would otherwise put in replacement characters.
	const int length =
	    MultiByteToWideChar(CP_ACP, MB_ERR_INVALID_CHARS, bytes.data(), static_cast<int>(bytes.size()), nullptr, 0);
	if (length <= 0) {
		return false;
	}
	text.resize(static_cast<std::size_t>(length));
	return MultiByteToWideChar(CP_ACP, MB_ERR_INVALID_CHARS, bytes.data(), static_cast<int>(bytes.size()), text.data(),
	                           length) == length;
}

SettingsFile Failed(SettingsFile::State state, HRESULT error)
{
	SettingsFile file;
	file.state = state;
	file.error = error;
	return file;
}

} // namespace

SettingsFile ReadSettingsFile(const std::wstring &path)
{
	FileHandle handle(CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
	                              nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL | FILE_FLAG_SEQUENTIAL_SCAN, nullptr));
	// The default SettingsFile is Absent with S_OK, so failed() is false for a file that could not
	// be opened.
	if (!handle) {
		return {};
	}
	LARGE_INTEGER size;
	if (!GetFileSizeEx(handle.get(), &size)) {
		return Failed(SettingsFile::State::Unreadable, HresultFromLastError());
	}
	// Refuses before allocating anything. The size is only a snapshot, so the loop below checks
	// the limit again.
	if (size.QuadPart > static_cast<LONGLONG>(kMaxSettingsFileBytes)) {
		return Failed(SettingsFile::State::TooLarge, HRESULT_FROM_WIN32(ERROR_FILE_TOO_LARGE));
	}

	try {
		// The file may grow while we read it: never past the limit.
		std::string bytes;
		bytes.resize(static_cast<std::size_t>(size.QuadPart));
		std::size_t filled = 0;
		for (;;) {
			// A full buffer must grow before the next read, since a request for zero bytes would
			// return 0 and look like the end of the file. The cap is one byte over the limit:
			// filling that byte proves the file is too large, while a file of exactly the limit
			// still passes. A file of 10000 bytes fills the buffer at once, the buffer grows to
			// 14096, the next read returns 0, and the text is cut back to 10000.
			if (filled == bytes.size()) {
				if (bytes.size() >= kMaxSettingsFileBytes + 1) {
					return Failed(SettingsFile::State::TooLarge, HRESULT_FROM_WIN32(ERROR_FILE_TOO_LARGE));
				}
				bytes.resize(std::min(kMaxSettingsFileBytes + 1, bytes.size() + 4096));
			}
			DWORD read = 0;
			if (!ReadFile(handle.get(), bytes.data() + filled, static_cast<DWORD>(bytes.size() - filled), &read,
			              nullptr)) {
				return Failed(SettingsFile::State::Unreadable, HresultFromLastError());
			}
			if (read == 0) {
				break;
			}
			filled += read;
		}
		bytes.resize(filled);

		SettingsFile file;
		// Failed builds a fresh result, so text decoded before the failure does not reach the
		// caller.
		if (!DecodeSettingsText(bytes, DecodeAnsi, file.text, &file.encoding)) {
			return Failed(SettingsFile::State::NotText, HRESULT_FROM_WIN32(ERROR_INVALID_DATA));
		}
		file.state = SettingsFile::State::Text;
		return file;
	} catch (const std::bad_alloc &) {
		return Failed(SettingsFile::State::Unreadable, E_OUTOFMEMORY);
	}
}

namespace
{
UiText UnusableReport(const SettingsFile &file, const std::wstring &path, const UiText &consequence)
{
	// Any state other than TooLarge and NotText is worded as unreadable, so this is meant for a
	// file whose failed() is true.
	const unsigned what = file.state == SettingsFile::State::TooLarge  ? IDS_FILE_TOO_LARGE
	                      : file.state == SettingsFile::State::NotText ? IDS_FILE_NOT_TEXT
	                                                                   : IDS_FILE_UNREADABLE;
	UiText message = ReportText(what, {path});
	message.shown += L"\n" + consequence.shown;
	message.logged += L"\n" + consequence.logged;
	return message;
}
} // namespace

void ReportUnusableSettingsFile(const SettingsFile &file, const std::wstring &path, const UiText &consequence,
                                HeldBoxes &boxes)
{
	HeldErrorHandle(boxes, file.error, UnusableReport(file, path, consequence));
}

void ReportUnusableSettingsFile(const SettingsFile &file, const std::wstring &path, const UiText &consequence,
                                HeldBoxes &boxes, std::wstring box)
{
	// The log keeps the whole report with its code; the box says it plainly.
	ErrorHandle(file.error, ErrorLevel::Log, UnusableReport(file, path, consequence));
	boxes.Warn(std::move(box));
}

std::wstring UnusableReason(const SettingsFile &file)
{
	if (file.state == SettingsFile::State::TooLarge) {
		return ShownText(IDS_REASON_TOO_LARGE);
	}
	if (file.state == SettingsFile::State::NotText) {
		return ShownText(IDS_REASON_NOT_TEXT);
	}
	// Only the unreadable case needs the system's words, as the two above have fixed reasons.
	// U+3002 is the full stop of Chinese and Japanese messages. If nothing is left after the
	// trimming, the code's own description stands in.
	std::wstring reason = SystemMessage(file.error);
	// The system's sentence ends in a full stop; inside ours it must not.
	while (!reason.empty() && (reason.back() == L'.' || reason.back() == L'\u3002')) {
		reason.pop_back();
	}
	return reason.empty() ? DescribeHresult(file.error) : reason;
}

HRESULT WriteAll(HANDLE file, std::string_view bytes)
{
	DWORD written = 0;
	if (!WriteFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr)) {
		return HresultFromLastError();
	}
	return written == bytes.size() ? S_OK : HRESULT_FROM_WIN32(ERROR_WRITE_FAULT);
}

std::wstring ThroughLinks(const std::wstring &path)
{
	// No access asked: only the name is wanted, and any sharing allows it.
	FileHandle file(CreateFileW(path.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
	                            OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
	if (!file) {
		return path;
	}
	// When the buffer is too small the call returns the size it needs, terminator included; when
	// it fits, the length without it. A path of 300 characters first returns 301, and the second
	// round returns 300, which is below 301 and ends the loop.
	std::wstring final(MAX_PATH, L'\0');
	for (;;) {
		const DWORD length = GetFinalPathNameByHandleW(file.get(), final.data(), DWORD(final.size()),
		                                               FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
		if (length == 0) {
			return path;
		}
		if (length < final.size()) {
			final.resize(length);
			break;
		}
		final.resize(length);
	}
	// "\\?\C:\..." or "\\?\UNC\server\share\...": back to the form the
	// settings paths have.
	if (final.starts_with(L"\\\\?\\UNC\\")) {
		// Tested before the shorter prefix, which would match here too. Index 7 is the backslash
		// after "UNC", so "\\?\UNC\server\share" becomes "\\server\share".
		final = L"\\" + final.substr(7);
	} else if (final.starts_with(L"\\\\?\\")) {
		final = final.substr(4);
	}
	// Compared without case, so a path that differs from the resolved one only in case comes back
	// exactly as the caller wrote it.
	const bool same =
	    CompareStringOrdinal(final.c_str(), int(final.size()), path.c_str(), int(path.size()), TRUE) == CSTR_EQUAL;
	return same ? path : final;
}

std::wstring TemporaryOf(const std::wstring &path)
{
	return path + L".tmp";
}

HRESULT WriteTemporary(const std::wstring &path, std::string_view bytes)
{
	const std::wstring temporary = TemporaryOf(path);
	HRESULT failure;
	{
		// The inner block closes the handle before the deletion below: with a share mode of 0, the
		// file cannot be deleted while it is open. CREATE_ALWAYS overwrites a temporary file left
		// by an earlier save.
		FileHandle file(
		    CreateFileW(temporary.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
		if (!file) {
			failure = HresultFromLastError();
			ErrorHandle(failure, ErrorLevel::Log, L"Failed to create a temporary configuration file.");
			return failure;
		}
		// Write, flush and close run in this order, and the first failure skips the rest and leads
		// to the deletion. S_OK is returned only after the close, so this handle cannot block the
		// rename in PutInPlace.
		if (failure = WriteAll(file.get(), bytes); FAILED(failure)) {
			ErrorHandle(failure, ErrorLevel::Log, L"Failed to write the configuration file.");
		} else if (!FlushFileBuffers(file.get())) {
			failure = HresultFromLastError();
			ErrorHandle(failure, ErrorLevel::Log, L"Failed to flush the configuration file.");
		} else if (!file.close()) {
			failure = HresultFromLastError();
			ErrorHandle(failure, ErrorLevel::Log, L"Failed to replace the configuration file.");
		} else {
			return S_OK;
		}
	}
	if (!DeleteFileW(temporary.c_str())) {
		LastErrorHandle(ErrorLevel::Log, L"Failed to delete the temporary configuration file.");
	}
	return failure;
}

Placed PutInPlace(const std::wstring &path, HRESULT *why)
{
	const std::wstring temporary = TemporaryOf(path);
	// 50 ms, doubling up to 800 ms: about three seconds in all, far longer
	// than a scanner holds a small file, short enough for an exit.
	constexpr DWORD kFirstWait = 50, kLongestWait = 800, kAllWaits = 3000;
	DWORD waited = 0;
	// The waits are 50, 100, 200, 400, 800, 800 and 800 ms. After six of them 2350 ms have passed,
	// still under 3000, so a seventh follows; the eighth attempt is the last, after 3150 ms.
	for (DWORD wait = kFirstWait;; wait = std::min(wait * 2, kLongestWait)) {
		if (MoveFileExW(temporary.c_str(), path.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
			return Placed::Done;
		}
		// Read at once, before another call can replace the last error.
		const DWORD error = GetLastError();
		// Written after each refused attempt, so it may hold an earlier error even when a later
		// attempt succeeds. Read it only when the result is not Done.
		if (why) {
			*why = HRESULT_FROM_WIN32(error);
		}
		const bool held =
		    error == ERROR_SHARING_VIOLATION || error == ERROR_ACCESS_DENIED || error == ERROR_LOCK_VIOLATION;
		if (!held) {
			ErrorHandle(HRESULT_FROM_WIN32(error), ErrorLevel::Log, L"Failed to replace the configuration file.");
			break;
		}
		if (waited >= kAllWaits) {
			ErrorHandle(HRESULT_FROM_WIN32(error), ErrorLevel::Log,
			            L"The configuration file stayed in use by another program and could not be replaced.");
			return Placed::Held;
		}
		// The exit's save runs on the main thread, which carries the hooks.
		win32::SleepPumping(wait);
		waited += wait;
	}
	// Reached only for errors that waiting would not cure. The Held return above skips this, which
	// keeps the complete new file on disk.
	if (!DeleteFileW(temporary.c_str())) {
		LastErrorHandle(ErrorLevel::Log, L"Failed to delete the temporary configuration file.");
	}
	return Placed::Failed;
}
