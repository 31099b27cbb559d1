#pragma once
#include <windows.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <list>
#include <unordered_map>
#include <utility>
#include <vector>

#include "config/config.hpp"
#include "tray/trayicon.hpp"

// The tray icon with its context menu. A left or right click shows the first
// popup of the menu resource at the cursor; the commands filed for the picked
// item then run in the order they were filed. Before every display the refresh
// functions bring marks, greyed states and texts in line with the settings.
//
// Main thread only: the icon's message, the refresh functions and the commands
// all run there. A bound value is read at each display and stored at each
// pick through the functions it is bound with; bindings are never removed,
// and whatever those functions refer to must outlive the menu.

// A value the menu shows and changes: how to read it and how to store it.
template <typename T> struct Bound {
	std::function<T()> get;
	std::function<void(T)> set;
};

class TrayContextMenu : public TrayIcon
{
public:
	using command_t = std::function<void()>;

	enum class BoolBindingEffect {
		Toggle,         // check mark follows the flag; picking inverts it
		ControlsEnabled // item enabled while the flag is true, greyed otherwise
	};

	TrayContextMenu(MessageWindow &window, const wchar_t *icon, const wchar_t *menu,
	                HINSTANCE instance = GetModuleHandleW(nullptr), const wchar_t *light_icon = nullptr);
	TrayContextMenu(const TrayContextMenu &) = delete;
	TrayContextMenu &operator=(const TrayContextMenu &) = delete;
	~TrayContextMenu();

	// Several commands may be filed for one item; all of them run, in order.
	CallbackCookie RegisterContextMenuCallback(unsigned item, command_t command);
	// Runs with the menu handle before each display, after the earlier ones.
	void RegisterCustomRefresh(std::function<void(HMENU)> refresh);

	void BindBool(unsigned item, const Bound<bool> &flag, BoolBindingEffect effect);
	// One radio item per enumerator; picking one stores it, and the item of
	// the current value carries the radio mark.
	template <typename T> void BindEnum(const Bound<T> &setting, const std::unordered_map<T, unsigned> &items);
	// Picking the item opens a colour dialog on the setting: each colour the
	// user tries is published at once, and an unconfirmed close puts the
	// starting one back, unless the setting was changed elsewhere meanwhile.
	void BindColor(unsigned item, const Config::Field<COLOR> &colour);

	// The icon's callback message.
	LRESULT TrayCallback(WPARAM wParam, LPARAM lParam);

	HMENU menu() const noexcept { return menu_; }

private:
	HMENU menu_;
	std::unordered_map<unsigned, std::vector<std::pair<uint16_t, command_t>>> commands_;
	CallbackCookie tray_callback_;
	std::vector<std::function<void()>> refreshes_;
	// What each colour item's dialogs edit, one per item: the dialogs know a
	// look's name by it. Never moved.
	std::list<unsigned int> colours_;
};

// Opens a colour dialog on a setting, as a colour item does (BindColor): the
// dialog edits `cell`, which must outlive it, from the setting's value, and
// each colour it tries is published. Its thread id, or 0 when none could be
// started. Any thread.
unsigned long PickSettingColour(unsigned int &cell, const Config::Field<COLOR> &colour);

template <typename T>
void TrayContextMenu::BindEnum(const Bound<T> &setting, const std::unordered_map<T, unsigned> &items)
{
	if (items.empty()) {
		return;
	}
	for (const auto &[value, item] : items) {
		RegisterContextMenuCallback(item, [set = setting.set, value] { set(value); });
	}
	const auto [lowest, highest] = std::minmax_element(
	    items.begin(), items.end(), [](const auto &a, const auto &b) { return a.second < b.second; });
	RegisterCustomRefresh([get = setting.get, items, first = lowest->second, last = highest->second](HMENU menu) {
		if (const auto entry = items.find(get()); entry != items.end()) {
			CheckMenuRadioItem(menu, first, last, entry->second, MF_BYCOMMAND);
		}
	});
}
