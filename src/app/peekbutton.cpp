#include "app/peekbutton.hpp"

#include "app/runtimestate.hpp"
#include "app/swca.hpp"
#include "app/windowstate.hpp"
#include "platform/win32.hpp"

namespace
{
// What TogglePeek leaves on a button it hides, and nobody else does: layered
// and fully transparent.
bool LeftTransparent(HWND button)
{
	if (!(GetWindowLongW(button, GWL_EXSTYLE) & WS_EX_LAYERED)) {
		return false;
	}
	BYTE alpha = 255;
	DWORD flags = 0;
	return GetLayeredWindowAttributes(button, nullptr, &alpha, &flags) && (flags & LWA_ALPHA) && alpha == 0;
}

// A null parent would search the top-level windows instead of the taskbar's
// children, so each step needs the one before it.
Window FindPeekButton(const Window &main_taskbar)
{
	const Window notify_area = main_taskbar ? Window::Find(L"TrayNotifyWnd", L"", main_taskbar) : NullWindow;
	return notify_area ? Window::Find(L"TrayShowDesktopButtonWClass", L"", notify_area) : NullWindow;
}
} // namespace

void ShowPeekButtonAgain(const Window &main_taskbar)
{
	const Window button = FindPeekButton(main_taskbar);
	// The style change is a send to Explorer's thread without a timeout.
	if (button && LeftTransparent(button) && win32::Answers(button)) {
		SetWindowLongW(button, GWL_EXSTYLE, GetWindowLongW(button, GWL_EXSTYLE) & ~WS_EX_LAYERED);
	}
}

void TogglePeek(EngineState &engine, const bool &show, const Window &main_taskbar, bool look_again)
{
	if (LooksFrozen()) {
		return;
	}
	bool &last_state = engine.peek_shown;
	Window &applied_to = engine.peek_applied_to;

	const auto find_button = [&] { return FindPeekButton(main_taskbar); };

	Window button = NullWindow;
	if (!engine.peek_looked_at || look_again || main_taskbar != applied_to) {
		// A button we have not looked at counts as visible, unless it is the
		// transparent one an earlier run left behind (a handover, a crash or a
		// fatal end skip the restore). Looked at again on request, it may be
		// a new one Explorer made in the same taskbar.
		button = find_button();
		last_state = !(button && LeftTransparent(button));
		if (show == last_state) {
			engine.peek_looked_at = true;
			applied_to = main_taskbar;
			return;
		}
	} else if (show == last_state) {
		return;
	} else {
		button = find_button();
	}

	if (button) {
		// The style change is a send to Explorer's thread without a timeout;
		// a hung taskbar gets the state again at the next call.
		if (!win32::Answers(button)) {
			return;
		}
		const LONG style = GetWindowLongW(button, GWL_EXSTYLE);
		if (show) {
			SetWindowLongW(button, GWL_EXSTYLE, style & ~WS_EX_LAYERED);
		} else {
			// Transparent rather than hidden: the button stays where it is and
			// still shows the desktop when clicked.
			SetWindowLongW(button, GWL_EXSTYLE, style | WS_EX_LAYERED);
			SetLayeredWindowAttributes(button, 0, 0, LWA_ALPHA);
		}
	}
	engine.peek_looked_at = true;
	last_state = show;
	applied_to = main_taskbar;
}

void OnPeekEvent(DWORD event)
{
	// A WinEvent hook's callback, which cannot be handed a context: the flag
	// is the engine's in place; without one the peek goes unheard.
	if (EngineState *engine = CurrentEngine()) {
		engine->peek_active.store(event == 0x21, std::memory_order_relaxed);
	}
	WindowState::NoteChange();
}
