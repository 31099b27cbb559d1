#include "windows/messagewindow.hpp"

#include <algorithm>

#include "windows/random.hpp"

MessageWindow::MessageWindow(const std::wstring &classname, const std::wstring &title, HINSTANCE instance,
                             const wchar_t *icon)
    : class_([this](const Window &window, unsigned message, WPARAM wParam,
                    LPARAM lParam) { return MessageHandler(window, message, wParam, lParam); },
             classname, icon, 0, instance, reinterpret_cast<HBRUSH>(static_cast<intptr_t>(1)),
             LoadCursorW(nullptr, IDC_ARROW))
{
	window_ = CreateWindowExW(0, MAKEINTATOM(class_.atom()), title.c_str(), 0, 0, 0, 0, 0, nullptr, nullptr, instance,
	                          nullptr);
	if (!window_) {
		LastErrorHandle(ErrorLevel::Fatal, ReportText(IDS_ERR_CREATE_WINDOW));
	}
}

MessageWindow::~MessageWindow()
{
	// The window goes first, while its last messages can still reach the
	// registry; the class and then the registry follow as members.
	if (window_ && !DestroyWindow(window_)) {
		LastErrorHandle(ErrorLevel::Log, L"Failed to destroy message window!");
	}
}

CallbackCookie MessageWindow::RegisterCallback(unsigned message, callback_t callback)
{
	auto &entries = callbacks_[message];
	// An id already in the list would let one user's cookie remove another
	// user's callback, leaving a callback behind whose owner is gone. Draw
	// again unless every id is taken.
	uint16_t id;
	do {
		id = GetRandomNumber<uint16_t>(0, 0xFFFF);
	} while (entries.size() <= 0xFFFF &&
	         std::any_of(entries.begin(), entries.end(), [id](const auto &entry) { return entry.first == id; }));
	entries.emplace_back(id, std::move(callback));
	return {message, id};
}

bool MessageWindow::UnregisterCallback(CallbackCookie cookie)
{
	const auto list = callbacks_.find(cookie.message);
	if (list == callbacks_.end()) {
		return false;
	}
	auto &entries = list->second;
	const auto entry = std::find_if(entries.begin(), entries.end(),
	                                [&](const auto &candidate) { return candidate.first == cookie.id; });
	if (entry == entries.end()) {
		return false;
	}
	std::iter_swap(entry, entries.end() - 1);
	entries.pop_back();
	return true;
}

LRESULT MessageWindow::MessageHandler(const Window &window, unsigned message, WPARAM wParam, LPARAM lParam)
{
	if (message == WM_NCDESTROY && window == window_) {
		// Destroyed from outside: a WM_CLOSE without a callback of ours is
		// destroyed by default processing, and taskkill sends one to every
		// top-level window of the program. Nothing is left for the destructor.
		window_ = Window();
	}
	const auto list = callbacks_.find(message);
	if (list == callbacks_.end() || list->second.empty()) {
		return DefWindowProcW(window, message, wParam, lParam);
	}
	LRESULT result = 0;
	for (const auto &[id, callback] : list->second) {
		result = std::max(result, callback(wParam, lParam));
	}
	return result;
}
