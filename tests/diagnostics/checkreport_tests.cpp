// The check's report from its findings: what a user attaches to a bug
// report, case by case.
#include <gtest/gtest.h>

#include <string>

#include "diagnostics/checkreport.hpp"

using namespace check;

namespace
{

// A reading that worked. The judging cases give only the share, since their verdicts follow from
// it; the mean and the delay matter where the report prints them.
PixelReading Read(double own_share, unsigned mean = 0x202020, double after_ms = 40)
{
	PixelReading reading;
	reading.read = true;
	reading.own_share = own_share;
	reading.mean_rgb = mean;
	reading.after_ms = after_ms;
	return reading;
}

// Sets only the reason and leaves the read flag at its default, which the cases below expect to
// come out as CouldNotRead.
PixelReading Unread(const wchar_t *why)
{
	PixelReading reading;
	reading.why_not = why;
	return reading;
}

// The report's line that starts with this text, or nothing.
std::wstring LineOf(const std::wstring &report, const std::wstring &start)
{
	// Searching for the line break together with the text ties the match to a line's start, so the
	// report's very first line can't be found this way. The first match from the top wins, so a
	// start must be long enough to tell its line from earlier ones.
	const size_t at = report.find(L"\n" + start);
	// The length leaves out both line breaks: in "a\nbc\nd" a search for "b" gives at = 1, the
	// next break is at 4, and 4 - 1 - 1 = 2 characters, "bc". On a last line without a break the
	// length is huge and substr cuts it at the end.
	return at == std::wstring::npos ? std::wstring() : report.substr(at + 1, report.find(L'\n', at + 1) - at - 1);
}

// Findings with something in every part except the notes. The expected lines below are worked out
// from these values, so changing one here means changing its line there; tests that need a gap
// alter their own copy.
Findings Typical()
{
	Findings f;
	f.version = L"1.0.0.0";
	f.checked_at = L"2027-01-04 06:46:17";
	// Two decimals, so that the report has to round: 31.26 is expected as 31.3 s.
	f.seconds = 31.26;
	f.system = {{L"Windows build", L"10.0.22631.2861", L"RtlGetVersion"}, {L"Package", L"packaged", L"asked"}};
	f.monitors = {L"1920 x 1080 at (0, 0), primary, scaling 125 %"};
	Taskbar bar;
	bar.window_class = L"Shell_TrayWnd";
	bar.monitor = 1;
	bar.width = 1920;
	bar.height = 48;
	bar.kind = L"XAML-hosted";
	bar.kind_how = L"a child of class Windows.UI.Composition.DesktopWindowContentBridge";
	bar.peek_button = L"none";
	bar.looks = {Read(0.82, 0xE020E0, 33), Read(0.79, 0x20C040, 17), Read(0.01, 0x101010, 50), 0.01};
	f.taskbars = {bar};
	f.first_colour = 0xE020E0;
	f.second_colour = 0x20C040;
	Step maximised;
	maximised.action = L"maximised";
	maximised.arrived = {L"EVENT_OBJECT_LOCATIONCHANGE"};
	// Out of order on purpose: the report is to sort them into least, middle and largest, 12 / 18
	// / 30 ms.
	maximised.followed_ms = {12, 30, 18};
	maximised.bound_ms = 2000;
	Step renamed;
	renamed.action = L"renamed";
	renamed.missing = {L"EVENT_OBJECT_NAMECHANGE"};
	// With no look change expected, the row says so in place of times, though none were measured
	// either.
	renamed.expected_look = false;
	f.steps = {maximised, renamed};
	f.services = {{L"App visibility (the Start menu)", L"answered: Start is closed, in 3 ms", L"IsLauncherVisible"}};
	f.start = {StartWatch::Outcome::Seen, 2400, 10000};
	// Totals over 10 seconds, which the report turns into rates: 1000 / 10.0 = 100.0 and 52.5 /
	// 10.0 = 5.25 ms.
	f.cost = {true, 10.0, 1000, 52.5, L""};
	return f;
}

} // namespace

TEST(CheckReport, JudgesEachLookFromItsPixels)
{
	struct Case {
		const char *name;
		LookReadings readings;
		LookVerdicts expected;
	};
	// The expected verdicts come in the order first colour, second colour, system look. A share of
	// exactly kSeenShare still counts as seen, so the limit is inclusive.
	const Case cases[] = {
	    {"every look shows", {Read(0.8), Read(0.7), Read(0.0), 0.05}, {Seen::Seen, Seen::Seen, Seen::Seen}},
	    {"icons cover most but the share is enough",
	     {Read(kSeenShare), Read(kSeenShare), Read(0.0), 0.0},
	     {Seen::Seen, Seen::Seen, Seen::Seen}},
	    // Wine and a taskbar that draws nothing: nothing changes between looks.
	    {"nothing changes", {Read(0.0), Read(0.0), Read(0.0), 0.0}, {Seen::NotSeen, Seen::NotSeen, Seen::NotSeen}},
	    {"the system look never comes back",
	     {Read(0.8), Read(0.8), Read(0.8), 0.8},
	     {Seen::Seen, Seen::Seen, Seen::NotSeen}},
	    // Without opaque looks seen, the system look cannot be told from nothing.
	    {"one colour is taken, the other not",
	     {Read(0.9), Read(0.1), Read(0.0), 0.0},
	     {Seen::Seen, Seen::NotSeen, Seen::NotSeen}},
	    {"no pixels under the second look",
	     {Read(0.9), Unread(L"BitBlt failed"), Read(0.0), 0.0},
	     {Seen::Seen, Seen::CouldNotRead, Seen::NotSeen}},
	    {"no pixels at all",
	     {Unread(L"off screen"), Unread(L"off screen"), Unread(L"off screen"), 0.0},
	     {Seen::CouldNotRead, Seen::CouldNotRead, Seen::CouldNotRead}},
	};
	for (const auto &c : cases) {
		EXPECT_EQ(JudgeLooks(c.readings), c.expected) << c.name;
	}
}

// The middle is a median, not a mean, so one slow outlier doesn't move it: 5, 5, 900 gives 5. With
// an even count it is halfway between the two central values: 10, 20, 30, 40 gives (20 + 30) / 2 =
// 25. No values give no spread at all.
TEST(CheckReport, SpreadsAreTheLeastTheMiddleAndTheLargest)
{
	struct Case {
		std::vector<double> values;
		std::optional<Spread> expected;
	};
	const Case cases[] = {
	    {{}, std::nullopt},
	    {{7}, Spread{7, 7, 7}},
	    {{30, 12, 18}, Spread{12, 18, 30}},
	    {{40, 10, 20, 30}, Spread{10, 25, 40}},
	    {{5, 5, 900}, Spread{5, 5, 900}},
	};
	for (const auto &c : cases) {
		EXPECT_EQ(SpreadOf(c.values), c.expected) << c.values.size() << " values";
	}
}

TEST(CheckReport, ShowsFoldersFromTheirRootOnAndNeverAPathOutsideThem)
{
	// The profile folder also contains the two AppData folders, so a path below those fits two
	// roots and must show the closer one. One root ends in a backslash, which must not swallow or
	// double the separator. The empty root must match nothing, although every path starts with an
	// empty text.
	const std::vector<std::pair<std::wstring, std::wstring>> roots = {
	    {L"%APPDATA%", L"C:\\Users\\Ann\\AppData\\Roaming"},
	    {L"%LOCALAPPDATA%", L"C:\\Users\\Ann\\AppData\\Local\\"},
	    {L"%USERPROFILE%", L"C:\\Users\\Ann"},
	    {L"%EMPTY%", L""},
	};
	struct Case {
		std::wstring folder, shown;
	};
	// Letter case is ignored when matching, but the part after the root keeps its own spelling. A
	// root on its own shows as just its name.
	const Case cases[] = {
	    {L"C:\\Users\\Ann\\AppData\\Roaming\\Mistpane", L"%APPDATA%\\Mistpane"},
	    {L"c:\\users\\ann\\appdata\\local\\Mistpane\\Logs", L"%LOCALAPPDATA%\\Mistpane\\Logs"},
	    {L"C:\\Users\\Ann\\AppData\\Local\\Packages\\Mistpane_e8emj0mcmtxde\\TempState",
	     L"%LOCALAPPDATA%\\Packages\\Mistpane_e8emj0mcmtxde\\TempState"},
	    {L"C:\\Users\\Ann\\Temp\\x", L"%USERPROFILE%\\Temp\\x"},
	    {L"C:\\Users\\Ann", L"%USERPROFILE%"},
	    // Another user whose name starts with the same letters.
	    {L"C:\\Users\\Anna\\AppData\\Roaming\\Mistpane",
	     L"(not under %APPDATA%, %LOCALAPPDATA% or the user's profile, so not shown)"},
	    {L"D:\\Ann's things\\Mistpane", L"(not under %APPDATA%, %LOCALAPPDATA% or the user's profile, so not shown)"},
	    {L"", L"(not under %APPDATA%, %LOCALAPPDATA% or the user's profile, so not shown)"},
	};
	for (const auto &c : cases) {
		EXPECT_EQ(ShownFolder(c.folder, roots), c.shown);
	}
}

// A table row is one line with bars between its cells, so a bar in the text is escaped and a line
// break becomes a blank. The pair \r\n counts as one break and gives one blank.
TEST(CheckReport, CellsKeepTheirRowWhateverTheTextHolds)
{
	const std::pair<std::wstring, std::wstring> cases[] = {
	    {L"plain", L"plain"}, {L"a|b", L"a\\|b"}, {L"two\r\nlines", L"two lines"}, {L"ends\n", L"ends "}, {L"", L""},
	};
	for (const auto &[text, cell] : cases) {
		EXPECT_EQ(Cell(text), cell);
	}
}

TEST(CheckReport, ComposesEveryPartWithHowEachThingIsKnown)
{
	const std::wstring report = ComposeReport(Typical());
	struct Case {
		std::wstring start, line;
	};
	// Both taskbar tables have rows that begin with the taskbar's number, so the starts reach into
	// the second cell to pick the right table.
	const Case cases[] = {
	    {L"Mistpane 1.0.0.0", L"Mistpane 1.0.0.0, checked on 2027-01-04 06:46:17 (local time); the check took 31.3 s."},
	    {L"| Windows build", L"| Windows build | 10.0.22631.2861 | RtlGetVersion |"},
	    {L"1. ", L"1. 1920 x 1080 at (0, 0), primary, scaling 125 %"},
	    {L"| 1 | Shell", L"| 1 | Shell_TrayWnd | 1 | 1920 x 48 | XAML-hosted (a child of class "
	                     L"Windows.UI.Composition.DesktopWindowContentBridge) | none |"},
	    {L"| Taskbar | Opaque", L"| Taskbar | Opaque #E020E0 | Opaque #20C040 | The system's own look |"},
	    {L"| 1 | seen",
	     L"| 1 | seen (82 % of its colour after 33 ms) | seen (79 % of its colour after 17 ms) | seen (1 % "
	     L"of either colour left, mean #101010) |"},
	    {L"| maximised", L"| maximised | EVENT_OBJECT_LOCATIONCHANGE | none | 12 / 18 / 30 ms |"},
	    {L"| renamed", L"| renamed | none | EVENT_OBJECT_NAMECHANGE | no other look expected |"},
	    {L"| App visibility",
	     L"| App visibility (the Start menu) | answered: Start is closed, in 3 ms | IsLauncherVisible |"},
	    {L"The Start menu", L"The Start menu was seen open 2400 ms after the question was shown."},
	    {L"| 100.0", L"| 100.0 | 5.25 ms | 10.0 s |"},
	};
	for (const auto &c : cases) {
		EXPECT_EQ(LineOf(report, c.start), c.line) << "in:\n" << std::string(report.begin(), report.end());
	}
	struct Handover {
		Findings::Handover handover;
		const wchar_t *says;
	};
	// The handover sentence closes the line that begins with "Attach this file", hence the
	// comparison of the line's end. A missing line comes back empty and fails as well.
	const Handover handovers[] = {
	    {Findings::Handover::NoneRan, L"No other Mistpane was running."},
	    {Findings::Handover::StartedAgain,
	     L"While it ran, the Mistpane that was running stepped aside; it was started again afterwards."},
	    {Findings::Handover::NotStartedAgain,
	     L"While it ran, the Mistpane that was running stepped aside; it was not started again (see the notes)."},
	};
	for (const auto &h : handovers) {
		Findings f = Typical();
		f.handover = h.handover;
		EXPECT_TRUE(LineOf(ComposeReport(f), L"Attach this file").ends_with(h.says)) << int(h.handover);
	}
	// The order of the parts.
	size_t at = 0;
	// Each search begins where the previous heading was found, so a heading that stands too early
	// is missed just like an absent one. The assert stops at the first miss, because later
	// searches would have no valid place to start from.
	for (const wchar_t *heading :
	     {L"# Mistpane check", L"## This computer", L"### Monitors", L"## Taskbars", L"### Is a look visible?",
	      L"## Events", L"## Start, search and Timeline", L"## Cost"}) {
		const size_t found = report.find(heading, at);
		ASSERT_NE(found, std::wstring::npos)
		    << "missing or out of order: " << std::string(heading, heading + wcslen(heading));
		at = found;
	}
	EXPECT_EQ(report.find(L"## Notes"), std::wstring::npos) << "notes without any";
}

TEST(CheckReport, SaysWhatWasNotSeenNotMeasuredOrNotAsked)
{
	Findings f = Typical();
	// One row with three outcomes: read but without the colour, not readable with its reason, and
	// a system look that can't be confirmed because neither colour was seen.
	f.taskbars[0].looks = {Read(0.0, 0xF0F0F0), Unread(L"BitBlt from the screen's DC failed: 0x80070006"),
	                       Read(0.0, 0xF0F0F0), 0.0};
	// No times but three failures: the row then gives the step's bound, 2000 ms from Typical, and
	// the count.
	f.steps[0].followed_ms.clear();
	f.steps[0].not_followed = 3;
	// Neither times nor failures, so the row must say "not measured" rather than claim that the
	// look did not follow.
	Step restored;
	restored.action = L"restored";
	restored.bound_ms = 2000;
	f.steps.push_back(restored);
	// Resets the measured totals too, so the reason is printed instead of a row of rates.
	f.cost = {};
	f.cost.why_not = L"another start of Mistpane took over";
	f.notes = {L"Skipped: the events of our own window (no time was left)."};

	struct StartCase {
		StartWatch::Outcome outcome;
		std::wstring line;
	};
	const StartCase starts[] = {
	    {StartWatch::Outcome::NotSeen, L"The Start menu was not seen open within 10 s of the question (either it was "
	                                   L"not opened, or the app-visibility service did not say so)."},
	    {StartWatch::Outcome::Declined, L"Not seen: the question was closed without the Start menu being opened."},
	    {StartWatch::Outcome::NoService,
	     L"Not asked: the app-visibility service did not answer, so an open Start menu could not be seen."},
	    {StartWatch::Outcome::Skipped, L"Not asked, or not to the end: the check ended before this step."},
	};
	// Only the Start outcome changes from round to round; the other lines are checked again each
	// time, as they must not depend on it. The limit of 10000 ms appears as 10 s, and only in the
	// NotSeen text.
	for (const auto &start : starts) {
		f.start = {start.outcome, 0, 10000};
		const std::wstring report = ComposeReport(f);
		struct Case {
			std::wstring start, line;
		};
		// Twelve characters of the expected Start line are enough to find it: they reach past "Not
		// asked", where one text goes on with a colon and another with a comma.
		const Case cases[] = {
		    {L"| 1 | not", L"| 1 | not seen (0 % of its colour, mean #F0F0F0) | could not read (BitBlt from the "
		                   L"screen's DC failed: 0x80070006) | not seen (mean #F0F0F0) |"},
		    {L"| maximised", L"| maximised | EVENT_OBJECT_LOCATIONCHANGE | none | did not follow within 2000 ms 3 "
		                     L"times |"},
		    {L"| restored", L"| restored | none | none | not measured |"},
		    {L"Not measured", L"Not measured: another start of Mistpane took over."},
		    {L"- ", L"- Skipped: the events of our own window (no time was left)."},
		    {start.line.substr(0, 12), start.line},
		};
		for (const auto &c : cases) {
			EXPECT_EQ(LineOf(report, c.start), c.line);
		}
	}

	// Findings with nothing filled in, as after a check that ended at once: the report must still
	// compose, with a sentence in place of each empty table.
	Findings bare;
	const std::wstring report = ComposeReport(bare);
	EXPECT_EQ(LineOf(report, L"None found"), L"None found (EnumDisplayMonitors).");
	// The colon skips the monitors' line, which goes on with a bracket and stands earlier in the
	// report.
	EXPECT_EQ(LineOf(report, L"None found:"),
	          L"None found: no window of class Shell_TrayWnd or Shell_SecondaryTrayWnd.");
	EXPECT_EQ(report.find(L"### Is a look visible?"), std::wstring::npos);
	// Without a reason of its own, the cost part falls back to this general one.
	EXPECT_EQ(LineOf(report, L"Not measured: the check"), L"Not measured: the check ended before this step.");
}
