#pragma once
#include <string>
#include <string_view>

// Mistpane carries its texts in Chinese (Simplified, PRC) and English (United
// States). Windows' resource loader picks between them by the preferred UI
// languages and their fallbacks; on its own it would give a Traditional
// Chinese display language the English texts, and a display language it
// cannot match anything to whatever comes first in the file. So the process
// tells the loader: the user's display language first, then the table that
// stands in for it.

// "zh-CN" for any Chinese display language (zh, zh-TW, zh-Hant-HK...),
// "en-US" for every other one, given as a locale name.
std::wstring_view TextLanguageFor(std::wstring_view display_language);

// Sets the process's preferred UI languages from the user's display
// language. Call it first thing on the main thread, before any text is
// loaded; the choice holds for the whole run and every thread. A failure only
// logs: the loader then picks as it would have.
void ChooseUiLanguage();
