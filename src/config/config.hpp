#pragma once
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>

#include "config/valuetypes.hpp"

// Everything the user can configure, as one value.
//
// Thread rule: the settings in force are published whole, as an immutable
// snapshot (Config::Current), the way the blacklist's lists are. A reload,
// a menu command or the colour dialog makes a new record and publishes it;
// a reader keeps its snapshot as long as it likes and sees every field of one
// and the same record. The worker takes one snapshot per iteration, so a
// taskbar never gets one record's accent with another's colour.

struct TASKBAR_APPEARANCE {
	swca::ACCENT ACCENT;
	COLOR COLOR;
	bool operator==(const TASKBAR_APPEARANCE &) const = default;
};

namespace Config
{
// One look's settings: the appearance its taskbars get and the switch of its
// dynamic mode. The regular look has no switch; its ENABLED stays true.
struct LOOK_SETTINGS {
	TASKBAR_APPEARANCE APPEARANCE;
	bool ENABLED;
	bool operator==(const LOOK_SETTINGS &) const = default;
};
} // namespace Config

struct Settings {
	// Every look's settings, indexed by Look (config/looks.hpp names each
	// row's keys and menu items).
	Config::LOOK_SETTINGS LOOKS[kLookCount] = {
	    {{swca::ACCENT::Clear, 0x00000000}, true},  // regular
	    {{swca::ACCENT::Blur, 0xAA000000}, true},   // maximised window
	    {{swca::ACCENT::Normal, 0x00000000}, true}, // Start
	    {{swca::ACCENT::Normal, 0x00000000}, true}, // search
	    {{swca::ACCENT::Normal, 0x00000000}, true}, // Timeline
	};
	bool DYNAMIC_REGULAR_ON_PEEK = true;
	Config::PEEK PEEK_MODE = Config::PEEK::Dynamic;
	bool PEEK_ONLY_MAIN = true;
	uint8_t SLEEP_TIME = 10;
	bool NO_TRAY = false;
	bool VERBOSE = false;

	constexpr Config::LOOK_SETTINGS &look(Look which) noexcept { return LOOKS[static_cast<std::size_t>(which)]; }
	constexpr const Config::LOOK_SETTINGS &look(Look which) const noexcept
	{
		return LOOKS[static_cast<std::size_t>(which)];
	}
	bool operator==(const Settings &) const = default;
};

namespace Config
{
// The settings in force: never null, the defaults until the first publish.
// Any thread.
std::shared_ptr<const Settings> Current();
// Puts `settings` in force whole. Any thread.
void Publish(const Settings &settings);
// Edits a copy of the settings in force and publishes it, as one step: two
// threads' edits never lose one another. `edit` runs under the settings' edit
// lock, which only writers take, before the log's (a reload logs its bad
// lines there): it shows no box, waits for nothing and takes no other lock.
// Any thread.
void Change(const std::function<void(Settings &)> &edit);

// One field of the record, for the code that binds a setting by where it is
// (the menu, the colour dialog).
template <typename T> using Field = std::function<T &(Settings &)>;
// The field's value in the settings in force.
template <typename T> T ValueOf(const Field<T> &field)
{
	Settings settings = *Current();
	return field(settings);
}
} // namespace Config
