#pragma once
// What the Windows side supplies to the parsers, for the native fuzz build.
#include <string>
#include <string_view>

// A stand-in for the ANSI code page: one byte per character, except that the
// bytes no Windows code page maps are refused, so the failing path runs too.
bool FuzzAnsi(std::string_view bytes, std::wstring &text);
