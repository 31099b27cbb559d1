#pragma once
#include <windows.h>

#include <algorithm>
#include <cstdint>
#include <functional>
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
// all run there. Settings are read and written as single atomic values, since
// the appearance worker reads them without a lock. Bindings are never removed;
// whatever they refer to must outlive the menu.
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

	void BindBool(unsigned item, bool &flag, BoolBindingEffect effect);
	// One radio item per enumerator; picking one stores it, and the item of
	// the current value carries the radio mark.
	template <typename T> void BindEnum(T &setting, const std::unordered_map<T, unsigned> &items);
	// Picking the item opens the colour picker on the setting.
	void BindColor(unsigned item, unsigned int &colour);

	// The icon's callback message.
	LRESULT TrayCallback(WPARAM wParam, LPARAM lParam);

	HMENU menu() const noexcept { return menu_; }

private:
	HMENU menu_;
	std::unordered_map<unsigned, std::vector<std::pair<uint16_t, command_t>>> commands_;
	CallbackCookie tray_callback_;
	std::vector<std::function<void()>> refreshes_;
};

template <typename T> void TrayContextMenu::BindEnum(T &setting, const std::unordered_map<T, unsigned> &items)
{
	if (items.empty()) {
		return;
	}
	for (const auto &[value, item] : items) {
		RegisterContextMenuCallback(item, [&setting, value] { Config::Store(setting, value); });
	}
	const auto [lowest, highest] = std::minmax_element(
	    items.begin(), items.end(), [](const auto &a, const auto &b) { return a.second < b.second; });
	RegisterCustomRefresh([&setting, items, first = lowest->second, last = highest->second](HMENU menu) {
		if (const auto entry = items.find(Config::Load(setting)); entry != items.end()) {
			CheckMenuRadioItem(menu, first, last, entry->second, MF_BYCOMMAND);
		}
	});
}
