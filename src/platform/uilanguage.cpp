/*
 * Builds a short language list and sets it for the process: the user's first preferred display
 * language, then the text table TextLanguageFor picks from that language's primary subtag.
 */
#include "platform/uilanguage.hpp"

#include <windows.h>

#include <cwctype>
#include <vector>

#include "diagnostics/errorreporting.hpp"

std::wstring_view TextLanguageFor(std::wstring_view display_language)
{
	// zh-Hant-HK gives zh; a name without a separator is kept whole, since substr takes npos as
	// its length.
	const auto primary = display_language.substr(0, display_language.find_first_of(L"-_"));
	const bool chinese = primary.size() == 2 && std::towlower(primary[0]) == L'z' && std::towlower(primary[1]) == L'h';
	return chinese ? L"zh-CN" : L"en-US";
}

void ChooseUiLanguage()
{
	ULONG count = 0;
	ULONG size = 0;
	std::wstring display;
	if (GetUserPreferredUILanguages(MUI_LANGUAGE_NAME, &count, nullptr, &size) && size > 1) {
		std::vector<wchar_t> languages(size);
		if (GetUserPreferredUILanguages(MUI_LANGUAGE_NAME, &count, languages.data(), &size)) {
			// The buffer holds null-terminated names in a row, so this copies the first alone.
			display = languages.data();
		}
	}
	if (display.empty()) {
		wchar_t name[LOCALE_NAME_MAX_LENGTH] = {};
		if (LCIDToLocaleName(MAKELCID(GetUserDefaultUILanguage(), SORT_DEFAULT), name, LOCALE_NAME_MAX_LENGTH, 0) > 0) {
			display = name;
		}
	}

	// A double-null-terminated list: the display language, then ours.
	std::wstring list = display;
	// Without a display language the list is en-US alone; a leading null would end it at once.
	if (!list.empty()) {
		list += L'\0';
	}
	list += TextLanguageFor(display);
	list += L'\0';
	list += L'\0';
	ULONG set = 0;
	if (!SetProcessPreferredUILanguages(MUI_LANGUAGE_NAME, list.c_str(), &set)) {
		// Debug only: this runs before the run decides whether it may write a log.
		LastErrorHandle(ErrorLevel::Debug, L"Failed to set the preferred UI languages of the process.");
	}
}
