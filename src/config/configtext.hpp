#pragma once
// The grammar of config.cfg, apart from the file calls so it builds without
// windows.h (the fuzz targets build it natively).
#include <cstdint>
#include <string>
#include <string_view>

#include "config/valuetypes.hpp"
#include "config/config.hpp"
#include "config/settingstext.hpp"

// Applies one trimmed, lowercased pair to `settings`; gives back the report
// for an unknown key or a bad value, empty when the pair was applied.
std::wstring ApplyKeyValue(Settings &settings, const std::wstring &key, const std::wstring &value);
// Applies every line of a config.cfg text in order to `settings`; each bad
// line goes to `reports`, which is finished at the end.
void ApplyConfigText(std::wstring_view text, Settings &settings, LineReports &reports);
// What a save of `settings` writes: every setting, commented, lines ended by
// CR LF.
std::wstring ConfigFileText(const Settings &settings);

// Each stores into its out-parameter and returns true when the text is good;
// otherwise returns false and leaves it alone. None of them logs.
bool ParseAccent(const std::wstring &text, swca::ACCENT &accent);
bool ParseBool(const std::wstring &text, bool &flag);
bool ParsePeek(const std::wstring &text, Config::PEEK &mode);
// Replaces the colour bits (0-23) of `color`, keeping the opacity.
bool ParseColor(const std::wstring &text, COLOR &color);
// Replaces the opacity bits (24-31) of `color`, keeping the colour.
bool ParseOpacity(const std::wstring &text, COLOR &color);
// A decimal number from 0 to 255.
bool ParseSleepTime(const std::wstring &text, uint8_t &sleep_time);

// Throws std::invalid_argument for a value outside the enumeration.
std::wstring AccentToString(swca::ACCENT accent);
std::wstring PeekToString(Config::PEEK mode);
// Bits 0-23 as six lower-case hexadecimal digits.
std::wstring ColorToString(COLOR color);
// Bits 24-31 in decimal, padded with spaces to three characters.
std::wstring OpacityToString(COLOR color);
