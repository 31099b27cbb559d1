#include "config/configtext.hpp"

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cwchar>
#include <stdexcept>
#include <string_view>

namespace
{

// A whole number as wcstol reads it: leading white space and a sign, then
// digits up to the first other character. No digit at all, or a number that
// does not fit 32 bits (Windows' long), is no number.
bool ParseLong(const std::wstring &text, int base, long &number)
{
	const wchar_t *begin = text.c_str();
	wchar_t *end = nullptr;
	errno = 0;
	const long long value = std::wcstoll(begin, &end, base);
	if (end == begin || errno == ERANGE || value < INT32_MIN || value > INT32_MAX) {
		return false;
	}
	number = value;
	return true;
}

// The words of a kind of setting, each with its value. A value's first
// word is the one a save writes; the words after it are aliases the reader
// also accepts. One table serves both, so a value cannot be readable but
// not writable.
template <typename T> struct WordRow {
	std::wstring_view word;
	T value;
};

const WordRow<swca::ACCENT> kAccentWords[] = {
    {L"opaque", swca::ACCENT::Opaque},     {L"clear", swca::ACCENT::Clear}, {L"transparent", swca::ACCENT::Clear},
    {L"translucent", swca::ACCENT::Clear}, {L"blur", swca::ACCENT::Blur},   {L"fluent", swca::ACCENT::Fluent},
    {L"normal", swca::ACCENT::Normal},
};

const WordRow<Config::PEEK> kPeekWords[] = {
    {L"hide", Config::PEEK::Hide},
    {L"dynamic", Config::PEEK::Dynamic},
    {L"show", Config::PEEK::Show},
};

const WordRow<bool> kBoolWords[] = {
    {L"enable", true},
    {L"true", true},
    {L"disable", false},
    {L"false", false},
};

template <typename T, std::size_t N> bool ReadWord(const WordRow<T> (&words)[N], std::wstring_view text, T &value)
{
	for (const auto &row : words) {
		if (row.word == text) {
			value = row.value;
			return true;
		}
	}
	return false;
}

// Throws std::invalid_argument for a value the table has no word for.
template <typename T, std::size_t N>
std::wstring_view WriteWord(const WordRow<T> (&words)[N], T value, const char *what)
{
	for (const auto &row : words) {
		if (row.value == value) {
			return row.word;
		}
	}
	throw std::invalid_argument(what);
}

// Reads the current value, lets the grammar change it, and stores it only
// when the text was good. The field is written once, as one unit, so the
// worker never sees a half-parsed value.
template <typename T> bool Apply(T &field, bool (*parse)(const std::wstring &, T &), const std::wstring &value)
{
	T parsed = Config::Load(field);
	if (!parse(value, parsed)) {
		return false;
	}
	Config::Store(field, parsed);
	return true;
}

struct KeyRow {
	std::wstring_view key;
	bool (*apply)(const std::wstring &value);
	// Logged before the value when it is bad; null for the unknown-value text.
	const wchar_t *bad_value;
};

#define MISTPANE_APPLY(field, parser) [](const std::wstring &v) { return Apply(field, parser, v); }

// One group of keys per appearance; "tint" is the same as "color".
#define MISTPANE_APPEARANCE_ROWS(prefix, appearance, what)                                                             \
	{prefix L"accent", MISTPANE_APPLY(appearance.ACCENT, ParseAccent), nullptr},                                       \
	    {prefix L"color", MISTPANE_APPLY(appearance.COLOR, ParseColor),                                                \
	     L"Could not parse " what L"color found in configuration file: "},                                             \
	    {prefix L"tint", MISTPANE_APPLY(appearance.COLOR, ParseColor),                                                 \
	     L"Could not parse " what L"color found in configuration file: "},                                             \
	{                                                                                                                  \
		prefix L"opacity", MISTPANE_APPLY(appearance.COLOR, ParseOpacity),                                             \
		    L"Could not parse " what L"opacity found in configuration file: "                                          \
	}

const KeyRow kKeys[] = {
    MISTPANE_APPEARANCE_ROWS(L"", Config::REGULAR_APPEARANCE, L""),
    {L"dynamic-ws", MISTPANE_APPLY(Config::DYNAMIC_WS, ParseBool), nullptr},
    MISTPANE_APPEARANCE_ROWS(L"dynamic-ws-", Config::MAXIMISED_APPEARANCE, L"dynamic windows "),
    {L"dynamic-ws-regular-on-peek", MISTPANE_APPLY(Config::DYNAMIC_REGULAR_ON_PEEK, ParseBool), nullptr},
    {L"dynamic-start", MISTPANE_APPLY(Config::DYNAMIC_START, ParseBool), nullptr},
    MISTPANE_APPEARANCE_ROWS(L"dynamic-start-", Config::START_APPEARANCE, L"dynamic start "),
    {L"dynamic-cortana", MISTPANE_APPLY(Config::DYNAMIC_CORTANA, ParseBool), nullptr},
    MISTPANE_APPEARANCE_ROWS(L"dynamic-cortana-", Config::CORTANA_APPEARANCE, L"dynamic Cortana "),
    {L"dynamic-timeline", MISTPANE_APPLY(Config::DYNAMIC_TIMELINE, ParseBool), nullptr},
    MISTPANE_APPEARANCE_ROWS(L"dynamic-timeline-", Config::TIMELINE_APPEARANCE, L"dynamic timeline "),
    {L"peek", MISTPANE_APPLY(Config::PEEK_MODE, ParsePeek), nullptr},
    {L"peek-only-main", MISTPANE_APPLY(Config::PEEK_ONLY_MAIN, ParseBool), nullptr},
    {L"sleep-time", MISTPANE_APPLY(Config::SLEEP_TIME, ParseSleepTime),
     L"Could not parse sleep time found in configuration file: "},
    {L"no-tray", MISTPANE_APPLY(Config::NO_TRAY, ParseBool), nullptr},
    {L"verbose", MISTPANE_APPLY(Config::VERBOSE, ParseBool), nullptr},
};

#undef MISTPANE_APPEARANCE_ROWS
#undef MISTPANE_APPLY

std::wstring BoolToString(bool flag)
{
	return std::wstring(WriteWord(kBoolWords, flag, "a flag is always true or false"));
}

} // namespace

std::wstring ConfigFileText()
{
	using namespace Config;
	const auto regular = Load(REGULAR_APPEARANCE.ACCENT);
	std::wstring accent = AccentToString(regular);
	if (accent.length() < 6) {
		accent.append(6 - accent.length(), L' ');
	}

	const auto color = [](TASKBAR_APPEARANCE &appearance) {
		return ColorToString(Load(appearance.COLOR)) + L" ; A color in hexadecimal notation.\r\n";
	};
	const auto opacity = [](TASKBAR_APPEARANCE &appearance) {
		return OpacityToString(Load(appearance.COLOR)) + L"  ; A value in the range 0 to 255.\r\n";
	};
	const auto word = [](swca::ACCENT &field) { return AccentToString(Load(field)) + L"\r\n"; };
	const auto flag = [](bool &field) { return BoolToString(Load(field)) + L"\r\n"; };

	std::wstring text;
	text += L"accent=" + accent + L"; accent values are: clear (default), fluent (only on build " +
	        std::to_wstring(kFluentBuild) + L" and up), opaque, normal, or blur.\r\n";
	text += L"color=" + color(REGULAR_APPEARANCE);
	text += L"opacity=" + opacity(REGULAR_APPEARANCE);
	text += L"\r\n";
	text += L"; Dynamic Modes\r\n";
	text += L"; they all have their own accent, color and opacity configs.\r\n";
	text += L"\r\n";
	text += L"; Dynamic Windows. State to use when a window is maximised.\r\n";
	text += L"dynamic-ws=" + flag(DYNAMIC_WS);
	text += L"dynamic-ws-accent=" + word(MAXIMISED_APPEARANCE.ACCENT);
	text += L"dynamic-ws-color=" + color(MAXIMISED_APPEARANCE);
	text += L"dynamic-ws-opacity=" + opacity(MAXIMISED_APPEARANCE);
	text += L"dynamic-ws-regular-on-peek=" + BoolToString(Load(DYNAMIC_REGULAR_ON_PEEK)) +
	        L" ; when using aero peek, behave as if no window was maximised.\r\n";
	text += L"\r\n";
	text += L"; Dynamic Start. State to use when the start menu is opened.\r\n";
	text += L"dynamic-start=" + flag(DYNAMIC_START);
	text += L"dynamic-start-accent=" + word(START_APPEARANCE.ACCENT);
	text += L"dynamic-start-color=" + color(START_APPEARANCE);
	text += L"dynamic-start-opacity=" + opacity(START_APPEARANCE);
	text += L"\r\n";
	text += L"; Dynamic Cortana. State to use when Cortana or the search menu is opened.\r\n";
	text += L"dynamic-cortana=" + flag(DYNAMIC_CORTANA);
	text += L"dynamic-cortana-accent=" + word(CORTANA_APPEARANCE.ACCENT);
	text += L"dynamic-cortana-color=" + color(CORTANA_APPEARANCE);
	text += L"dynamic-cortana-opacity=" + opacity(CORTANA_APPEARANCE);
	text += L"\r\n";
	text += L"; Dynamic Timeline. State to use when the timeline (or task view on older builds) is opened.\r\n";
	text += L"dynamic-timeline=" + flag(DYNAMIC_TIMELINE);
	text += L"dynamic-timeline-accent=" + word(TIMELINE_APPEARANCE.ACCENT);
	text += L"dynamic-timeline-color=" + color(TIMELINE_APPEARANCE);
	text += L"dynamic-timeline-opacity=" + opacity(TIMELINE_APPEARANCE);
	text += L"\r\n";
	text += L"; Controls how the Aero Peek button behaves (dynamic, show or hide)\r\n";
	text += L"peek=" + PeekToString(Load(PEEK_MODE)) + L"\r\n";
	text += L"peek-only-main=" + BoolToString(Load(PEEK_ONLY_MAIN)) +
	        L" ; Decides wether only the main monitor is considered when dynamic peek is enabled.\r\n";
	text += L"\r\n";
	text += L"; Advanced settings\r\n";
	text += L"; sleep time in milliseconds, a shorter time reduces flicker when opening start, but results in higher "
	        L"CPU usage.\r\n";
	text += L"sleep-time=" + std::to_wstring(Load(SLEEP_TIME)) + L"\r\n";
	text += L"; hide icon in system tray. Changes to this requires a restart of the application.\r\n";
	text += L"no-tray=" + flag(NO_TRAY);
	text += L"; more informative logging. Can make huge log files.\r\n";
	text += L"verbose=" + flag(VERBOSE);
	return text;
}

bool ParseAccent(const std::wstring &text, swca::ACCENT &accent)
{
	swca::ACCENT word;
	if (!ReadWord(kAccentWords, text, word) || (word == swca::ACCENT::Fluent && !FluentAccentAvailable())) {
		return false;
	}
	accent = word;
	return true;
}

bool ParseBool(const std::wstring &text, bool &flag)
{
	return ReadWord(kBoolWords, text, flag);
}

bool ParsePeek(const std::wstring &text, Config::PEEK &mode)
{
	return ReadWord(kPeekWords, text, mode);
}

bool ParseColor(const std::wstring &text, COLOR &color)
{
	std::wstring digits = Trim(text);
	if (digits.starts_with(L'#')) {
		digits.erase(0, 1);
	}
	if (digits.starts_with(L"0x")) {
		digits.erase(0, 2);
	}
	// Eight digits are AARRGGBB: the opacity has a key of its own.
	if (digits.length() > 6) {
		digits.erase(0, 2);
	}
	long number;
	if (!ParseLong(digits, 16, number)) {
		return false;
	}
	color = (color & 0xFF000000) | (static_cast<COLOR>(number) & 0x00FFFFFF);
	return true;
}

bool ParseOpacity(const std::wstring &text, COLOR &color)
{
	long number;
	if (!ParseLong(text, 10, number)) {
		return false;
	}
	// No range check: only the low byte counts, so 256 is 0 and -1 is 255.
	color = (color & 0x00FFFFFF) | ((static_cast<COLOR>(number) & 0xFF) << 24);
	return true;
}

bool ParseSleepTime(const std::wstring &text, uint8_t &sleep_time)
{
	long number;
	if (!ParseLong(text, 10, number)) {
		return false;
	}
	// Unlike an opacity, a time that does not fit is no time: 256 would
	// wrap to 0 and keep the worker from ever sleeping.
	if (number < 0 || number > 0xFF) {
		return false;
	}
	sleep_time = static_cast<uint8_t>(number);
	return true;
}

std::wstring AccentToString(swca::ACCENT accent)
{
	return std::wstring(WriteWord(kAccentWords, accent, "accent was not one of the known values"));
}

std::wstring PeekToString(Config::PEEK mode)
{
	return std::wstring(WriteWord(kPeekWords, mode, "peek mode was not one of the known values"));
}

std::wstring ColorToString(COLOR color)
{
	wchar_t text[7];
	swprintf(text, 7, L"%06x", static_cast<unsigned int>(color & 0x00FFFFFF));
	return text;
}

std::wstring OpacityToString(COLOR color)
{
	std::wstring text = std::to_wstring(color >> 24);
	text.append(3 - text.length(), L' ');
	return text;
}

std::wstring ApplyKeyValue(const std::wstring &key, const std::wstring &value)
{
	for (const auto &row : kKeys) {
		if (row.key != key) {
			continue;
		}
		if (row.apply(value)) {
			return {};
		}
		if (row.bad_value) {
			return row.bad_value + value;
		}
		return L"Unknown value found in configuration file: " + value + L" (for key: " + key + L")";
	}
	return L"Unknown key found in configuration file: " + key;
}

void ApplyConfigText(std::wstring_view text, LineReports &reports)
{
	ForEachLine(text, [&](std::wstring_view whole) {
		if (whole.empty()) {
			return;
		}
		std::wstring_view line = whole;
		if (const auto comment = line.find(L';'); comment == 0) {
			return;
		} else if (comment != std::wstring_view::npos) {
			line = line.substr(0, comment);
		}
		const auto equals = line.find(L'=');
		if (equals == std::wstring_view::npos) {
			reports.Report(L"Invalid line in configuration file: " + std::wstring(line));
			return;
		}
		const std::wstring lower = ToLower(std::wstring(line));
		const std::wstring_view view = lower;
		if (std::wstring report = ApplyKeyValue(Trim(view.substr(0, equals)), Trim(view.substr(equals + 1)));
		    !report.empty()) {
			reports.Report(std::move(report));
		}
	});
	reports.Finish();
}
