#include "windows/eventhook.hpp"

#include <unordered_map>

#include "config/blacklist.hpp"
#include "diagnostics/msplog.hpp"

namespace
{
// Main thread only (see the thread rule in the header).
std::unordered_map<HWINEVENTHOOK, EventHook::callback_t> &registry()
{
	static std::unordered_map<HWINEVENTHOOK, EventHook::callback_t> hooks;
	return hooks;
}
} // namespace

EventHook::EventHook(const DWORD &min, const DWORD &max, const callback_t &callback, const DWORD &flags,
                     const HMODULE &module, const DWORD &process, const DWORD &thread)
    : hook_(SetWinEventHook(min, max, module, RawHookProcedure, process, thread, flags))
{
	if (hook_) {
		registry().emplace(hook_, callback);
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
	registry().erase(hook_);
	if (!UnhookWinEvent(hook_)) {
		Log::OutputMessage(L"Failed to delete a Windows event hook.");
	}
}

void CALLBACK EventHook::RawHookProcedure(HWINEVENTHOOK hook, DWORD event, HWND window, LONG object, LONG child,
                                          DWORD thread, DWORD time)
{
	auto &hooks = registry();
	if (const auto it = hooks.find(hook); it != hooks.end()) {
		it->second(event, Window(window), object, child, thread, time);
	}
}

namespace
{
// Keep the window caches and the blacklist verdicts in step with the windows
// on screen. Installed before wWinMain on the main thread, removed at exit.
const EventHook name_change_hook(EVENT_OBJECT_NAMECHANGE, EVENT_OBJECT_NAMECHANGE,
                                 [](DWORD, const Window &window, LONG, LONG, DWORD, DWORD) {
	                                 ForgetBlacklisted(window);
	                                 Window::DropTitle(window);
                                 });
const EventHook destroy_hook(EVENT_OBJECT_DESTROY, EVENT_OBJECT_DESTROY,
                             [](DWORD, const Window &window, LONG, LONG, DWORD, DWORD) {
	                             ForgetBlacklisted(window);
	                             Window::DropAll(window);
                             });
} // namespace
