#pragma once
#include <windows.h>

#include <cstddef>
#include <cstdint>

#include "config/valuetypes.hpp"
#include "windows/window.hpp"

namespace swca
{
// The record SetWindowCompositionAttribute reads for the accent attribute.
struct AccentPolicy {
	ACCENT AccentState;
	int32_t AccentFlags;    // always 2
	uint32_t GradientColor; // 0xAABBGGRR: red in the lowest byte
	int32_t AnimationId;    // always 0
};

// The call's argument: which attribute, and where its record is.
struct CompositionAttributeData {
	int32_t Attribute; // 19: the accent policy
	void *Data;
	uint32_t SizeOfData;
};

static_assert(sizeof(AccentPolicy) == 16);
static_assert(offsetof(AccentPolicy, AccentState) == 0 && offsetof(AccentPolicy, AccentFlags) == 4 &&
              offsetof(AccentPolicy, GradientColor) == 8 && offsetof(AccentPolicy, AnimationId) == 12);
#ifndef _WIN64
static_assert(sizeof(CompositionAttributeData) == 12);
static_assert(offsetof(CompositionAttributeData, Attribute) == 0 && offsetof(CompositionAttributeData, Data) == 4 &&
              offsetof(CompositionAttributeData, SizeOfData) == 8);
#endif

inline constexpr int32_t kAccentPolicyAttribute = 19;

using SetWindowCompositionAttributeFn = BOOL(WINAPI *)(HWND, CompositionAttributeData *);

// user32's undocumented export, resolved by name during static
// initialisation; null when the system has none. Every accent record the
// program hands to the platform goes through this pointer, which makes it
// the one place a test can replace to see them.
extern SetWindowCompositionAttributeFn SetWindowCompositionAttribute;
} // namespace swca

// Puts an appearance on a taskbar. Normal asks the taskbar to redraw in the
// system look, unless `system_look_asked` says it was asked since its last
// accent; anything else sets the accent policy. `system_look_asked` is the
// caller's memory for this window (the engine keeps one per taskbar window)
// and is brought up to date. Does nothing at all when the export is missing,
// and sets no accent once the looks are frozen (FreezeLooks).
//
// Any thread: it touches only the window and the flag it is handed; the
// caller guards the flag (the worker holds the engine lock).
void SetWindowBlur(const Window &window, const swca::ACCENT &accent, const COLOR &color, bool &system_look_asked);

// From the crash path's restore on, no accent may come back before the
// process ends: SetWindowBlur then only asks for the system look. Set once,
// never cleared; any thread. A process-wide flag, since the crashing thread
// may be any thread and hold anything.
void FreezeLooks() noexcept;
// True once FreezeLooks has been called. Any thread.
bool LooksFrozen() noexcept;
