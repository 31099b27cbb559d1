#pragma once
// The text layer shared by config.cfg and the blacklist: bytes as an editor
// wrote them to lines, and a bounded way to report bad lines. Builds without
// windows.h, so the parsers can be fuzzed natively.
#include <cstddef>
#include <functional>
#include <string>
#include <string_view>

// The largest settings file we read. The files we write are about 2.5 KB and a
// long hand-written blacklist is a few dozen KB; 4 MiB is far beyond any real
// file while keeping a start's memory (bytes plus UTF-16 text, about 12 MiB at
// worst) and time (well under a second) small.
inline constexpr std::size_t kMaxSettingsFileBytes = 4 * 1024 * 1024;

enum class TextEncoding { Utf8, Utf8Bom, Utf16Le, Utf16Be, Ansi };

// Decodes bytes in the system's ANSI code page; false when they are not valid
// in it.
using AnsiDecoder = bool (*)(std::string_view bytes, std::wstring &text);

// Decodes a whole settings file into UTF-16 text (one unit per wchar_t):
// a UTF-8 or UTF-16 LE/BE byte-order mark says how, else valid UTF-8 is
// UTF-8 and anything else goes through `ansi`. False when the bytes are not
// text: invalid for the encoding they claim, an odd UTF-16 length, or a
// control character other than tab, line breaks, form feed and the DOS end
// of file (0x1A), which is how binary content shows.
bool DecodeSettingsText(std::string_view bytes, AnsiDecoder ansi, std::wstring &text, TextEncoding *encoding = nullptr);

// Calls `line(std::wstring_view)` for each line of `text`. A line ends at
// CR LF, LF or a CR alone, mixed in one file as editors and sync tools leave
// them (classic Mac editors end lines with CR only); a last line without a
// line end is kept. Linear in the length of the text.
template <typename F> void ForEachLine(std::wstring_view text, F &&line)
{
	std::size_t start = 0;
	while (start < text.size()) {
		std::size_t end = text.find_first_of(L"\r\n", start);
		if (end == std::wstring_view::npos) {
			line(text.substr(start));
			return;
		}
		line(text.substr(start, end - start));
		start = end + (text[end] == L'\r' && end + 1 < text.size() && text[end + 1] == L'\n' ? 2 : 1);
	}
}

// Lowercases with towlower (in effect A-Z only, as in the C locale).
std::wstring ToLower(std::wstring text);

// Removes leading and trailing spaces (U+0020 only; a tab stays).
std::wstring Trim(std::wstring_view text);

// The bad-line reports of one file read: the first kMaxReports go to `log`,
// each cut to kMaxReportLength units; the rest are counted and told in one
// line by Finish. A 50 MB file of bad lines then costs a few lines of log,
// not gigabytes.
class LineReports
{
public:
	static constexpr std::size_t kMaxReports = 100;
	static constexpr std::size_t kMaxReportLength = 300;

	// `file` names the file in the summary, e.g. L"configuration file".
	LineReports(std::function<void(const std::wstring &)> log, std::wstring file);
	void Report(std::wstring message);
	// Logs how many reports were held back, if any.
	void Finish();

private:
	std::function<void(const std::wstring &)> log_;
	std::wstring file_;
	std::size_t count_ = 0;
};
