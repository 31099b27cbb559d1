#include "app/swca.hpp"

#include <atomic>

#include "platform/win32.hpp"

namespace
{
swca::SetWindowCompositionAttributeFn Resolve()
{
	const HMODULE user32 = GetModuleHandleW(L"user32.dll");
	if (!user32) {
		return nullptr;
	}
	return reinterpret_cast<swca::SetWindowCompositionAttributeFn>(
	    reinterpret_cast<void *>(GetProcAddress(user32, "SetWindowCompositionAttribute")));
}

// ARGB as stored to ABGR as the platform reads it: red and blue trade places.
constexpr uint32_t ToGradient(COLOR color) noexcept
{
	return (color & 0xFF00FF00) | ((color & 0x00FF0000) >> 16) | ((color & 0x000000FF) << 16);
}
static_assert(ToGradient(0xAA112233) == 0xAA332211);

constinit std::atomic<bool> looks_frozen = false;
} // namespace

swca::SetWindowCompositionAttributeFn swca::SetWindowCompositionAttribute = Resolve();

void SetWindowBlur(const Window &window, const swca::ACCENT &accent, const COLOR &color, bool &system_look_asked)
{
	if (!swca::SetWindowCompositionAttribute) {
		return;
	}
	uint32_t gradient = ToGradient(color);

	if (accent == swca::ACCENT::Normal) {
		if (!system_look_asked) {
			// The taskbar redraws itself in the system look; sent once per change
			// to Normal, since it repaints the whole bar. A send to a hung taskbar
			// gives up after a moment (at once, once the system calls it hung) and
			// is dropped, so it is tried again at the next application.
			system_look_asked = win32::SendOrGiveUp(window, WM_THEMECHANGED);
		}
		return;
	}

	if (accent == swca::ACCENT::Fluent && (gradient >> 24) == 0) {
		// The platform draws acrylic with a fully transparent tint wrongly; the
		// faintest tint looks the same and is drawn right.
		gradient |= 0x01000000;
	}
	// Frozen: the crash path's restore has begun (the system look above is
	// what it asks for).
	if (LooksFrozen()) {
		return;
	}
	swca::AccentPolicy policy = {accent, 2, gradient, 0};
	swca::CompositionAttributeData data = {swca::kAccentPolicyAttribute, &policy, sizeof(policy)};
	swca::SetWindowCompositionAttribute(window, &data);
	system_look_asked = false;
}

void FreezeLooks() noexcept
{
	looks_frozen.store(true);
}

bool LooksFrozen() noexcept
{
	return looks_frozen.load();
}
