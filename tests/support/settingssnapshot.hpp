#pragma once
// Every setting at once, to reset them between cases and to compare a whole
// state with one assertion.
#include <cstdint>
#include <ostream>

#include "config/config.hpp"

namespace testsupport
{

struct Settings {
	TASKBAR_APPEARANCE regular, maximised, start, cortana, timeline;
	bool dynamic_ws, regular_on_peek, dynamic_start, dynamic_cortana, dynamic_timeline;
	Config::PEEK peek;
	bool peek_only_main;
	uint8_t sleep_time;
	bool no_tray, verbose;

	static Settings Current();
	// What the program starts with: captured before any test ran.
	static const Settings &Defaults();
	void Apply() const;
	bool operator==(const Settings &other) const;
};
std::ostream &operator<<(std::ostream &out, const Settings &settings);

} // namespace testsupport
