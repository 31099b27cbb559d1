// The precedence of the looks as a table, without a window: the situation
// the events gathered and what each taskbar gets.
#include <gtest/gtest.h>

#include "app/decision.hpp"

namespace
{

using Config::PEEK;

// Two taskbars: the main one on monitor A, a secondary one on monitor B. C
// has no taskbar.
const HMONITOR A = reinterpret_cast<HMONITOR>(0xA0), B = reinterpret_cast<HMONITOR>(0xB0),
               C = reinterpret_cast<HMONITOR>(0xC0);
// Decide's looks come back in the order of these slots, so looks[0] belongs to the taskbar on A
// and looks[1] to the one on B. The flag marks the main taskbar.
const std::vector<TaskbarSlot> kSlots = {{A, true}, {B, false}};

// One situation and what must come of it: a and b are the looks expected for the slots of A and B,
// peek whether the button shows. A row that gives no switches runs with the defaults of Switches.
struct Row {
	const char *name;
	Facts facts;
	Look a, b;
	bool peek;
	Switches switches = {};
};

// Takes no high contrast, so a situation made here leaves that fact at its default; the high
// contrast test sets it on its own copy.
Facts With(std::unordered_set<HMONITOR> maximised, Front front = Front::None, HMONITOR front_monitor = nullptr,
           bool start = false, bool peeking = false)
{
	// The values go in by position, so their order has to follow that of Facts.
	return {std::move(maximised), front, front_monitor, start, peeking};
}

// Takes a pointer to member so that one helper can turn off any single switch. The others keep
// their defaults: with A maximised, turning off dynamic_ws changes A's look from Maximised to
// Regular.
Switches Off(bool Switches::*flag)
{
	Switches s;
	s.*flag = false;
	return s;
}

Switches Peek(PEEK mode, bool only_main = true, bool dynamic_ws = true)
{
	Switches s;
	s.peek_mode = mode;
	s.peek_only_main = only_main;
	s.dynamic_ws = dynamic_ws;
	return s;
}

// Together the rows fix the order of precedence: Timeline beats peeking, peeking beats Start,
// Start beats search, and search beats a maximised window. Timeline and peeking reach both
// taskbars, while the others touch only the taskbar on their own monitor.
TEST(Decision, EachSituationGivesEachTaskbarTheStrongestLook)
{
	using enum Look;
	// The button's column follows the maximised windows, not the look: with dynamic_ws off and A
	// maximised, A is Regular and the button still shows.
	const Row rows[] = {
	    {"nothing", With({}), Regular, Regular, false},
	    {"maximised on the main monitor", With({A}), Maximised, Regular, true},
	    {"maximised on the secondary only: peek for the main only", With({B}), Regular, Maximised, false},
	    {"maximised where no taskbar is", With({C}), Regular, Regular, false},
	    {"dynamic windows off", With({A}), Regular, Regular, true, Off(&Switches::dynamic_ws)},
	    {"Start on the foreground's monitor", With({A, B}, Front::Other, B, true), Maximised, Start, true},
	    {"Start with no foreground window", With({}, Front::None, nullptr, true), Regular, Regular, false},
	    {"Start where no taskbar is", With({}, Front::Other, C, true), Regular, Regular, false},
	    {"Start off", With({A}, Front::Other, A, true), Maximised, Regular, true, Off(&Switches::dynamic_start)},
	    {"search in front", With({A}, Front::Search, A), Cortana, Regular, true},
	    {"search off", With({A}, Front::Search, A), Maximised, Regular, true, Off(&Switches::dynamic_cortana)},
	    {"Start beats search", With({}, Front::Search, A, true), Start, Regular, false},
	    {"Start open, search off: still Start", With({}, Front::Search, A, true), Start, Regular, false,
	     Off(&Switches::dynamic_cortana)},
	    {"peek: regular everywhere", With({A, B}, Front::Other, A, true, true), Regular, Regular, true},
	    {"peek without regular-on-peek", With({A}, Front::Other, A, true, true), Start, Regular, true,
	     Off(&Switches::regular_on_peek)},
	    {"Timeline everywhere", With({A, B}, Front::Timeline, C, true, true), Timeline, Timeline, true},
	    {"Timeline off", With({A}, Front::Timeline, A), Maximised, Regular, true, Off(&Switches::dynamic_timeline)},
	    {"peek button shown", With({}), Regular, Regular, true, Peek(PEEK::Show)},
	    {"peek button hidden", With({A}), Maximised, Regular, false, Peek(PEEK::Hide)},
	    {"dynamic peek from any taskbar", With({B}), Regular, Maximised, true, Peek(PEEK::Dynamic, false)},
	    {"dynamic peek without dynamic windows", With({A}), Regular, Regular, true, Peek(PEEK::Dynamic, true, false)},
	};
	for (const Row &row : rows) {
		SCOPED_TRACE(row.name);
		const Choice choice = Decide(row.switches, row.facts, kSlots);
		// An assertion that ends the test, since the lines below index both looks.
		ASSERT_EQ(choice.looks.size(), 2u);
		EXPECT_EQ(choice.looks[0], row.a);
		EXPECT_EQ(choice.looks[1], row.b);
		EXPECT_EQ(choice.show_peek, row.peek);
		EXPECT_FALSE(choice.system_look);
	}
}

// High contrast outranks every situation of the table above, and even PEEK::Hide, which hides the
// button there.
TEST(Decision, HighContrastGivesEveryTaskbarTheSystemLookAndShowsThePeekButton)
{
	struct Case {
		const char *name;
		Facts facts;
		Switches switches = {};
	};
	const Case cases[] = {
	    {"nothing", With({})},
	    {"maximised everywhere", With({A, B})},
	    {"Start open", With({}, Front::Other, A, true)},
	    {"search in front", With({}, Front::Search, B)},
	    {"Timeline", With({}, Front::Timeline, A)},
	    {"peeking", With({A}, Front::Other, A, false, true)},
	    {"peek button hidden by the settings", With({}), Peek(PEEK::Hide)},
	};
	// Taken by value because the cases are const and each needs high contrast switched on.
	for (Case c : cases) {
		SCOPED_TRACE(c.name);
		c.facts.high_contrast = true;
		const Choice choice = Decide(c.switches, c.facts, kSlots);
		EXPECT_TRUE(choice.system_look);
		EXPECT_TRUE(choice.show_peek);
	}
}

// With A maximised the main taskbar would show the button, as the table has it. Here the only slot
// is not the main one, so it gets the look without the button.
TEST(Decision, ASecondaryTaskbarThatTookTheMainMonitorsEntryDoesNotShowThePeekButton)
{
	// A later taskbar window replaces the main one's entry on its monitor.
	const Choice choice = Decide(Switches{}, With({A}), {{A, false}});
	EXPECT_EQ(choice.looks[0], Look::Maximised);
	EXPECT_FALSE(choice.show_peek);
}

} // namespace
