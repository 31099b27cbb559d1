/*
 * Turns the raw bytes of a settings file into checked UTF-16 text and limits how many bad lines
 * reach the log. DecodeSettingsText picks an encoding, runs the matching decoder and passes the
 * result through LooksLikeText before accepting it. LineReports counts across calls, so Finish
 * belongs after the last Report of a read.
 */
#include "config/settingstext.hpp"

#include <cstdint>
#include <cwctype>

namespace
{

void PushCodePoint(std::wstring &text, char32_t point)
{
	if (point < 0x10000) {
		text.push_back(static_cast<wchar_t>(point));
	} else {
		// Splits into a surrogate pair: U+1F600 leaves 0xF600, whose upper bits 0x3D give 0xD83D
		// and lower bits 0x200 give 0xDE00.
		point -= 0x10000;
		text.push_back(static_cast<wchar_t>(0xD800 + (point >> 10)));
		text.push_back(static_cast<wchar_t>(0xDC00 + (point & 0x3FF)));
	}
}

// Strict UTF-8: no overlong forms, no surrogates, nothing past U+10FFFF.
bool DecodeUtf8(std::string_view bytes, std::wstring &text)
{
	text.clear();
	text.reserve(bytes.size());
	const auto *p = reinterpret_cast<const unsigned char *>(bytes.data());
	const auto *end = p + bytes.size();
	while (p < end) {
		const unsigned char lead = *p++;
		if (lead < 0x80) {
			text.push_back(static_cast<wchar_t>(lead));
			continue;
		}
		int trail;
		// The smallest value this length may encode. The bytes C0 80 decode to 0, below 0x80, and
		// are refused as overlong.
		char32_t point, least;
		if ((lead & 0xE0) == 0xC0) {
			trail = 1, point = lead & 0x1F, least = 0x80;
		} else if ((lead & 0xF0) == 0xE0) {
			trail = 2, point = lead & 0x0F, least = 0x800;
		} else if ((lead & 0xF8) == 0xF0) {
			trail = 3, point = lead & 0x07, least = 0x10000;
		} else {
			return false;
		}
		// Checked before the loop so that a sequence cut off at the end is never read past the
		// buffer.
		if (end - p < trail) {
			return false;
		}
		for (int i = 0; i < trail; ++i) {
			const unsigned char next = *p++;
			if ((next & 0xC0) != 0x80) {
				return false;
			}
			point = (point << 6) | (next & 0x3F);
		}
		if (point < least || point > 0x10FFFF || (point >= 0xD800 && point <= 0xDFFF)) {
			return false;
		}
		PushCodePoint(text, point);
	}
	return true;
}

// Lone surrogates are kept as they are: Windows itself allows them in names.
bool DecodeUtf16(std::string_view bytes, bool big_endian, std::wstring &text)
{
	if (bytes.size() % 2 != 0) {
		return false;
	}
	text.clear();
	text.reserve(bytes.size() / 2);
	const auto *p = reinterpret_cast<const unsigned char *>(bytes.data());
	for (std::size_t i = 0; i < bytes.size(); i += 2) {
		const unsigned unit = big_endian ? (p[i] << 8) | p[i + 1] : p[i] | (p[i + 1] << 8);
		text.push_back(static_cast<wchar_t>(unit));
	}
	return true;
}

bool LooksLikeText(std::wstring_view text)
{
	for (const wchar_t c : text) {
		// NUL is refused too, so UTF-16 without a mark, such as 41 00, passes as UTF-8 but fails
		// here.
		if (c < 0x20 && c != L'\t' && c != L'\n' && c != L'\v' && c != L'\f' && c != L'\r' && c != 0x1A) {
			return false;
		}
	}
	return true;
}

} // namespace

bool DecodeSettingsText(std::string_view bytes, AnsiDecoder ansi, std::wstring &text, TextEncoding *encoding)
{
	TextEncoding found;
	bool ok;
	// A mark settles the encoding: if the bytes after it are invalid, the file is refused and no
	// other decoder is tried.
	if (bytes.starts_with("\xEF\xBB\xBF")) {
		found = TextEncoding::Utf8Bom;
		ok = DecodeUtf8(bytes.substr(3), text);
	} else if (bytes.starts_with("\xFF\xFE")) {
		found = TextEncoding::Utf16Le;
		ok = DecodeUtf16(bytes.substr(2), false, text);
	} else if (bytes.starts_with("\xFE\xFF")) {
		found = TextEncoding::Utf16Be;
		ok = DecodeUtf16(bytes.substr(2), true, text);
	} else if (DecodeUtf8(bytes, text)) {
		found = TextEncoding::Utf8;
		ok = true;
	} else {
		found = TextEncoding::Ansi;
		// The failed UTF-8 attempt may have left the characters before its first bad byte in the
		// text.
		text.clear();
		ok = ansi && ansi(bytes, text);
	}
	// On failure the caller gets empty text, and its encoding variable is not written.
	if (!ok || !LooksLikeText(text)) {
		text.clear();
		return false;
	}
	if (encoding) {
		*encoding = found;
	}
	return true;
}

std::wstring ToLower(std::wstring text)
{
	for (auto &c : text) {
		c = static_cast<wchar_t>(std::towlower(c));
	}
	return text;
}

std::wstring Trim(std::wstring_view text)
{
	const auto first = text.find_first_not_of(L' ');
	if (first == std::wstring_view::npos) {
		return {};
	}
	// For two spaces, "a b" and one space, first is 2 and the last non-space is 4, so 3 units are
	// kept.
	return std::wstring(text.substr(first, text.find_last_not_of(L' ') - first + 1));
}

LineReports::LineReports(std::function<void(const std::wstring &)> log, std::wstring file)
    : log_(std::move(log)), file_(std::move(file))
{
}

void LineReports::Report(std::wstring message)
{
	// The count rises even for messages that are dropped, because Finish works out its total from
	// it.
	if (count_++ >= kMaxReports) {
		return;
	}
	if (message.size() > kMaxReportLength) {
		// Normally 300 units stay; if the 300th is a high surrogate, 299 do. The dots come on top
		// of the limit.
		std::size_t cut = kMaxReportLength;
		// Never leave half of a surrogate pair at the end.
		if (message[cut - 1] >= 0xD800 && message[cut - 1] <= 0xDBFF) {
			--cut;
		}
		message.resize(cut);
		message += L"...";
	}
	log_(message);
}

void LineReports::Finish()
{
	// After 130 reports, 100 were logged and this line tells of 30.
	if (count_ > kMaxReports) {
		log_(std::to_wstring(count_ - kMaxReports) + L" more bad lines in the " + file_ + L" were not logged.");
	}
	// Starting from zero again lets the same object serve another read.
	count_ = 0;
}
