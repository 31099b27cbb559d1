#include "tray/traycontextmenu.hpp"

#include <memory>
#include <string>

#include "cpicker.hpp"
#include "diagnostics/msplog.hpp"
#include "platform/colorpicker.hpp"
#include "windows/random.hpp"

TrayContextMenu::TrayContextMenu(MessageWindow &window, const wchar_t *icon, const wchar_t *menu, HINSTANCE instance,
                                 const wchar_t *light_icon)
    : TrayIcon(window, icon, 0, instance, light_icon), menu_(LoadMenuW(instance, menu))
{
	if (!menu_) {
		LastErrorHandle(ErrorLevel::Fatal, ReportText(IDS_ERR_LOAD_MENU));
	}
	tray_callback_ = window_.RegisterCallback(
	    callback_message(), [this](WPARAM wParam, LPARAM lParam) { return TrayCallback(wParam, lParam); });
}

TrayContextMenu::~TrayContextMenu()
{
	window_.UnregisterCallback(tray_callback_);
	if (menu_ && !DestroyMenu(menu_)) {
		LastErrorHandle(ErrorLevel::Log, L"Failed to destroy menu");
	}
}

CallbackCookie TrayContextMenu::RegisterContextMenuCallback(unsigned item, command_t command)
{
	const auto id = GetRandomNumber<uint16_t>(0, 0xFFFF);
	commands_[item].emplace_back(id, std::move(command));
	return {item, id};
}

void TrayContextMenu::RegisterCustomRefresh(std::function<void(HMENU)> refresh)
{
	refreshes_.emplace_back([this, refresh = std::move(refresh)] { refresh(menu_); });
}

void TrayContextMenu::BindBool(unsigned item, const Bound<bool> &flag, BoolBindingEffect effect)
{
	switch (effect) {
	case BoolBindingEffect::Toggle:
		RegisterContextMenuCallback(item, [flag] { flag.set(!flag.get()); });
		RegisterCustomRefresh([item, get = flag.get](HMENU menu) {
			CheckMenuItem(menu, item, MF_BYCOMMAND | (get() ? MF_CHECKED : MF_UNCHECKED));
		});
		break;
	case BoolBindingEffect::ControlsEnabled:
		RegisterCustomRefresh([item, get = flag.get](HMENU menu) {
			EnableMenuItem(menu, item, MF_BYCOMMAND | (get() ? MF_ENABLED : MF_GRAYED));
		});
		break;
	}
}

namespace
{
// The text of the popup that holds `item` itself, as the menu shows it in the
// user's language; empty when no popup does.
std::wstring PopupTextOf(HMENU menu, unsigned item)
{
	for (int position = 0; position < GetMenuItemCount(menu); ++position) {
		const HMENU popup = GetSubMenu(menu, position);
		if (!popup) {
			continue;
		}
		for (int inner = 0; inner < GetMenuItemCount(popup); ++inner) {
			if (GetMenuItemID(popup, inner) == item) {
				wchar_t text[256] = {};
				MENUITEMINFOW info = {};
				info.cbSize = sizeof(info);
				info.fMask = MIIM_STRING;
				info.dwTypeData = text;
				info.cch = ARRAYSIZE(text);
				return GetMenuItemInfoW(menu, position, TRUE, &info) ? std::wstring(text) : std::wstring();
			}
		}
		if (std::wstring found = PopupTextOf(popup, item); !found.empty()) {
			return found;
		}
	}
	return {};
}
} // namespace

unsigned long PickSettingColour(unsigned int &cell, const Config::Field<COLOR> &colour)
{
	// The dialog edits the cell on a thread of its own and hands each colour
	// back, to be published; what it last published lives as long as that.
	auto published = std::make_shared<COLOR>(Config::ValueOf(colour));
	std::atomic_ref<unsigned int>(cell).store(*published, std::memory_order_relaxed);
	return win32::PickColor(cell, [published, colour](unsigned int value, bool closing) {
		Config::Change([&](Settings &settings) {
			COLOR &field = colour(settings);
			// Closing puts back only what it put there itself: a colour a
			// reload or another dialog put there meanwhile stays.
			if (!closing || field == *published) {
				field = value;
			}
		});
		*published = value;
	});
}

void TrayContextMenu::BindColor(unsigned item, const Config::Field<COLOR> &colour)
{
	unsigned int &cell = colours_.emplace_back(Config::ValueOf(colour));
	// The dialog names the look it edits, in the menu's own words.
	CPickerNameColour(cell, PopupTextOf(menu_, item).c_str());
	RegisterContextMenuCallback(item, [&cell, colour] { PickSettingColour(cell, colour); });
}

LRESULT TrayContextMenu::TrayCallback(WPARAM, LPARAM lParam)
{
	// With icon version 0 the whole LPARAM is the mouse message.
	if (lParam != WM_LBUTTONUP && lParam != WM_RBUTTONUP) {
		return 0;
	}

	for (const auto &refresh : refreshes_) {
		refresh();
	}

	POINT cursor = {};
	if (!GetCursorPos(&cursor)) {
		LastErrorHandle(ErrorLevel::Log, L"Failed to get cursor position.");
	}
	// Without this the menu would not close when the user clicks elsewhere.
	if (!SetForegroundWindow(window_.window())) {
		Log::OutputMessage(L"Failed to set window as foreground window.");
	}

	// A dismissed menu also returns 0; only a last error tells a failure apart.
	SetLastError(0);
	const auto item = static_cast<unsigned>(TrackPopupMenu(GetSubMenu(menu_, 0), TPM_RETURNCMD | TPM_NONOTIFY, cursor.x,
	                                                       cursor.y, 0, window_.window(), nullptr));
	if (item == 0 && GetLastError() != 0) {
		LastErrorHandle(ErrorLevel::Log, L"Failed to open context menu.");
		return 0;
	}

	if (const auto entry = commands_.find(item); entry != commands_.end()) {
		// From a copy: a command may file further commands, and the map may
		// rehash or the list grow under an iterator into them meanwhile.
		const auto list = entry->second;
		for (const auto &[id, command] : list) {
			command();
		}
	}
	return 0;
}
