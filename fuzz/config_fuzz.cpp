// config.cfg as any bytes: decoding, the line grammar, the bounded reports,
// and the promise that what a save writes reads back with no report.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "config/configtext.hpp"
#include "shim.hpp"

namespace
{
std::size_t logged = 0;

void CountLine(const std::wstring &line)
{
	++logged;
	if (line.size() > LineReports::kMaxReportLength + 3) {
		std::abort(); // a report was not cut
	}
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
	std::wstring text;
	if (!DecodeSettingsText(std::string_view(reinterpret_cast<const char *>(data), size), FuzzAnsi, text)) {
		return 0;
	}
	logged = 0;
	LineReports reports(CountLine, L"configuration file");
	Settings settings;
	ApplyConfigText(text, settings, reports);
	if (logged > LineReports::kMaxReports + 1) {
		std::abort(); // the log was not bounded
	}

	const std::wstring saved = ConfigFileText(settings);
	logged = 0;
	LineReports again(CountLine, L"configuration file");
	Settings reread;
	ApplyConfigText(saved, reread, again);
	if (logged != 0 || !(reread == settings) || ConfigFileText(reread) != saved) {
		std::abort(); // a save did not read back to the same settings
	}
	return 0;
}
