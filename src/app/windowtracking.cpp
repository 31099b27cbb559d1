#include "app/windowtracking.hpp"

#include "app/blacklistmatch.hpp"
#include "app/peekbutton.hpp"
#include "app/runtimestate.hpp"
#include "app/taskbars.hpp"
#include "app/windowstate.hpp"

namespace
{
// Out of context, and never our own windows: the tray window, the menus and
// the colour dialog matter to no consumer.
constexpr DWORD kEveryOtherProcess = WINEVENT_OUTOFCONTEXT | WINEVENT_SKIPOWNPROCESS;

DWORD ExplorerProcess()
{
	DWORD process = 0;
	if (const HWND taskbar = FindWindowW(L"Shell_TrayWnd", nullptr)) {
		GetWindowThreadProcessId(taskbar, &process);
	}
	return process;
}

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

WindowTracking::Needs WindowTracking::Needs::Of(const Switches &switches)
{
	return {switches.needs_windows(), switches.needs_front(), switches.dynamic_ws && switches.regular_on_peek};
}

WPARAM WindowTracking::Needs::bits() const
{
	return (windows ? 1 : 0) | (foreground ? 2 : 0) | (peek ? 4 : 0);
}

WindowTracking::Needs WindowTracking::Needs::FromBits(WPARAM bits)
{
	return {(bits & 1) != 0, (bits & 2) != 0, (bits & 4) != 0};
}

WindowTracking::WindowTracking() : WindowTracking(Needs{}) {}

WindowTracking::WindowTracking(Needs needs)
    : callback_([this](DWORD event, const Window &window, LONG object, LONG child, DWORD, DWORD) {
	      OnEvent(event, window, object, child);
      })
{
	Follow(needs);
	// The map was just made: no look at the taskbars again.
	explorer_process_ = ExplorerProcess();
	HookExplorer();
}

// The hooks go before the members their callback reaches (the destructor of
// each EventHook unhooks it first).
WindowTracking::~WindowTracking()
{
	window_hooks_.reset();
	peek_.reset();
	destroy_.reset();
	foreground_.reset();
	explorer_.reset();
	// From here nothing announces a new window in front: the worker asks.
	WindowState::NoteFrontAnnounced(false);
}

UINT WindowTracking::FollowMessage()
{
	static const UINT message = RegisterWindowMessageW(L"Mistpane.FollowWindows");
	return message;
}

void WindowTracking::Follow(Needs needs)
{
	needs.foreground = needs.foreground || needs.windows;
	if (needs.peek != peek_.has_value()) {
		if (needs.peek) {
			peek_.emplace(0x21, 0x22, callback_, kEveryOtherProcess);
		} else {
			peek_.reset();
		}
		// A peek that began or ended unheard would hold the regular look. On
		// the worker's word, in the tray window's procedure: no engine handed.
		if (EngineState *engine = CurrentEngine()) {
			engine->peek_active.store(false, std::memory_order_relaxed);
		}
	}
	if (needs.foreground != foreground_.has_value()) {
		if (needs.foreground) {
			foreground_.emplace(EVENT_SYSTEM_FOREGROUND, EVENT_SYSTEM_FOREGROUND, callback_, kEveryOtherProcess);
			destroy_.emplace(EVENT_OBJECT_DESTROY, EVENT_OBJECT_DESTROY, callback_, kEveryOtherProcess);
		} else {
			destroy_.reset();
			foreground_.reset();
		}
		WindowState::NoteFrontAnnounced(needs.foreground);
		HookExplorer();
	}
	if (needs.windows != window_hooks_.has_value()) {
		if (needs.windows) {
			ForgetTitles();
			window_hooks_.emplace(callback_);
			FollowFront(GetForegroundWindow());
		} else {
			window_hooks_.reset();
			WindowState::NoteFrontHooked(false, nullptr);
		}
	}
}

void WindowTracking::FollowExplorer()
{
	const DWORD process = ExplorerProcess();
	if (process != explorer_process_) {
		explorer_process_ = process;
		HookExplorer();
		// What it made before the hook went in is found by a look at the
		// taskbars.
		RefreshHandlesSoon();
	}
}

void WindowTracking::HookExplorer()
{
	explorer_.reset();
	// Without Explorer no hook at all: a process filter of 0 means every
	// process. The new one announces its taskbar.
	if (explorer_process_) {
		// While every process's destroys are hooked, Explorer's come through
		// that hook, once.
		const DWORD last = destroy_ ? EVENT_OBJECT_CREATE : EVENT_OBJECT_DESTROY;
		explorer_.emplace(EVENT_OBJECT_CREATE, last, callback_, WINEVENT_OUTOFCONTEXT, nullptr, explorer_process_);
	}
}

void WindowTracking::FollowFront(HWND window)
{
	DWORD process = 0;
	if (window) {
		GetWindowThreadProcessId(window, &process);
	}
	if (process == GetCurrentProcessId()) {
		process = 0;
	}
	WindowHooks &hooks = *window_hooks_;
	const bool new_front = window != hooks.front;
	if (new_front && hooks.front && !hooks.armed) {
		// Hiding or closing the window in front is what sends another there,
		// and its own change was not heard.
		WindowState::NoteWindow(hooks.front);
	}
	hooks.front = window;
	if (process == hooks.process && (hooks.armed || !new_front)) {
		if (hooks.armed && new_front) {
			// Another window of the same process: its events still come.
			WindowState::NoteFrontHooked(true, window);
		}
		return;
	}
	DropFrontHooks();
	hooks.process = process;
	if (process) {
		hooks.armed = true;
		WindowState::NoteFrontHooked(true, window);
		hooks.show_hide.emplace(EVENT_OBJECT_SHOW, EVENT_OBJECT_HIDE, callback_, WINEVENT_OUTOFCONTEXT, nullptr,
		                        process);
		hooks.name.emplace(EVENT_OBJECT_NAMECHANGE, EVENT_OBJECT_NAMECHANGE, callback_, WINEVENT_OUTOFCONTEXT, nullptr,
		                   process);
		HookLocations();
	}
}

void WindowTracking::DropFrontHooks()
{
	WindowHooks &hooks = *window_hooks_;
	if (hooks.armed) {
		WindowState::NoteFrontHooked(false, hooks.front);
	}
	hooks.armed = false;
	hooks.show_hide.reset();
	hooks.location.reset();
	hooks.name.reset();
}

void WindowTracking::HookLocations()
{
	WindowHooks &hooks = *window_hooks_;
	if (hooks.armed && !hooks.location && hooks.dragged != hooks.front) {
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
			FollowFront(window);
		}
		WindowState::OnEvent(event, window);
		return;
	}
	// The rest is about windows; the same events come for their carets,
	// cursors and controls.
	if (!window || !IsWindowItself(object, child)) {
		// Only the front's process hooks carry these: from its first event
		// that no consumer wants on, its process is left to the worker's
		// look at the front window.
		if (window_hooks_ && (event == EVENT_OBJECT_SHOW || event == EVENT_OBJECT_HIDE ||
		                      event == EVENT_OBJECT_LOCATIONCHANGE || event == EVENT_OBJECT_NAMECHANGE)) {
			DropFrontHooks();
		}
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
			window_hooks_->dragged = window;
			WindowState::NoteDrag(true);
		}
		return;
	case EVENT_SYSTEM_MOVESIZEEND:
		if (window_hooks_) {
			window_hooks_->dragged = nullptr;
			WindowState::NoteDrag(false);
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
