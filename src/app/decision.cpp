/*
 * Turns the settings and the facts of the moment into one look per taskbar and a single
 * peek-button answer. Looks are written from weakest to strongest, so a later step overwrites an
 * earlier one and the order of the blocks is the precedence.
 */
#include "app/decision.hpp"

#include <algorithm>

Switches Switches::FromSettings(const Settings &settings)
{
	Switches s;
	s.dynamic_ws = settings.look(Look::Maximised).ENABLED;
	s.regular_on_peek = settings.DYNAMIC_REGULAR_ON_PEEK;
	s.dynamic_start = settings.look(Look::Start).ENABLED;
	s.dynamic_cortana = settings.look(Look::Cortana).ENABLED;
	s.dynamic_timeline = settings.look(Look::Timeline).ENABLED;
	s.peek_mode = settings.PEEK_MODE;
	s.peek_only_main = settings.PEEK_ONLY_MAIN;
	return s;
}

Choice Decide(const Switches &switches, const Facts &facts, const std::vector<TaskbarSlot> &slots)
{
	Choice choice{std::vector<Look>(slots.size(), Look::Regular), switches.peek_mode == Config::PEEK::Show};
	if (facts.high_contrast) {
		choice.show_peek = true;
		choice.system_look = true;
		return choice;
	}

	for (size_t i = 0; i < slots.size(); ++i) {
		if (!facts.maximised.contains(slots[i].monitor)) {
			continue;
		}
		if (switches.dynamic_ws) {
			choice.looks[i] = Look::Maximised;
		}
		// One qualifying taskbar is enough to show the button for all; this works even with
		// dynamic_ws off.
		if (switches.peek_mode == Config::PEEK::Dynamic && (!switches.peek_only_main || slots[i].main)) {
			choice.show_peek = true;
		}
	}

	if (facts.front != Front::None) {
		const auto front = std::find_if(slots.begin(), slots.end(),
		                                [&](const TaskbarSlot &slot) { return slot.monitor == facts.front_monitor; });
		// With the foreground window on a monitor without a taskbar, no look changes here.
		if (front != slots.end()) {
			Look &look = choice.looks[front - slots.begin()];
			if (switches.dynamic_cortana && !facts.start_open && facts.front == Front::Search) {
				look = Look::Cortana;
			}
			// If Start is open but dynamic_start is off, the taskbar keeps its maximised or
			// regular look.
			if (switches.dynamic_start && facts.start_open) {
				look = Look::Start;
			}
		}
	}

	// Only the looks go back; show_peek keeps its value.
	if (switches.dynamic_ws && switches.regular_on_peek && facts.peeking) {
		std::fill(choice.looks.begin(), choice.looks.end(), Look::Regular);
	}
	if (facts.front == Front::Timeline && switches.dynamic_timeline) {
		std::fill(choice.looks.begin(), choice.looks.end(), Look::Timeline);
	}
	return choice;
}
