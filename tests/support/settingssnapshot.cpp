/*
 * Copies the program's settings into one plain value, writes such a value back, and compares and
 * prints it. A table of member pointers ties each look's fields to its entry in LOOKS, so that
 * copying both ways, comparing and printing can loop over the looks. The settings outside the
 * looks are listed by hand in each of these functions, and a new one has to be added to all of
 * them.
 */
#include "settingssnapshot.hpp"

namespace testsupport
{

namespace
{
// Each look's fields of the snapshot, indexed by Look.
struct LookFields {
	TASKBAR_APPEARANCE Settings::*appearance;
	bool Settings::*enabled; // null for the regular look, which has no switch
	const char *name;
};
// Current and Apply use one index for this table and for LOOKS. A row out of order would put one
// look's values into another look's fields.
constexpr LookFields kLooks[kLookCount] = {
    {&Settings::regular, nullptr, "regular"},
    {&Settings::maximised, &Settings::dynamic_ws, "maximised"},
    {&Settings::start, &Settings::dynamic_start, "start"},
    {&Settings::cortana, &Settings::dynamic_cortana, "cortana"},
    {&Settings::timeline, &Settings::dynamic_timeline, "timeline"},
};
} // namespace

Settings Settings::Current()
{
	using namespace Config;
	Settings s{};
	for (unsigned i = 0; i < kLookCount; ++i) {
		LOOK_SETTINGS &look = LOOKS[i];
		s.*kLooks[i].appearance = {Load(look.APPEARANCE.ACCENT), Load(look.APPEARANCE.COLOR)};
		if (kLooks[i].enabled) {
			s.*kLooks[i].enabled = Load(look.ENABLED);
		}
	}
	s.regular_on_peek = Load(DYNAMIC_REGULAR_ON_PEEK);
	s.peek = Load(PEEK_MODE);
	s.peek_only_main = Load(PEEK_ONLY_MAIN);
	s.sleep_time = Load(SLEEP_TIME);
	s.no_tray = Load(NO_TRAY);
	s.verbose = Load(VERBOSE);
	return s;
}

namespace
{
// The settings are constant-initialised, so this sees the program's defaults.
const Settings defaults = Settings::Current();
} // namespace

const Settings &Settings::Defaults()
{
	return defaults;
}

// The values are stored one after another with no lock around them all, so another thread can
// meanwhile read a mix of old and new.
void Settings::Apply() const
{
	using namespace Config;
	for (unsigned i = 0; i < kLookCount; ++i) {
		LOOK_SETTINGS &look = LOOKS[i];
		Store(look.APPEARANCE.ACCENT, (this->*kLooks[i].appearance).ACCENT);
		Store(look.APPEARANCE.COLOR, (this->*kLooks[i].appearance).COLOR);
		if (kLooks[i].enabled) {
			Store(look.ENABLED, this->*kLooks[i].enabled);
		}
	}
	Store(DYNAMIC_REGULAR_ON_PEEK, regular_on_peek);
	Store(PEEK_MODE, peek);
	Store(PEEK_ONLY_MAIN, peek_only_main);
	Store(SLEEP_TIME, sleep_time);
	Store(NO_TRAY, no_tray);
	Store(VERBOSE, verbose);
}

bool Settings::operator==(const Settings &o) const
{
	for (const auto &look : kLooks) {
		const TASKBAR_APPEARANCE &a = this->*look.appearance, &b = o.*look.appearance;
		// look.enabled is tested first because reading through a null member pointer is undefined.
		if (a.ACCENT != b.ACCENT || a.COLOR != b.COLOR || (look.enabled && this->*look.enabled != o.*look.enabled)) {
			return false;
		}
	}
	return regular_on_peek == o.regular_on_peek && peek == o.peek && peek_only_main == o.peek_only_main &&
	       sleep_time == o.sleep_time && no_tray == o.no_tray && verbose == o.verbose;
}

std::ostream &operator<<(std::ostream &out, const Settings &s)
{
	for (const auto &look : kLooks) {
		const TASKBAR_APPEARANCE &a = s.*look.appearance;
		// std::hex stays in force on a stream, so std::dec has to follow the colour. Accent 2 with
		// colour 0x80 prints as "start=2/0x80 " for the start look.
		out << look.name << "=" << static_cast<int>(a.ACCENT) << "/0x" << std::hex << a.COLOR << std::dec << " ";
	}
	// sleep_time is a uint8_t, which a stream prints as a character; without the cast a value of
	// 10 would come out as a line break.
	return out << "ws=" << s.dynamic_ws << " peek-regular=" << s.regular_on_peek << " start=" << s.dynamic_start
	           << " cortana=" << s.dynamic_cortana << " timeline=" << s.dynamic_timeline
	           << " peek=" << static_cast<int>(s.peek) << " only-main=" << s.peek_only_main
	           << " sleep=" << static_cast<int>(s.sleep_time) << " no-tray=" << s.no_tray << " verbose=" << s.verbose;
}

} // namespace testsupport
