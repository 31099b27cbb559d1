#pragma once
#include <windows.h>

#include <cstdint>
#include <functional>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "windows/window.hpp"
#include "windows/windowclass.hpp"

// Identifies one registered callback: its message (or menu item) and a random
// 16-bit id. A message window keeps the ids of one message apart; a removal
// takes the first match.
struct CallbackCookie {
	unsigned message;
	uint16_t id;
	constexpr bool operator==(const CallbackCookie &) const noexcept = default;
};

// A hidden top-level window (not message-only: it must see broadcasts such as
// "TaskbarCreated" and the session-end messages, and a second instance finds
// it by class and title) with a list of callbacks per message number.
//
// Main thread only: created, fed and torn down on the thread that runs the
// message loop. Neither copied nor moved: its address is bound into its
// class's callback.
class MessageWindow
{
public:
	using callback_t = std::function<LRESULT(WPARAM, LPARAM)>;

	MessageWindow(const std::wstring &classname, const std::wstring &title,
	              HINSTANCE instance = GetModuleHandleW(nullptr), const wchar_t *icon = IDI_APPLICATION);
	MessageWindow(const MessageWindow &) = delete;
	MessageWindow &operator=(const MessageWindow &) = delete;
	~MessageWindow();

	// The callback must not register or unregister callbacks of the message
	// being dispatched: the list is walked in place.
	CallbackCookie RegisterCallback(unsigned message, callback_t callback);
	// Removes the first callback with the cookie's id; the last one of the
	// list takes its place. False when nothing matched.
	bool UnregisterCallback(CallbackCookie cookie);

	const Window &window() const noexcept { return window_; }

	// Every callback of the message, in list order; the largest result, never
	// below 0. Without callbacks, default processing.
	LRESULT MessageHandler(const Window &window, unsigned message, WPARAM wParam, LPARAM lParam);

private:
	Window window_;
	std::unordered_map<unsigned, std::vector<std::pair<uint16_t, callback_t>>> callbacks_;
	WindowClass class_;
};
