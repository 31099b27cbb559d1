/*
 * Reads texts from string table resources and fills in their placeholders. ShownText leaves the
 * choice of language to LoadStringW, while TextIn reads one given language's table through
 * TableText and FromBlock; both finish in FormatText.
 */
#include "diagnostics/uitext.hpp"

namespace
{

// A string table resource holds 16 strings per block, each a count of
// UTF-16 units and then the units, no terminator.
std::wstring_view FromBlock(HMODULE module, HRSRC block, unsigned id)
{
	const HGLOBAL loaded = block ? LoadResource(module, block) : nullptr;
	const auto *units = loaded ? static_cast<const wchar_t *>(LockResource(loaded)) : nullptr;
	if (!units) {
		return {};
	}
	const auto *end = units + SizeofResource(module, block) / sizeof(wchar_t);
	// Skips earlier strings by their counts: id 35 is in block 3 (35 / 16 + 1) at index 3, so
	// three are passed over. An unused slot has count 0 and still takes one step.
	for (unsigned index = id % 16; units < end; --index) {
		const size_t length = static_cast<size_t>(*units++);
		// A count that runs past the block gives an empty view instead of a read beyond the
		// resource.
		if (length > static_cast<size_t>(end - units)) {
			return {};
		}
		if (index == 0) {
			return {units, length};
		}
		units += length;
	}
	return {};
}

} // namespace

std::wstring FormatText(std::wstring_view pattern, std::initializer_list<std::wstring_view> arguments)
{
	std::wstring text;
	text.reserve(pattern.size());
	// A single pass over the pattern: inserted arguments are not scanned again, so a "%1" inside
	// one stays as it is. With the one argument "a", "%1 100%% %2" becomes "a 100% %2".
	for (size_t i = 0; i < pattern.size(); ++i) {
		const wchar_t next = i + 1 < pattern.size() ? pattern[i + 1] : L'\0';
		if (pattern[i] == L'%' && next == L'%') {
			text += L'%';
			++i;
		} else if (pattern[i] == L'%' && next >= L'1' && next <= L'9' &&
		           static_cast<size_t>(next - L'1') < arguments.size()) {
			text += arguments.begin()[next - L'1'];
			++i;
		} else {
			text += pattern[i];
		}
	}
	return text;
}

std::wstring ShownText(unsigned id, std::initializer_list<std::wstring_view> arguments)
{
	// With no buffer, LoadStringW hands out the table's own read-only copy,
	// so a text of any length arrives whole.
	const wchar_t *units = nullptr;
	const int length = LoadStringW(GetModuleHandleW(nullptr), id, reinterpret_cast<wchar_t *>(&units), 0);
	if (length <= 0 || !units) {
		return {};
	}
	// The table's text has no terminator, so the length must travel with the pointer.
	return FormatText({units, static_cast<size_t>(length)}, arguments);
}

std::wstring_view TableText(HMODULE module, unsigned id, LANGID language)
{
	const HRSRC block = FindResourceExW(module, RT_STRING, MAKEINTRESOURCEW(id / 16 + 1), language);
	return FromBlock(module, block, id);
}

std::wstring TextIn(unsigned id, LANGID language, std::initializer_list<std::wstring_view> arguments)
{
	return FormatText(TableText(GetModuleHandleW(nullptr), id, language), arguments);
}

UiText ReportText(unsigned id, std::initializer_list<std::wstring_view> arguments)
{
	return {ShownText(id, arguments), TextIn(id, kChineseTexts, arguments)};
}
