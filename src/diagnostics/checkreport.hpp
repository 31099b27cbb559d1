#pragma once
// What "Mistpane.exe --check" found out, and the Markdown report made of it.
// The check (main/check.cpp) measures; everything here is plain data and
// pure functions of it, so what a user attaches to a bug report can be
// checked case by case without a Windows machine.
//
// Nothing personal goes in: no window title but our own, no user name (a
// folder is shown from %APPDATA%, %LOCALAPPDATA% or %USERPROFILE% on).
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace check
{

// One fact about this computer and how the check knows it.
struct Fact {
	std::wstring what, value, how;
};

// What the screen showed while a look was on a taskbar.
struct PixelReading {
	bool read = false;     // false: the pixels could not be read
	std::wstring why_not;  // with read false: the call that failed, or why nothing was read
	double own_share = 0;  // share of the taskbar's pixels close to the look's own colour
	unsigned mean_rgb = 0; // mean colour of the taskbar's pixels, 0xRRGGBB
	double after_ms = 0;   // how long after the look was applied it was read (last reading)
};

enum class Seen { Seen, NotSeen, CouldNotRead };

// At least this share of the taskbar's pixels must be close to a look's
// colour for the look to count as seen: icons, the clock and the buttons
// cover the rest.
inline constexpr double kSeenShare = 0.3;

// The verdicts for the two opaque looks and the system's own look, in that
// order, from what was read under each. An opaque look is seen when enough
// of the taskbar took its colour; the system look is seen when both opaque
// looks were, and it took neither colour: when the opaque looks changed
// nothing on the screen, the system look cannot be told from nothing at all.
struct LookReadings {
	PixelReading first, second, system;
	// The share of the system look's pixels close to either opaque colour
	// (the larger of the two).
	double system_share_of_opaque = 0;
};
struct LookVerdicts {
	Seen first, second, system;
	bool operator==(const LookVerdicts &) const = default;
};
LookVerdicts JudgeLooks(const LookReadings &readings);

struct Taskbar {
	std::wstring window_class;
	int monitor = 0; // 1-based, in the order of the monitors' table; 0: none found
	int width = 0, height = 0;
	std::wstring kind; // "classic", "XAML-hosted", or why it is not known
	std::wstring kind_how;
	std::wstring peek_button; // what was found of it, or "none"
	LookReadings looks;
};

// One kind of change made to the check's own window, over every time it was
// made.
struct Step {
	std::wstring action;
	// The hooked events that arrived for our window after the change, in
	// the order they first did, and those that did not.
	std::vector<std::wstring> arrived, missing;
	// Milliseconds from the change to the taskbar's look, each time it
	// followed; `expected_look` false: this change asks for no other look.
	bool expected_look = true;
	std::vector<double> followed_ms;
	int not_followed = 0;
	double bound_ms = 0; // how long each time was waited for
};

struct Service {
	std::wstring name, answered, how;
};

struct StartWatch {
	// Declined: the user closed the question without opening the Start menu.
	enum class Outcome { Seen, NotSeen, Declined, NoService, Skipped } outcome = Outcome::Skipped;
	double after_ms = 0; // with Seen: after the question was shown
	double bound_ms = 0;
};

struct Cost {
	bool measured = false;
	double seconds = 0;
	unsigned accent_calls = 0;
	double cpu_ms = 0; // of the whole process, kernel and user
	std::wstring why_not;
};

struct Findings {
	std::wstring version;    // of Mistpane
	std::wstring checked_at; // local time, as written at the top
	double seconds = 0;      // how long the whole check took
	std::vector<Fact> system;
	std::vector<std::wstring> monitors; // one line per monitor, in order
	std::vector<Taskbar> taskbars;
	unsigned first_colour = 0, second_colour = 0; // the opaque looks, 0xRRGGBB
	std::vector<Step> steps;
	std::wstring steps_note;
	std::vector<Service> services;
	StartWatch start;
	Cost cost;
	std::vector<std::wstring> notes; // steps cut short, what went wrong
	// The running instance and the check: none ran, it stepped aside and was
	// started again afterwards, or it stepped aside and was not (a start
	// during the check took over, or it could not be started).
	enum class Handover { NoneRan, StartedAgain, NotStartedAgain } handover = Handover::NoneRan;
};

// The whole report, Markdown, as the file holds it (before its encoding as
// UTF-8).
std::wstring ComposeReport(const Findings &findings);

// The least, the middle (the mean of the two middle ones for an even count)
// and the largest of the values; nothing for none.
struct Spread {
	double min, median, max;
	bool operator==(const Spread &) const = default;
};
std::optional<Spread> SpreadOf(std::vector<double> values);

// A folder as the report shows it: from the deepest of the named roots that
// holds it on ("%LOCALAPPDATA%\Mistpane\Logs"), compared without case; a
// folder under none of them is not shown at all, since its path may hold
// the user's name.
std::wstring ShownFolder(const std::wstring &folder, const std::vector<std::pair<std::wstring, std::wstring>> &roots);

// A Markdown table cell: '|' and line ends would end the cell or the row.
std::wstring Cell(const std::wstring &text);

} // namespace check
