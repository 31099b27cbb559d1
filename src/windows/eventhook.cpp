#include "windows/eventhook.hpp"

#include <cstddef>

#include "diagnostics/msplog.hpp"

namespace
{
// Main thread only (see the thread rule in the header). A plain array rather
// than a map: it needs no construction and no destruction, so an event that
// arrives while static destruction runs still finds a valid (empty) table.
constexpr std::size_t kMaxHooks = 32;
struct Slot {
	HWINEVENTHOOK hook;
	const EventHook::callback_t *callback;
};
constinit Slot registry[kMaxHooks] = {};

Slot *SlotOf(HWINEVENTHOOK hook)
{
	for (Slot &slot : registry) {
		if (slot.hook == hook) {
			return &slot;
		}
	}
	return nullptr;
}
} // namespace

EventHook::EventHook(const DWORD &min, const DWORD &max, const callback_t &callback, const DWORD &flags,
                     const HMODULE &module, const DWORD &process, const DWORD &thread)
    : hook_(nullptr), callback_(callback)
{
	Slot *free_slot = SlotOf(nullptr);
	if (!free_slot) {
		Log::OutputMessage(L"Failed to create a Windows event hook: too many hooks.");
		return;
	}
	hook_ = SetWinEventHook(min, max, module, RawHookProcedure, process, thread, flags);
	if (hook_) {
		*free_slot = {hook_, &callback_};
	} else {
		Log::OutputMessage(L"Failed to create a Windows event hook.");
	}
}

EventHook::~EventHook()
{
	if (!hook_) {
		return;
	}
	// The callback goes first: an event already queued for this handle then
	// finds nothing to call.
	if (Slot *slot = SlotOf(hook_)) {
		*slot = {};
	}
	if (!UnhookWinEvent(hook_)) {
		Log::OutputMessage(L"Failed to delete a Windows event hook.");
	}
}

void CALLBACK EventHook::RawHookProcedure(HWINEVENTHOOK hook, DWORD event, HWND window, LONG object, LONG child,
                                          DWORD thread, DWORD time)
{
	if (!hook) {
		return;
	}
	if (const Slot *slot = SlotOf(hook)) {
		// A copy: the callback may remove its own hook, and the callback with
		// it.
		const EventHook::callback_t callback = *slot->callback;
		callback(event, Window(window), object, child, thread, time);
	}
}
