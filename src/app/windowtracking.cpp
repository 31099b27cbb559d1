#include "app/windowtracking.hpp"

#include "app/blacklistmatch.hpp"
#include "app/detection.hpp"
#include "app/taskbars.hpp"
#include "app/windowstate.hpp"

namespace
{
// Out of context, and never our own windows: the tray window, the menus and
// the colour dialog matter to no consumer.
constexpr DWORD kEveryOtherProcess = WINEVENT_OUTOFCONTEXT | WINEVENT_SKIPOWNPROCESS;

bool IsWindowItself(LONG object, LONG child)
{
	return object == OBJID_WINDOW && child == CHILDID_SELF;
}
} // namespace

WindowTracking::WindowHooks::WindowHooks(const EventHook::callback_t &callback)
    : minimise(EVENT_SYSTEM_MINIMIZESTART, EVENT_SYSTEM_MINIMIZEEND, callback, kEveryOtherProcess),
      move_size(EVENT_SYSTEM_MOVESIZESTART, EVENT_SYSTEM_MOVESIZEEND, callback, kEveryOtherProcess),
      cloak(EVENT_OBJECT_CLOAKED, EVENT_OBJECT_UNCLOAKED, callback, kEveryOtherProcess)
{
}

WindowTracking::WindowTracking()
    : callback_([this](DWORD event, const Window &window, LONG object, LONG child, DWORD, DWORD) {
	      OnEvent(event, window, object, child);
      }),
      objects_(EVENT_OBJECT_CREATE, EVENT_OBJECT_DESTROY, callback_, kEveryOtherProcess),
      foreground_(EVENT_SYSTEM_FOREGROUND, EVENT_SYSTEM_FOREGROUND, callback_, kEveryOtherProcess),
      peek_(0x21, 0x22, callback_, kEveryOtherProcess)
{
}

// The hooks go before the members their callback reaches (the destructor of
// each EventHook unhooks it first).
WindowTracking::~WindowTracking()
{
	window_hooks_.reset();
}

UINT WindowTracking::FollowWindowsMessage()
{
	static const UINT message = RegisterWindowMessageW(L"Mistpane.FollowWindows");
	return message;
}

void WindowTracking::FollowWindows(bool on)
{
	if (on == window_hooks_.has_value()) {
		return;
	}
	if (!on) {
		window_hooks_.reset();
		return;
	}
	ForgetTitles();
	window_hooks_.emplace(callback_);
	FollowProcessOf(GetForegroundWindow());
}

void WindowTracking::FollowProcessOf(HWND window)
{
	DWORD process = 0;
	if (window) {
		GetWindowThreadProcessId(window, &process);
	}
	if (process == GetCurrentProcessId()) {
		process = 0;
	}
	WindowHooks &hooks = *window_hooks_;
	if (process == hooks.process) {
		return;
	}
	hooks.show_hide.reset();
	hooks.location.reset();
	hooks.name.reset();
	hooks.process = process;
	if (process) {
		hooks.show_hide.emplace(EVENT_OBJECT_SHOW, EVENT_OBJECT_HIDE, callback_, WINEVENT_OUTOFCONTEXT, nullptr,
		                        process);
		hooks.name.emplace(EVENT_OBJECT_NAMECHANGE, EVENT_OBJECT_NAMECHANGE, callback_, WINEVENT_OUTOFCONTEXT, nullptr,
		                   process);
		HookLocations();
	}
}

void WindowTracking::HookLocations()
{
	WindowHooks &hooks = *window_hooks_;
	if (hooks.process && !hooks.location) {
		hooks.location.emplace(EVENT_OBJECT_LOCATIONCHANGE, EVENT_OBJECT_LOCATIONCHANGE, callback_,
		                       WINEVENT_OUTOFCONTEXT, nullptr, hooks.process);
	}
}

void WindowTracking::OnEvent(DWORD event, const Window &window, LONG object, LONG child)
{
	switch (event) {
	case 0x21:
	case 0x22:
		OnPeekEvent(event);
		return;
	case EVENT_SYSTEM_FOREGROUND:
		if (window_hooks_) {
			FollowProcessOf(window);
		}
		WindowState::OnEvent(event, window);
		return;
	}
	// The rest is about windows; the same events come for their carets,
	// cursors and controls.
	if (!window || !IsWindowItself(object, child)) {
		return;
	}
	switch (event) {
	case EVENT_OBJECT_CREATE:
		OnTaskbarEvent(window);
		return;
	case EVENT_OBJECT_DESTROY:
		OnTaskbarEvent(window);
		ForgetBlacklisted(window);
		Window::DropAll(window);
		break;
	case EVENT_SYSTEM_MOVESIZESTART:
		// Nothing a drag's steps change counts before the drop.
		if (window_hooks_) {
			window_hooks_->location.reset();
		}
		return;
	case EVENT_SYSTEM_MOVESIZEEND:
		if (window_hooks_) {
			HookLocations();
		}
		break;
	case EVENT_OBJECT_NAMECHANGE:
		// The title first: a verdict the worker reaches between the two
		// steps is then made from the new title, and the second step forgets
		// it anyway.
		Window::DropTitle(window);
		ForgetBlacklisted(window);
		break;
	}
	if (window_hooks_) {
		WindowState::OnEvent(event, window);
	}
}

void ForgetTitles()
{
	Window::DropTitles();
	ForgetAllBlacklisted();
}
