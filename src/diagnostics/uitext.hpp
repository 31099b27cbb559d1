#pragma once
#include <windows.h>

#include <initializer_list>
#include <string>
#include <string_view>

#include "textids.h"

// The texts a user reads come from the string table of Mistpane.exe
// (resources/strings.rc). Windows picks the table: the loader follows the
// thread's UI language and its fallbacks, which the program points at Chinese
// or English once at start (platform/uilanguage.hpp). Safe on any thread.

// A text as shown and as logged. The log has always recorded the Chinese
// texts and its lines are matched by people and tests, so `logged` is the
// Chinese table's text whatever the user reads.
struct UiText {
	std::wstring shown;
	std::wstring logged;
};

// Replaces %1 to %9 by the arguments, in order, and %% by %. A placeholder
// without an argument is left as it is.
std::wstring FormatText(std::wstring_view pattern, std::initializer_list<std::wstring_view> arguments);

// The text of `id` in the language Windows picked, with its arguments; empty
// when the table lacks it.
std::wstring ShownText(unsigned id, std::initializer_list<std::wstring_view> arguments = {});

// The text of `id` in `module`'s table of one language, as stored (no
// arguments), without falling back to another; empty when that table lacks it.
std::wstring_view TableText(HMODULE module, unsigned id, LANGID language);

// The same for Mistpane's own table, with its arguments.
std::wstring TextIn(unsigned id, LANGID language, std::initializer_list<std::wstring_view> arguments = {});

// Both at once, for reports: what the box shows and what the log records.
UiText ReportText(unsigned id, std::initializer_list<std::wstring_view> arguments = {});

inline constexpr LANGID kChineseTexts = MAKELANGID(LANG_CHINESE, SUBLANG_CHINESE_SIMPLIFIED);
inline constexpr LANGID kEnglishTexts = MAKELANGID(LANG_ENGLISH, SUBLANG_ENGLISH_US);
