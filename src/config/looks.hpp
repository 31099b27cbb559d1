#pragma once
// One row per look, indexed by Look: the names it has in config.cfg and in
// the tray menu. The reader and the writer of the file (configtext.cpp), the
// menu (tray.cpp) and the worker all go through Settings::LOOKS and this table,
// so they cannot disagree on the looks there are; a new look is a row here,
// its settings in Settings::LOOKS, its items in the menu resource and its place
// in the choice of looks (app/decision.cpp).
#include <string_view>

#include "config/valuetypes.hpp"
#include "menuids.h"

struct LookRow {
	Look look;
	// The look's keys: its switch is the prefix itself, its appearance keys
	// are "accent", "color", "tint" and "opacity", after the prefix and a
	// dash. The regular look has no prefix and no switch.
	std::wstring_view prefix;
	// The line above the look's keys in a saved file; empty for the regular
	// look, whose keys open the file.
	std::wstring_view comment;
	// How a report of a bad colour or opacity names the look.
	std::wstring_view what;
	// Its menu items: the switch (0 for the regular look), the colour, and the
	// first of its five accent items, which follow each other in the order
	// normal, clear, opaque, blur, acrylic.
	unsigned switch_item;
	unsigned color_item;
	unsigned normal_item;

	// The look's acrylic item, which systems without acrylic do not have.
	constexpr unsigned acrylic_item() const { return normal_item + 4; }
};

inline constexpr LookRow kLookRows[kLookCount] = {
    {Look::Regular, L"", L"", L"", 0, IDM_REGULAR_COLOR, IDM_REGULAR_NORMAL},
    {Look::Maximised, L"dynamic-ws", L"; Dynamic Windows. State to use when a window is maximised.",
     L"dynamic windows ", IDM_MAXIMISED_ENABLE, IDM_MAXIMISED_COLOR, IDM_MAXIMISED_NORMAL},
    {Look::Start, L"dynamic-start", L"; Dynamic Start. State to use when the start menu is opened.", L"dynamic start ",
     IDM_START_ENABLE, IDM_START_COLOR, IDM_START_NORMAL},
    {Look::Cortana, L"dynamic-cortana", L"; Dynamic Cortana. State to use when Cortana or the search menu is opened.",
     L"dynamic Cortana ", IDM_CORTANA_ENABLE, IDM_CORTANA_COLOR, IDM_CORTANA_NORMAL},
    {Look::Timeline, L"dynamic-timeline",
     L"; Dynamic Timeline. State to use when the timeline (or task view on older builds) is opened.",
     L"dynamic timeline ", IDM_TIMELINE_ENABLE, IDM_TIMELINE_COLOR, IDM_TIMELINE_NORMAL},
};

constexpr bool RowsFollowTheLooks()
{
	for (unsigned i = 0; i < kLookCount; ++i) {
		if (static_cast<unsigned>(kLookRows[i].look) != i) {
			return false;
		}
	}
	return true;
}
static_assert(RowsFollowTheLooks(), "kLookRows is indexed by Look");

constexpr const LookRow &RowOf(Look look)
{
	return kLookRows[static_cast<unsigned>(look)];
}
