/*
 * Turns the measurements in Findings into one Markdown text. ComposeReport walks the findings
 * section by section and appends to a single string; table rows go through Row and Cell, and the
 * wording of a result comes from small helpers that each handle one kind of finding. JudgeLooks
 * and SpreadOf derive verdicts and timings from the raw readings while the text is being written,
 * so Findings holds no conclusions of its own. Nothing here keeps state between calls or touches
 * the screen or the disk.
 */
#include "diagnostics/checkreport.hpp"

#include <algorithm>
#include <cwchar>
#include <cwctype>

namespace check
{
namespace
{

std::wstring Number(double value, int decimals = 0)
{
	wchar_t text[64];
	std::swprintf(text, std::size(text), L"%.*f", decimals, value);
	return text;
}

std::wstring Hex(unsigned rgb)
{
	wchar_t text[16];
	// The mask drops the top byte, so there are always six digits and the text fits the buffer:
	// 0xFF1A2B3C gives "#1A2B3C".
	std::swprintf(text, std::size(text), L"#%06X", rgb & 0xFFFFFF);
	return text;
}

std::wstring Percent(double share)
{
	return Number(share * 100) + L" %";
}

// Cells are escaped here, so callers pass plain text; escaping it beforehand would double the
// backslashes.
std::wstring Row(const std::vector<std::wstring> &cells)
{
	std::wstring row = L"|";
	for (const auto &cell : cells) {
		row += L" " + Cell(cell) + L" |";
	}
	return row + L"\n";
}

std::wstring Header(const std::vector<std::wstring> &cells)
{
	// Markdown needs as many rule columns as header cells. Two cells "A" and "B" give "| A | B |"
	// and then "|---|---|". The rows that follow must have the same number of cells.
	std::wstring rule = L"|";
	for (size_t i = 0; i < cells.size(); ++i) {
		rule += L"---|";
	}
	return Row(cells) + rule + L"\n";
}

std::wstring Joined(const std::vector<std::wstring> &items, const wchar_t *none)
{
	if (items.empty()) {
		return none;
	}
	std::wstring text;
	for (const auto &item : items) {
		text += (text.empty() ? L"" : L", ") + item;
	}
	return text;
}

std::wstring Verdict(Seen seen, const PixelReading &reading)
{
	switch (seen) {
	case Seen::Seen:
		return L"seen (" + Percent(reading.own_share) + L" of its colour after " + Number(reading.after_ms) + L" ms)";
	case Seen::NotSeen:
		return L"not seen (" + Percent(reading.own_share) + L" of its colour, mean " + Hex(reading.mean_rgb) + L")";
	// Leaves the switch for the return below, which words the failure. The share and the mean
	// colour mean nothing when the pixels were not read, so only the reason is shown.
	case Seen::CouldNotRead:
		break;
	}
	return L"could not read (" + reading.why_not + L")";
}

std::wstring SystemVerdict(Seen seen, const LookReadings &readings)
{
	switch (seen) {
	case Seen::Seen:
		return L"seen (" + Percent(readings.system_share_of_opaque) + L" of either colour left, mean " +
		       Hex(readings.system.mean_rgb) + L")";
	// Gives no share, because this verdict can also come from an opaque look that was not seen,
	// however little of either colour was left.
	case Seen::NotSeen:
		return L"not seen (mean " + Hex(readings.system.mean_rgb) + L")";
	case Seen::CouldNotRead:
		break;
	}
	return L"could not read (" + readings.system.why_not + L")";
}

std::wstring FollowText(const Step &step)
{
	if (!step.expected_look) {
		return L"no other look expected";
	}
	std::wstring text;
	// SpreadOf returns nothing when the look never followed, and the text then starts with the
	// misses. Times of 120, 80 and 200 with one miss at a bound of 1000 give "80 / 120 / 200 ms;
	// did not follow within 1000 ms 1 time".
	if (const auto spread = SpreadOf(step.followed_ms)) {
		text = Number(spread->min) + L" / " + Number(spread->median) + L" / " + Number(spread->max) + L" ms";
	}
	if (step.not_followed) {
		text += (text.empty() ? L"" : L"; ") + std::wstring(L"did not follow within ") + Number(step.bound_ms) +
		        L" ms " + std::to_wstring(step.not_followed) + (step.not_followed == 1 ? L" time" : L" times");
	}
	return text.empty() ? L"not measured" : text;
}

std::wstring StartText(const StartWatch &start)
{
	switch (start.outcome) {
	case StartWatch::Outcome::Seen:
		return L"The Start menu was seen open " + Number(start.after_ms) + L" ms after the question was shown.";
	case StartWatch::Outcome::NotSeen:
		return L"The Start menu was not seen open within " + Number(start.bound_ms / 1000) +
		       L" s of the question (either it was not opened, or the app-visibility service did not say so).";
	case StartWatch::Outcome::Declined:
		return L"Not seen: the question was closed without the Start menu being opened.";
	case StartWatch::Outcome::NoService:
		return L"Not asked: the app-visibility service did not answer, so an open Start menu could not be seen.";
	// This is the outcome a StartWatch begins with, so a check that ends early gets the sentence
	// below without setting anything.
	case StartWatch::Outcome::Skipped:
		break;
	}
	return L"Not asked, or not to the end: the check ended before this step.";
}

bool IsSeparator(wchar_t c)
{
	return c == L'\\' || c == L'/';
}

} // namespace

LookVerdicts JudgeLooks(const LookReadings &readings)
{
	const auto opaque = [](const PixelReading &reading) {
		if (!reading.read) {
			return Seen::CouldNotRead;
		}
		return reading.own_share >= kSeenShare ? Seen::Seen : Seen::NotSeen;
	};
	// The system look starts as not seen and has to earn the other verdict. Opaque shares of 0.62
	// and 0.58 with 0.05 left under the system look make all three seen. If the first share were
	// 0.1, the system look would stay not seen at the same 0.05. A share of exactly 0.3 counts as
	// the colour being there, so it passes an opaque look and fails the system one.
	LookVerdicts verdicts{opaque(readings.first), opaque(readings.second), Seen::NotSeen};
	if (!readings.system.read) {
		verdicts.system = Seen::CouldNotRead;
	} else if (verdicts.first == Seen::Seen && verdicts.second == Seen::Seen &&
	           readings.system_share_of_opaque < kSeenShare) {
		verdicts.system = Seen::Seen;
	}
	return verdicts;
}

std::optional<Spread> SpreadOf(std::vector<double> values)
{
	if (values.empty()) {
		return std::nullopt;
	}
	// The values were passed by copy, so sorting leaves the caller's list in the order it was
	// measured.
	std::sort(values.begin(), values.end());
	// For an even count this is the upper of the two middle values. 40, 10, 30, 20 sort to 10, 20,
	// 30, 40; the index is 2 and the median (20 + 30) / 2 = 25. The empty list has to be gone by
	// now, as the indexing relies on at least one value.
	const size_t middle = values.size() / 2;
	const double median = values.size() % 2 ? values[middle] : (values[middle - 1] + values[middle]) / 2;
	return Spread{values.front(), median, values.back()};
}

std::wstring ShownFolder(const std::wstring &folder, const std::vector<std::pair<std::wstring, std::wstring>> &roots)
{
	const std::pair<std::wstring, std::wstring> *best = nullptr;
	size_t best_length = 0;
	for (const auto &root : roots) {
		std::wstring path = root.second;
		// Without its trailing separators, the length of a root is also the index at which the
		// folder's next separator must stand.
		while (!path.empty() && IsSeparator(path.back())) {
			path.pop_back();
		}
		// An empty root would match any folder, so it is skipped. A root shorter than the best
		// match cannot win, which makes the order of the roots matter only between equal lengths,
		// where the later one is taken.
		if (path.empty() || path.size() > folder.size() || path.size() < best_length) {
			continue;
		}
		// "C:\Users\Ann" does not hold "C:\Users\Anna".
		if (folder.size() > path.size() && !IsSeparator(folder[path.size()])) {
			continue;
		}
		bool same = true;
		for (size_t i = 0; i < path.size() && same; ++i) {
			// Either slash matches the other, and the first difference ends the loop.
			same =
			    std::towlower(path[i]) == std::towlower(folder[i]) || (IsSeparator(path[i]) && IsSeparator(folder[i]));
		}
		if (same) {
			best = &root;
			best_length = path.size();
		}
	}
	if (!best) {
		return L"(not under %APPDATA%, %LOCALAPPDATA% or the user's profile, so not shown)";
	}
	// The rest of the folder keeps its leading separator. With "%APPDATA%" standing for
	// "D:\Data\", the trimmed length is 7 and "D:\Data\Logs" becomes "%APPDATA%\Logs".
	return best->first + folder.substr(best_length);
}

std::wstring Cell(const std::wstring &text)
{
	std::wstring cell;
	for (const wchar_t c : text) {
		if (c == L'|') {
			cell += L"\\|";
		} else if (c == L'\r' || c == L'\n') {
			// A run of line ends becomes one space, and line ends at the start vanish: "a\r\nb"
			// gives "a b". Spaces that were in the text itself are kept.
			if (!cell.empty() && cell.back() != L' ') {
				cell += L' ';
			}
		} else {
			cell += c;
		}
	}
	return cell;
}

std::wstring ComposeReport(const Findings &f)
{
	std::wstring text = L"# Mistpane check\n\n";
	text += L"Mistpane " + f.version + L", checked on " + f.checked_at + L" (local time); the check took " +
	        Number(f.seconds, 1) + L" s.\n\n";
	text += L"Attach this file to a bug report. It holds what is listed below and nothing else: no window title "
	        L"of another program, no user name (folders are shown from %APPDATA% or %LOCALAPPDATA% on). " +
	        std::wstring(f.handover == Findings::Handover::StartedAgain
	                         ? L"While it ran, the Mistpane that was running stepped aside; it was started again "
	                           L"afterwards."
	                     : f.handover == Findings::Handover::NotStartedAgain
	                         ? L"While it ran, the Mistpane that was running stepped aside; it was not started again "
	                           L"(see the notes)."
	                         : L"No other Mistpane was running.") +
	        L"\n\n";

	text += L"## This computer\n\n" + Header({L"What", L"Found", L"How it is known"});
	for (const auto &fact : f.system) {
		text += Row({fact.what, fact.value, fact.how});
	}
	text += L"\n### Monitors\n\n";
	if (f.monitors.empty()) {
		text += L"None found (EnumDisplayMonitors).\n";
	}
	// Numbered from 1, so that the monitor number in the taskbar table points at the right line
	// here.
	for (size_t i = 0; i < f.monitors.size(); ++i) {
		text += std::to_wstring(i + 1) + L". " + f.monitors[i] + L"\n";
	}

	text += L"\n## Taskbars\n\n";
	if (f.taskbars.empty()) {
		text += L"None found: no window of class Shell_TrayWnd or Shell_SecondaryTrayWnd.\n";
	} else {
		text += Header({L"Taskbar", L"Class", L"Monitor", L"Size", L"Kind", L"Peek button"});
		for (size_t i = 0; i < f.taskbars.size(); ++i) {
			const Taskbar &bar = f.taskbars[i];
			text += Row({std::to_wstring(i + 1), bar.window_class,
			             bar.monitor ? std::to_wstring(bar.monitor) : std::wstring(L"none"),
			             std::to_wstring(bar.width) + L" x " + std::to_wstring(bar.height),
			             bar.kind + (bar.kind_how.empty() ? L"" : L" (" + bar.kind_how + L")"), bar.peek_button});
		}
		text += L"\nA taskbar is XAML-hosted, as Windows 11's own is, when it has a child window of class "
		        L"Windows.UI.Composition.DesktopWindowContentBridge: its XAML face covers any look, and Mistpane "
		        L"does not start on it. That is Mistpane's own rule, the one a start goes by.\n";
		text += L"\n### Is a look visible?\n\n";
		text += L"Each look was put on the taskbar in turn, and the taskbar's pixels were read back from the "
		        L"screen (BitBlt from the screen's DC, which Windows composes).\n\n";
		text += Header({L"Taskbar", L"Opaque " + Hex(f.first_colour), L"Opaque " + Hex(f.second_colour),
		                L"The system's own look"});
		// Uses the same numbers as the table above, so the two rows of one taskbar can be matched.
		for (size_t i = 0; i < f.taskbars.size(); ++i) {
			const LookReadings &looks = f.taskbars[i].looks;
			const LookVerdicts verdicts = JudgeLooks(looks);
			text += Row({std::to_wstring(i + 1), Verdict(verdicts.first, looks.first),
			             Verdict(verdicts.second, looks.second), SystemVerdict(verdicts.system, looks)});
		}
	}

	text += L"\n## Events\n\n";
	// A note can stand beside the table or replace it. The "Not measured" sentence appears only
	// when there are neither steps nor a note, so the section is never left blank.
	if (!f.steps_note.empty()) {
		text += f.steps_note + L"\n\n";
	}
	if (f.steps.empty() && f.steps_note.empty()) {
		text += L"Not measured: the check ended before this step.\n";
	}
	if (!f.steps.empty()) {
		text += Header({L"Change", L"Events that arrived", L"Events that did not",
		                L"The look followed in (min / "
		                L"median / max)"});
		for (const auto &step : f.steps) {
			text += Row({step.action, Joined(step.arrived, L"none"), Joined(step.missing, L"none"), FollowText(step)});
		}
	}

	text += L"\n## Start, search and Timeline\n\n";
	// The table is left out when no service was asked, but the sentence about the Start menu is
	// written in either case.
	if (!f.services.empty()) {
		text += Header({L"Service", L"Answer", L"How"});
		for (const auto &service : f.services) {
			text += Row({service.name, service.answered, service.how});
		}
		text += L"\n";
	}
	text += StartText(f.start) + L"\n";

	text += L"\n## Cost\n\n";
	// The test for seconds guards the divisions below. 12 accent calls and 30 ms of CPU over 8 s
	// give 1.5 calls and 3.75 ms per second. A measurement of zero seconds is reported as not
	// measured.
	if (f.cost.measured && f.cost.seconds > 0) {
		text += Header({L"Accent calls per second", L"CPU per second", L"Over"});
		text += Row({Number(f.cost.accent_calls / f.cost.seconds, 1),
		             Number(f.cost.cpu_ms / f.cost.seconds, 2) + L" ms", Number(f.cost.seconds, 1) + L" s"});
		text += L"\nThe worker ran with this computer's settings; the CPU is the whole process's (the worker and "
		        L"the hooks), from GetProcessTimes, and the accent calls were counted at the call.\n";
	} else {
		text +=
		    L"Not measured: " + (f.cost.why_not.empty() ? std::wstring(L"no time was left") : f.cost.why_not) + L".\n";
	}

	// Unlike the sections above, this one has no text for the empty case and is dropped with its
	// heading. Notes are list items, so they skip the escaping that table cells get.
	if (!f.notes.empty()) {
		text += L"\n## Notes\n\n";
		for (const auto &note : f.notes) {
			text += L"- " + note + L"\n";
		}
	}
	return text;
}

} // namespace check
