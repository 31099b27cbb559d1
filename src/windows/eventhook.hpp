#pragma once
#include <windows.h>

#include <functional>

#include "windows/window.hpp"

// One system-wide out-of-context WinEvent hook and its callback. Installed
// by the constructor, removed by the destructor; never copied.
//
// Thread rule: construct and destroy on the main thread. Out-of-context
// events arrive on the installing thread whenever it takes sent messages: in
// its message loop, but also inside any cross-thread SendMessageW it makes
// (a shell call, a style change on another process's window). Every callback
// runs there, one at a time; the registry behind RawHookProcedure has no lock
// for that reason. Destroy a hook before anything its callback touches; a
// callback may destroy its own hook.
class EventHook
{
public:
	using callback_t =
	    std::function<void(DWORD event, const Window &window, LONG object, LONG child, DWORD thread, DWORD time)>;

	EventHook(const DWORD &min, const DWORD &max, const callback_t &callback, const DWORD &flags = 0,
	          const HMODULE &module = nullptr, const DWORD &process = 0, const DWORD &thread = 0);
	~EventHook();
	EventHook(const EventHook &) = delete;
	EventHook &operator=(const EventHook &) = delete;

	// Null when installation failed.
	HWINEVENTHOOK handle() const noexcept { return hook_; }

	// Routes an event to the callback of its hook; ignores unknown hooks.
	static void CALLBACK RawHookProcedure(HWINEVENTHOOK hook, DWORD event, HWND window, LONG object, LONG child,
	                                      DWORD thread, DWORD time);

private:
	HWINEVENTHOOK hook_;
	callback_t callback_;
};
