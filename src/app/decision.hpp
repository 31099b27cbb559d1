#pragma once
#include <windows.h>

#include <unordered_set>
#include <vector>

#include "config/config.hpp"

// Which look each taskbar gets, from what the engine knows of the moment.
// A pure function: no window, no system call, no shared state, so the whole
// precedence can be checked as a table of situations.

// What the foreground window is. None: there is no foreground window.
enum class Front { None, Other, Search, Timeline };

// The settings the choice depends on.
struct Switches {
	bool dynamic_ws = true, regular_on_peek = true, dynamic_start = true, dynamic_cortana = true,
	     dynamic_timeline = true;
	Config::PEEK peek_mode = Config::PEEK::Dynamic;
	bool peek_only_main = true;
	bool operator==(const Switches &) const = default;

	// Whether the choice needs to know about maximised windows at all.
	bool needs_windows() const { return dynamic_ws || peek_mode == Config::PEEK::Dynamic; }
	// Whether the choice depends on what is in front: Start, search and the
	// Timeline, and the window a user is about to change.
	bool needs_front() const { return needs_windows() || dynamic_start || dynamic_cortana || dynamic_timeline; }
	static Switches FromSettings(const Settings &settings);
};

struct Facts {
	// Monitors that hold at least one qualifying maximised window, whether
	// or not they have a taskbar.
	std::unordered_set<HMONITOR> maximised;
	Front front = Front::None;
	HMONITOR front_monitor = nullptr;
	bool start_open = false;
	bool peeking = false;
	// Windows' high contrast is on.
	bool high_contrast = false;
};

struct TaskbarSlot {
	HMONITOR monitor;
	bool main; // this entry holds the main taskbar
};

struct Choice {
	std::vector<Look> looks; // one per slot, in the order given
	bool show_peek;
	// Every taskbar gets the system's own look instead of its look.
	bool system_look = false;
};

// High contrast beats everything: every taskbar gets the system look and
// the peek button is shown, whatever the settings say (a clear taskbar
// defeats a low-vision user's colour scheme). Otherwise, strongest first,
// for one taskbar: Timeline (every taskbar) > regular while
// peeking (every taskbar, only with dynamic windows and regular-on-peek) >
// Start (the foreground window's monitor) > search (the same) > maximised
// window (each monitor that has one) > regular. Start and search exclude
// each other: while Start is open the search test is skipped.
Choice Decide(const Switches &switches, const Facts &facts, const std::vector<TaskbarSlot> &slots);
