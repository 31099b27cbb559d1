#include "settingssnapshot.hpp"

namespace testsupport
{

Settings Settings::Current()
{
	using namespace Config;
	const auto appearance = [](TASKBAR_APPEARANCE &a) { return TASKBAR_APPEARANCE{Load(a.ACCENT), Load(a.COLOR)}; };
	return {appearance(REGULAR_APPEARANCE),
	        appearance(MAXIMISED_APPEARANCE),
	        appearance(START_APPEARANCE),
	        appearance(CORTANA_APPEARANCE),
	        appearance(TIMELINE_APPEARANCE),
	        Load(DYNAMIC_WS),
	        Load(DYNAMIC_REGULAR_ON_PEEK),
	        Load(DYNAMIC_START),
	        Load(DYNAMIC_CORTANA),
	        Load(DYNAMIC_TIMELINE),
	        Load(PEEK_MODE),
	        Load(PEEK_ONLY_MAIN),
	        Load(SLEEP_TIME),
	        Load(NO_TRAY),
	        Load(VERBOSE)};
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

void Settings::Apply() const
{
	using namespace Config;
	const auto appearance = [](TASKBAR_APPEARANCE &field, const TASKBAR_APPEARANCE &value) {
		Store(field.ACCENT, value.ACCENT);
		Store(field.COLOR, value.COLOR);
	};
	appearance(REGULAR_APPEARANCE, regular);
	appearance(MAXIMISED_APPEARANCE, maximised);
	appearance(START_APPEARANCE, start);
	appearance(CORTANA_APPEARANCE, cortana);
	appearance(TIMELINE_APPEARANCE, timeline);
	Store(DYNAMIC_WS, dynamic_ws);
	Store(DYNAMIC_REGULAR_ON_PEEK, regular_on_peek);
	Store(DYNAMIC_START, dynamic_start);
	Store(DYNAMIC_CORTANA, dynamic_cortana);
	Store(DYNAMIC_TIMELINE, dynamic_timeline);
	Store(PEEK_MODE, peek);
	Store(PEEK_ONLY_MAIN, peek_only_main);
	Store(SLEEP_TIME, sleep_time);
	Store(NO_TRAY, no_tray);
	Store(VERBOSE, verbose);
}

bool Settings::operator==(const Settings &o) const
{
	const auto same = [](const TASKBAR_APPEARANCE &a, const TASKBAR_APPEARANCE &b) {
		return a.ACCENT == b.ACCENT && a.COLOR == b.COLOR;
	};
	return same(regular, o.regular) && same(maximised, o.maximised) && same(start, o.start) &&
	       same(cortana, o.cortana) && same(timeline, o.timeline) && dynamic_ws == o.dynamic_ws &&
	       regular_on_peek == o.regular_on_peek && dynamic_start == o.dynamic_start &&
	       dynamic_cortana == o.dynamic_cortana && dynamic_timeline == o.dynamic_timeline && peek == o.peek &&
	       peek_only_main == o.peek_only_main && sleep_time == o.sleep_time && no_tray == o.no_tray &&
	       verbose == o.verbose;
}

std::ostream &operator<<(std::ostream &out, const Settings &s)
{
	const auto appearance = [&out](const char *name, const TASKBAR_APPEARANCE &a) {
		out << name << "=" << static_cast<int>(a.ACCENT) << "/0x" << std::hex << a.COLOR << std::dec << " ";
	};
	appearance("regular", s.regular);
	appearance("maximised", s.maximised);
	appearance("start", s.start);
	appearance("cortana", s.cortana);
	appearance("timeline", s.timeline);
	return out << "ws=" << s.dynamic_ws << " peek-regular=" << s.regular_on_peek << " start=" << s.dynamic_start
	           << " cortana=" << s.dynamic_cortana << " timeline=" << s.dynamic_timeline
	           << " peek=" << static_cast<int>(s.peek) << " only-main=" << s.peek_only_main
	           << " sleep=" << static_cast<int>(s.sleep_time) << " no-tray=" << s.no_tray << " verbose=" << s.verbose;
}

} // namespace testsupport
