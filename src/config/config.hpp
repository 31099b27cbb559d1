#pragma once
#include <atomic>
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

inline TASKBAR_APPEARANCE REGULAR_APPEARANCE = {swca::ACCENT::Clear, 0x00000000};
inline bool DYNAMIC_WS = true;
inline TASKBAR_APPEARANCE MAXIMISED_APPEARANCE = {swca::ACCENT::Blur, 0xAA000000};
inline bool DYNAMIC_REGULAR_ON_PEEK = true;
inline bool DYNAMIC_START = true;
inline TASKBAR_APPEARANCE START_APPEARANCE = {swca::ACCENT::Normal, 0x00000000};
inline bool DYNAMIC_CORTANA = true;
inline TASKBAR_APPEARANCE CORTANA_APPEARANCE = {swca::ACCENT::Normal, 0x00000000};
inline bool DYNAMIC_TIMELINE = true;
inline TASKBAR_APPEARANCE TIMELINE_APPEARANCE = {swca::ACCENT::Normal, 0x00000000};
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
