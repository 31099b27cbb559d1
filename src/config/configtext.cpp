#include "config/configtext.hpp"

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cwchar>
#include <functional>
#include <stdexcept>
#include <string_view>
#include <utility>
#include <vector>

#include "config/fluentaccent.hpp"
#include "config/looks.hpp"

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

std::wstring BoolToString(bool flag)
{
	return std::wstring(WriteWord(kBoolWords, flag, "a flag is always true or false"));
}

// One key of config.cfg: it reads its value into its field of a settings
// record and writes the field back as a save puts it. The rows stand in the
// order of the saved file.
struct KeyRow {
	std::wstring key;
	// Applies a good value and returns true; leaves the field alone for a
	// bad one.
	std::function<bool(Settings &settings, const std::wstring &value)> read;
	// What a save writes after "key=", up to the end of the line; null for a
	// key only read ("tint" is another name for "color").
	std::function<std::wstring(const Settings &settings)> write;
	// Logged before a bad value; empty for the unknown-value report.
	std::wstring bad_value;
	// Lines a save writes before this key's line.
	std::wstring before = {};
};

// `field` is a generic lambda that gives the field of a record, const or not.
// The grammar changes a copy of the value, which is stored only when the text
// was good.
template <typename T, typename Field>
std::function<bool(Settings &, const std::wstring &)> Reads(Field field, bool (*parse)(const std::wstring &, T &))
{
	return [field, parse](Settings &settings, const std::wstring &value) {
		T parsed = field(settings);
		if (!parse(value, parsed)) {
			return false;
		}
		field(settings) = parsed;
		return true;
	};
}

template <typename Field>
std::function<std::wstring(const Settings &)> WritesFlag(Field field, std::wstring comment = L"")
{
	return [field, comment](const Settings &settings) { return BoolToString(field(settings)) + comment; };
}

// A look's switch (not for the regular look) and its appearance; `before`
// goes before its comment line.
void AddLook(std::vector<KeyRow> &keys, const LookRow &look, const std::wstring &before)
{
	const Look which = look.look;
	const auto enabled = [which](auto &settings) -> auto &
	{
		return settings.look(which).ENABLED;
	};
	const auto accent = [which](auto &settings) -> auto &
	{
		return settings.look(which).APPEARANCE.ACCENT;
	};
	const auto color = [which](auto &settings) -> auto &
	{
		return settings.look(which).APPEARANCE.COLOR;
	};
	const std::wstring prefix = look.prefix.empty() ? L"" : std::wstring(look.prefix) + L"-";
	const std::wstring what(look.what);
	if (!look.prefix.empty()) {
		keys.push_back({std::wstring(look.prefix), Reads(enabled, ParseBool), WritesFlag(enabled), L"",
		                before + L"\r\n" + std::wstring(look.comment) + L"\r\n"});
	}

	std::function<std::wstring(const Settings &)> writes_accent = [accent](const Settings &settings) {
		return AccentToString(accent(settings));
	};
	if (which == Look::Regular) {
		// The first line of the file lists the accent words, its value padded.
		writes_accent = [accent](const Settings &settings) {
			std::wstring word = AccentToString(accent(settings));
			if (word.length() < 6) {
				word.append(6 - word.length(), L' ');
			}
			return word + L"; accent values are: clear (default), fluent (only on build " +
			       std::to_wstring(kFluentBuild) + L" and up), opaque, normal, or blur.";
		};
	}
	const auto writes_color = [color](const Settings &settings) {
		return ColorToString(color(settings)) + L" ; A color in hexadecimal notation.";
	};
	const std::wstring bad_color = L"Could not parse " + what + L"color found in configuration file: ";
	keys.push_back({prefix + L"accent", Reads(accent, ParseAccent), writes_accent, L""});
	keys.push_back({prefix + L"color", Reads(color, ParseColor), writes_color, bad_color});
	keys.push_back({prefix + L"tint", Reads(color, ParseColor), nullptr, bad_color});
	keys.push_back({prefix + L"opacity", Reads(color, ParseOpacity),
	                [color](const Settings &settings) {
		                return OpacityToString(color(settings)) + L"  ; A value in the range 0 to 255.";
	                },
	                L"Could not parse " + what + L"opacity found in configuration file: "});
}

// One field of the record, for reading into and for writing out.
template <auto member> constexpr auto Field = [](auto &settings) -> auto &
{
	return settings.*member;
};

std::vector<KeyRow> MakeKeys()
{
	const auto regular_on_peek = Field<&Settings::DYNAMIC_REGULAR_ON_PEEK>;
	const auto peek_mode = Field<&Settings::PEEK_MODE>;
	const auto peek_only_main = Field<&Settings::PEEK_ONLY_MAIN>;
	const auto sleep_time = Field<&Settings::SLEEP_TIME>;
	const auto no_tray = Field<&Settings::NO_TRAY>;
	const auto verbose = Field<&Settings::VERBOSE>;
	std::vector<KeyRow> keys;
	// The regular look opens the file; the dynamic ones follow under a
	// heading of their own.
	std::wstring heading = L"\r\n; Dynamic Modes\r\n; they all have their own accent, color and opacity configs.\r\n";
	for (const LookRow &look : kLookRows) {
		AddLook(keys, look, look.prefix.empty() ? L"" : std::exchange(heading, L""));
		// Going back to the regular look while peeking belongs to the
		// maximised-window look.
		if (look.look == Look::Maximised) {
			keys.push_back(
			    {L"dynamic-ws-regular-on-peek", Reads(regular_on_peek, ParseBool),
			     WritesFlag(regular_on_peek, L" ; when using aero peek, behave as if no window was maximised."), L""});
		}
	}
	keys.push_back({L"peek", Reads(peek_mode, ParsePeek),
	                [peek_mode](const Settings &settings) { return PeekToString(peek_mode(settings)); }, L"",
	                L"\r\n; Controls how the Aero Peek button behaves (dynamic, show or hide)\r\n"});
	keys.push_back({L"peek-only-main", Reads(peek_only_main, ParseBool),
	                WritesFlag(peek_only_main,
	                           L" ; Decides wether only the main monitor is considered when dynamic peek is enabled."),
	                L""});
	keys.push_back({L"sleep-time", Reads(sleep_time, ParseSleepTime),
	                [sleep_time](const Settings &settings) { return std::to_wstring(sleep_time(settings)); },
	                L"Could not parse sleep time found in configuration file: ",
	                L"\r\n; Advanced settings\r\n"
	                L"; sleep time in milliseconds, a shorter time reduces flicker when opening start, but results in "
	                L"higher CPU usage.\r\n"});
	keys.push_back({L"no-tray", Reads(no_tray, ParseBool), WritesFlag(no_tray), L"",
	                L"; hide icon in system tray. Changes to this requires a restart of the application.\r\n"});
	keys.push_back({L"verbose", Reads(verbose, ParseBool), WritesFlag(verbose), L"",
	                L"; more informative logging. Can make huge log files.\r\n"});
	return keys;
}

// Made once, on first use; only read afterwards, by any thread.
const std::vector<KeyRow> &Keys()
{
	static const std::vector<KeyRow> keys = MakeKeys();
	return keys;
}

} // namespace

std::wstring ConfigFileText(const Settings &settings)
{
	std::wstring text;
	for (const KeyRow &row : Keys()) {
		if (row.write) {
			text += row.before + row.key + L"=" + row.write(settings) + L"\r\n";
		}
	}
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

std::wstring ApplyKeyValue(Settings &settings, const std::wstring &key, const std::wstring &value)
{
	for (const auto &row : Keys()) {
		if (row.key != key) {
			continue;
		}
		if (row.read(settings, value)) {
			return {};
		}
		if (!row.bad_value.empty()) {
			return row.bad_value + value;
		}
		return L"Unknown value found in configuration file: " + value + L" (for key: " + key + L")";
	}
	return L"Unknown key found in configuration file: " + key;
}

void ApplyConfigText(std::wstring_view text, Settings &settings, LineReports &reports)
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
		if (std::wstring report = ApplyKeyValue(settings, Trim(view.substr(0, equals)), Trim(view.substr(equals + 1)));
		    !report.empty()) {
			reports.Report(std::move(report));
		}
	});
	reports.Finish();
}
