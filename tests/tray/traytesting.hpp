#pragma once
// Helpers for driving the tray the way Explorer and a user would: what the
// stand-in shell's notification area was told, and a menu driver that opens
// the tray menu through the icon's callback message and reads or picks its
// items from a second thread, as a user would with keys.

#include <windows.h>

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "shellclient.hpp"
#include "menuids.h"

namespace traytest
{

// The icon records the stand-in shell received, of one NIM_* kind.
std::vector<mistshell::TrayRecord> TrayCalls(const TestShell &shell, DWORD action);

// What a refresh left on one item.
struct ItemState {
	bool exists = false;
	bool checked = false;
	bool grayed = false;
	bool radio = false; // MFT_RADIOCHECK
	std::wstring text;
	bool operator==(const ItemState &) const = default;
};

using MenuSnapshot = std::map<unsigned, ItemState>;

// Reads item `id` of `menu` (searching submenus).
ItemState ReadItem(HMENU menu, unsigned id);

// Sends the icon's callback message with `mouse` as LPARAM to `tray` from
// this thread (which must own `tray`). If a popup menu opens, `while_open`
// runs on a helper thread with the menu window and the shown menu; it must
// close the menu (Pick or Dismiss). Returns whether a menu opened.
bool ClickIcon(HWND tray, UINT callback_message, LPARAM mouse,
               const std::function<void(HWND menu_window, HMENU menu)> &while_open);

// Helper-thread actions on an open menu: choose item `id` with the keyboard
// (walking into submenus), or close the menu with Escape.
void Pick(HWND menu_window, HMENU menu, unsigned id);
void Dismiss(HWND menu_window);

// Opens the menu with a right click, reads items first..last and dismisses.
MenuSnapshot Snapshot(HWND tray, UINT callback_message, unsigned first = IDM_REGULAR_COLOR, unsigned last = IDM_EXIT);
// Opens the menu with a right click and picks `id`; false when no menu opened.
bool PickItem(HWND tray, UINT callback_message, unsigned id);

// Handles everything waiting in this thread's queue except WM_QUIT, and
// reports whether a WM_QUIT was among it.
bool PumpUntilIdle();

// Waits up to `timeout_ms` for a top-level window of `classname` with `title`
// owned by another thread of this process.
HWND WaitForWindow(const wchar_t *classname, const wchar_t *title, DWORD timeout_ms = 5000);

} // namespace traytest
