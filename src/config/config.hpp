#pragma once
#include <atomic>
#include <cstddef>
#include <cstdint>

#include "config/valuetypes.hpp"

// Everything the user can configure. The fields are constant-initialised
// with their defaults, so they hold before any code runs.
//
// Thread rule: the worker reads these while the main thread, an editor thread
// or a colour-picker thread writes them, without a lock. Every access goes
// through Config::Load / Config::Store (relaxed atomic_ref), so each field is
// read and written as one unit; nothing relies on consistency across fields.

struct TASKBAR_APPEARANCE {
	swca::ACCENT ACCENT;
	COLOR COLOR;
};

namespace Config
{

// One look's settings: the appearance its taskbars get and the switch of its
// dynamic mode. The regular look has no switch; its ENABLED stays true.
struct LOOK_SETTINGS {
	TASKBAR_APPEARANCE APPEARANCE;
	bool ENABLED;
};

// Every look's settings, indexed by Look (config/looks.hpp names each row's
// keys and menu items).
inline LOOK_SETTINGS LOOKS[kLookCount] = {
    {{swca::ACCENT::Clear, 0x00000000}, true},  // regular
    {{swca::ACCENT::Blur, 0xAA000000}, true},   // maximised window
    {{swca::ACCENT::Normal, 0x00000000}, true}, // Start
    {{swca::ACCENT::Normal, 0x00000000}, true}, // search
    {{swca::ACCENT::Normal, 0x00000000}, true}, // Timeline
};

constexpr LOOK_SETTINGS &SettingsOf(Look look) noexcept
{
	return LOOKS[static_cast<std::size_t>(look)];
}

// The names the engine, the menu and the tests know each look's fields by.
inline TASKBAR_APPEARANCE &REGULAR_APPEARANCE = SettingsOf(Look::Regular).APPEARANCE;
inline bool &DYNAMIC_WS = SettingsOf(Look::Maximised).ENABLED;
inline TASKBAR_APPEARANCE &MAXIMISED_APPEARANCE = SettingsOf(Look::Maximised).APPEARANCE;
inline bool &DYNAMIC_START = SettingsOf(Look::Start).ENABLED;
inline TASKBAR_APPEARANCE &START_APPEARANCE = SettingsOf(Look::Start).APPEARANCE;
inline bool &DYNAMIC_CORTANA = SettingsOf(Look::Cortana).ENABLED;
inline TASKBAR_APPEARANCE &CORTANA_APPEARANCE = SettingsOf(Look::Cortana).APPEARANCE;
inline bool &DYNAMIC_TIMELINE = SettingsOf(Look::Timeline).ENABLED;
inline TASKBAR_APPEARANCE &TIMELINE_APPEARANCE = SettingsOf(Look::Timeline).APPEARANCE;

inline bool DYNAMIC_REGULAR_ON_PEEK = true;
inline PEEK PEEK_MODE = PEEK::Dynamic;
inline bool PEEK_ONLY_MAIN = true;
inline uint8_t SLEEP_TIME = 10;
inline bool NO_TRAY = false;
inline bool VERBOSE = false;

// Only single fields of their natural width qualify: a whole appearance
// record (8 bytes, aligned to 4) would need an alignment it does not have.
template <typename T>
concept SharedField = std::atomic_ref<T>::is_always_lock_free && alignof(T) >= std::atomic_ref<T>::required_alignment;

template <SharedField T> inline T Load(T &field) noexcept
{
	return std::atomic_ref<T>(field).load(std::memory_order_relaxed);
}
template <SharedField T, typename U> inline void Store(T &field, U value) noexcept
{
	std::atomic_ref<T>(field).store(static_cast<T>(value), std::memory_order_relaxed);
}
} // namespace Config
