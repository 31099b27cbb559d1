/*
 * Turns a failed HRESULT into readable text and sends it as far as its level asks: debugger
 * output, the log, a box, or the end of the process. ReportError does this work and builds its
 * line from DescribeHresult, SystemMessage and Utf8ToWide. What goes wrong while the log is
 * written comes back through ReportLogOutcome, which re-enters ReportError at the debug level, so
 * the loop ends there. HeldBoxes splits an error in two, logging it at once and keeping its box
 * until Show. The one piece of shared state is an atomic function pointer, run by a fatal report
 * before its box.
 */
#include "diagnostics/errorreporting.hpp"

#include <atomic>
#include <cstdio>
#include <cstring>
#include <new>
#include <stdexcept>
#include <system_error>
#include <thread>

#include "diagnostics/uniqueowner.hpp"

namespace
{
// Constant-initialised, so a report made while other static objects are still being constructed
// reads null and skips the step.
constinit std::atomic<StepBeforeAFatalEnd> step_before_a_fatal_end = nullptr;

// A refusal to free a block made inside a report is reported at the debug
// level, by this very path (handles.hpp's kinds report through it, so they
// cannot be used here).
void ReportFreeFailure(HRESULT result) noexcept
{
	ErrorHandle(result, ErrorLevel::Debug, L"Failed to free memory.");
}
template <typename T> using ReportBlock = UniqueOwner<T *, owner::FreeLocal, ReportFreeFailure>;

// Shown on its own thread so the thread that logged first never waits.
void LogFailureNotice(HRESULT hr, std::wstring description)
{
	OutputDebugStringW((description + L"\n").c_str());
	MessageBoxW(nullptr, ShownText(IDS_LOG_UNAVAILABLE, {description, DescribeHresult(hr)}).c_str(),
	            ShownText(IDS_CAPTION_ERROR).c_str(), MB_OK | MB_ICONWARNING | MB_SETFOREGROUND);
}

// A report's own line, into the log.
void WriteReportLine(const std::wstring &report)
{
	ReportLogOutcome(Log::File::Write(report));
}
} // namespace

void ReportLogOutcome(const Log::File::Outcome &outcome)
{
	if (FAILED(outcome.open_result)) {
		try {
			// The thread is detached and may outlive `outcome`, so it gets its own copy of the
			// text.
			std::thread(LogFailureNotice, outcome.open_result, std::wstring(outcome.open_failure)).detach();
		} catch (const std::system_error &) {
			OutputDebugStringW(L"Failed to start the log failure box thread.\n");
		}
	}
	for (const auto &failure : outcome.failures) {
		ReportError(failure.result, ErrorLevel::Debug, failure.what, failure.file, failure.line, failure.function);
	}
}

void SetStepBeforeAFatalEnd(StepBeforeAFatalEnd step)
{
	step_before_a_fatal_end.store(step);
}

std::wstring Utf8ToWide(const char *text)
{
	if (!text || !*text) {
		return {};
	}
	const int bytes = static_cast<int>(std::strlen(text));
	// One unit per byte is always enough: UTF-16 never needs more units than UTF-8 needs bytes. A
	// two-byte "é" becomes one unit and a four-byte emoji two; the resize below drops the rest.
	std::wstring wide(bytes, L'\0');
	const int count = MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, text, bytes, wide.data(), bytes);
	if (count <= 0) {
		return {};
	}
	wide.resize(count);
	return wide;
}

HRESULT HresultFromLastError()
{
	const DWORD error = GetLastError();
	// Zero, or a value with the top bit set, is passed through as it is; other codes get the Win32
	// facility, so 5 (access denied) becomes 0x80070005. A zero counts as success in ReportError,
	// which then reports nothing.
	if (static_cast<LONG>(error) <= 0) {
		return static_cast<HRESULT>(error);
	}
	return static_cast<HRESULT>((error & 0x0000FFFF) | 0x80070000);
}

std::wstring SystemMessage(HRESULT result, LANGID language)
{
	// Released with LocalFree on every path, also when building the text throws.
	ReportBlock<wchar_t> buffer;
	// No insert arguments are passed, so placeholders such as %1 must stay as text. The width mask
	// turns the message's own line breaks into spaces, which is why trimming spaces alone is
	// enough below.
	const DWORD count = FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM |
	                                       FORMAT_MESSAGE_IGNORE_INSERTS | FORMAT_MESSAGE_MAX_WIDTH_MASK,
	                                   nullptr, static_cast<DWORD>(result), language,
	                                   reinterpret_cast<wchar_t *>(buffer.put()), 0, nullptr);
	if (count == 0 || !buffer) {
		return {};
	}
	std::wstring text(buffer.get(), count);
	const auto first = text.find_first_not_of(L' ');
	if (first == std::wstring::npos) {
		return {};
	}
	// The tail goes first: cutting the front would shift the text.
	text.erase(text.find_last_not_of(L' ') + 1);
	text.erase(0, first);
	return text;
}

std::wstring DescribeHresult(HRESULT result)
{
	std::wstring text = SystemMessage(result, MAKELANGID(LANG_ENGLISH, SUBLANG_ENGLISH_US));
	if (text.empty()) {
		text = L"[failed to get error message for HRESULT]";
	}
	// Eight hex digits and the terminator need nine of these.
	wchar_t code[11];
	swprintf(code, 11, L"%08x", static_cast<unsigned int>(result));
	return L"Exception from HRESULT: " + text + L" (0x" + code + L")";
}

namespace
{

std::wstring BoxText(ErrorLevel level, const UiText &message, const std::wstring &description)
{
	std::wstring text = message.shown;
	text += L"\n\n";
	if (level == ErrorLevel::Fatal) {
		text += ShownText(IDS_PROGRAM_WILL_EXIT);
		text += L"\n\n";
	}
	text += description;
	return text;
}

void ShowErrorBox(const std::wstring &text)
{
	MessageBoxW(nullptr, text.c_str(), ShownText(IDS_CAPTION_ERROR).c_str(), MB_OK | MB_ICONWARNING | MB_SETFOREGROUND);
}

} // namespace

bool ReportError(HRESULT result, ErrorLevel level, const wchar_t *message, const wchar_t *file, int line,
                 const char *function)
{
	if (result >= 0) {
		return true;
	}
	return ReportError(result, level, UiText{message, message}, file, line, function);
}

bool ReportError(HRESULT result, ErrorLevel level, const UiText &message, const wchar_t *file, int line,
                 const char *function)
{
	// Checked here too, since call sites with a UiText reach this overload directly.
	if (result >= 0) {
		return true;
	}
	if (level != ErrorLevel::Fatal && level != ErrorLevel::Error && level != ErrorLevel::Log &&
	    level != ErrorLevel::Debug) {
		// Rejected before anything is logged or shown, so the switch below meets only the four
		// known levels.
		throw std::invalid_argument("level was not one of known values");
	}

	const std::wstring description = DescribeHresult(result);

	std::wstring box_text;
	if (level == ErrorLevel::Fatal || level == ErrorLevel::Error) {
		box_text = BoxText(level, message, description);
	}

	std::wstring function_name = Utf8ToWide(function);
	if (function_name.empty()) {
		function_name = L"[failed to convert function name to UTF-16]";
	}

	std::wstring report = message.logged;
	report += L' ';
	report += description;
	report += L" (";
	report += file;
	report += L':';
	report += std::to_wstring(line);
	report += L" at function ";
	report += function_name;
	report += L')';

	switch (level) {
	case ErrorLevel::Fatal:
		WriteReportLine(report);
		// The fail-fast end passes no exception filter: the taskbars get their
		// normal look here, before the box waits for the user.
		if (const StepBeforeAFatalEnd step = step_before_a_fatal_end.load()) {
			step();
		}
		MessageBoxW(nullptr, box_text.c_str(), ShownText(IDS_CAPTION_FATAL).c_str(),
		            MB_OK | MB_ICONERROR | MB_SETFOREGROUND | MB_TOPMOST);
		// With no exception record given, the flag makes the system use this call's return address
		// as the place of the fault.
		RaiseFailFastException(nullptr, nullptr, FAIL_FAST_GENERATE_EXCEPTION_ADDRESS);
		break;
	case ErrorLevel::Error:
		WriteReportLine(report);
		ShowErrorBox(box_text);
		break;
	case ErrorLevel::Log:
		WriteReportLine(report);
		break;
	case ErrorLevel::Debug:
		// Debugger output adds no line break of its own.
		report += L'\n';
		OutputDebugStringW(report.c_str());
		break;
	}
	return false;
}

bool HeldBoxes::Report(HRESULT result, const wchar_t *message, const wchar_t *file, int line, const char *function)
{
	if (result >= 0) {
		return true;
	}
	return Report(result, UiText{message, message}, file, line, function);
}

bool HeldBoxes::Report(HRESULT result, const UiText &message, const wchar_t *file, int line, const char *function)
{
	if (ReportError(result, ErrorLevel::Log, message, file, line, function)) {
		return true;
	}
	try {
		// The text is made at the error level, so it lacks the paragraph saying that the program
		// will exit.
		boxes_.push_back({BoxText(ErrorLevel::Error, message, DescribeHresult(result)), false});
	} catch (const std::bad_alloc &) {
		// Logged already; only the box is lost.
	}
	return false;
}

void HeldBoxes::Inform(std::wstring text)
{
	try {
		boxes_.push_back({std::move(text), true});
	} catch (const std::bad_alloc &) {
		// Logged by the caller; only the box is lost.
	}
}

void HeldBoxes::Warn(std::wstring text)
{
	try {
		boxes_.push_back({std::move(text), false});
	} catch (const std::bad_alloc &) {
		// Logged by the caller; only the box is lost.
	}
}

void HeldBoxes::Show()
{
	// Taken out of the member first: an open box dispatches messages, and a handler may add
	// another box meanwhile. That one lands in the emptied member, leaves this loop's iterators
	// valid and waits for the next Show.
	std::vector<Box> boxes = std::move(boxes_);
	boxes_.clear();
	for (const auto &box : boxes) {
		if (box.informs) {
			MessageBoxW(nullptr, box.text.c_str(), ShownText(IDS_APP_NAME).c_str(),
			            MB_OK | MB_ICONINFORMATION | MB_SETFOREGROUND);
		} else {
			ShowErrorBox(box.text);
		}
	}
}
