#pragma once
#include <optional>
#include <string>
#include <vector>

// Reads a settings file as 8-bit text, one byte per character, split at LF
// with a CR right before the LF dropped (as the C library's text mode does).
// A last line without a line end is kept. The file is shared with other
// readers and writers while it is read. No value (std::nullopt, which is not
// an empty list: an empty file gives that) when it cannot be opened or read;
// nothing is reported, a missing file is a normal case.
std::optional<std::vector<std::wstring>> ReadTextLines(const std::wstring &path);

// Lowercases with towlower (in effect A-Z only, as in the C locale).
std::wstring ToLower(std::wstring text);
