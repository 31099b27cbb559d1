#pragma once
#include <mutex>
#include <string>

#include "app/swca.hpp"
#include "config/config.hpp"
#include "config/filestamp.hpp"

// Serialises reading and writing config.cfg; does not guard the settings.
inline std::mutex config_mutex;

// Applies the file to the settings; a missing or unreadable file changes
// nothing. Every bad line is logged and skipped. Any thread.
void ParseConfigFile(const std::wstring &path);
// Writes every setting to the file. The old file is replaced in one step, so
// a failed save (logged) leaves it as it was. Any thread.
void SaveConfigFile(const std::wstring &path);

// Reads the file again, as ParseConfigFile does, when its text is not what we
// last read or wrote: someone else changed it. Logs the reload. Any thread.
FollowResult ReloadConfigFileIfChanged(const std::wstring &path);
// The save at exit and at the end of the session: reads a file changed since
// we last read or wrote it before saving, so the edit is kept (normalised);
// when it cannot be read and has changed, leaves it alone and logs that.
void SaveConfigFileAtExit(const std::wstring &path);

// Applies one trimmed, lowercased pair, logging an unknown key or a bad value.
void ParseKeyValue(const std::wstring &key, const std::wstring &value);

// Each stores into its out-parameter and returns true when the text is good;
// otherwise returns false and leaves it alone. None of them logs.
bool ParseAccent(const std::wstring &text, swca::ACCENT &accent);
bool ParseBool(const std::wstring &text, bool &flag);
bool ParsePeek(const std::wstring &text, Config::PEEK &mode);
// Replaces the colour bits (0-23) of `color`, keeping the opacity.
bool ParseColor(const std::wstring &text, COLOR &color);
// Replaces the opacity bits (24-31) of `color`, keeping the colour.
bool ParseOpacity(const std::wstring &text, COLOR &color);
// The low 8 bits of a decimal number.
bool ParseSleepTime(const std::wstring &text, uint8_t &sleep_time);

// Throws std::invalid_argument for a value outside the enumeration.
std::wstring AccentToString(swca::ACCENT accent);
std::wstring PeekToString(Config::PEEK mode);
// Bits 0-23 as six lower-case hexadecimal digits.
std::wstring ColorToString(COLOR color);
// Bits 24-31 in decimal, padded with spaces to three characters.
std::wstring OpacityToString(COLOR color);

// Removes leading and trailing spaces (U+0020 only; a tab stays).
std::wstring Trim(const std::wstring &text);
