// The window blacklist as any bytes: decoding, the line grammar and the
// splitting of fields, with the bounded reports.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "config/blacklisttext.hpp"
#include "shim.hpp"

namespace
{
std::size_t logged = 0;

void CountLine(const std::wstring &)
{
	++logged;
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
	std::wstring text;
	if (!DecodeSettingsText(std::string_view(reinterpret_cast<const char *>(data), size), FuzzAnsi, text)) {
		return 0;
	}
	logged = 0;
	BlacklistEntries entries;
	LineReports reports(CountLine, L"dynamic window blacklist file");
	ParseBlacklistText(text, entries, reports);
	if (logged > LineReports::kMaxReports + 1) {
		std::abort();
	}
	// Fields are pieces of the text: together they cannot outgrow it.
	std::size_t total = 0;
	for (const auto *list : {&entries.classes, &entries.titles, &entries.exenames}) {
		for (const auto &entry : *list) {
			total += entry.size();
		}
	}
	if (total > text.size()) {
		std::abort();
	}
	return 0;
}
