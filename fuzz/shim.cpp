/*
 * Stands in for system answers the parsers need, with fixed results on every machine.
 */
#include "shim.hpp"

#include "config/configtext.hpp"
#include "config/fluentaccent.hpp"

bool FluentAccentAvailable()
{
	return true;
}

bool FuzzAnsi(std::string_view bytes, std::wstring &text)
{
	text.clear();
	for (const char c : bytes) {
		const auto byte = static_cast<unsigned char>(c);
		if (byte == 0x81 || byte == 0x8D) {
			// The characters before the refused byte stay in text.
			return false;
		}
		text.push_back(static_cast<wchar_t>(byte));
	}
	return true;
}
