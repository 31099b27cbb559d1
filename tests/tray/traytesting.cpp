/*
 * Works a tray menu from the outside, with the messages and key presses a user would cause.
 * ClickIcon is the base: it sends the callback message on the calling thread, which stays blocked
 * while the menu is open, and a helper thread finds the popup and runs the caller's function on
 * it. PickItem and Snapshot are built on it, one turning an item id into key presses, the other
 * reading item states. A function handed to ClickIcon therefore has to close the menu, or the
 * click never returns.
 */
#include "traytesting.hpp"

#include <atomic>
#include <stdexcept>
#include <thread>

namespace traytest
{
namespace
{
// A visible popup-menu window of this process, if any.
HWND FindOpenMenu()
{
	// #32768 is the system's window class for menus. Passing the previous hit back in continues
	// the search behind it, so menus of other processes are stepped over.
	for (HWND window = FindWindowExW(nullptr, nullptr, L"#32768", nullptr); window;
	     window = FindWindowExW(nullptr, window, L"#32768", nullptr)) {
		DWORD process = 0;
		GetWindowThreadProcessId(window, &process);
		if (process == GetCurrentProcessId() && IsWindowVisible(window)) {
			return window;
		}
	}
	return nullptr;
}

void Key(HWND menu_window, WPARAM key)
{
	PostMessageW(menu_window, WM_KEYDOWN, key, 0);
	// The two top bits mark the key as previously down and now released, as in a real WM_KEYUP.
	PostMessageW(menu_window, WM_KEYUP, key, 0xC0000000);
	// Let the menu loop act on it (a submenu opens) before the next key.
	Sleep(30);
}

// Depth-first search that leaves in path the position to take at each level. The third item of a
// submenu in fifth place gives {4, 2}; when nothing matches, path ends as it came in.
bool FindPath(HMENU menu, unsigned id, std::vector<int> &path)
{
	const int count = GetMenuItemCount(menu);
	for (int position = 0; position < count; ++position) {
		MENUITEMINFOW info = {};
		info.cbSize = sizeof(info);
		info.fMask = MIIM_ID | MIIM_SUBMENU;
		GetMenuItemInfoW(menu, position, TRUE, &info);
		path.push_back(position);
		if (info.wID == id) {
			return true;
		}
		if (info.hSubMenu && FindPath(info.hSubMenu, id, path)) {
			return true;
		}
		path.pop_back();
	}
	return false;
}

// Keyboard selection skips separators only.
int SelectablesBefore(HMENU menu, int position)
{
	int selectable = 0;
	for (int i = 0; i < position; ++i) {
		MENUITEMINFOW info = {};
		info.cbSize = sizeof(info);
		info.fMask = MIIM_FTYPE;
		GetMenuItemInfoW(menu, i, TRUE, &info);
		// Grayed items count too, because the arrow keys stop on them.
		if (!(info.fType & MFT_SEPARATOR)) {
			++selectable;
		}
	}
	return selectable;
}
} // namespace

std::vector<mistshell::TrayRecord> TrayCalls(const TestShell &shell, DWORD action)
{
	std::vector<mistshell::TrayRecord> matching;
	for (const auto &record : shell.tray_records()) {
		if (record.message == action) {
			matching.push_back(record);
		}
	}
	return matching;
}

ItemState ReadItem(HMENU menu, unsigned id)
{
	wchar_t text[256] = {};
	MENUITEMINFOW info = {};
	info.cbSize = sizeof(info);
	info.fMask = MIIM_STATE | MIIM_FTYPE | MIIM_STRING;
	info.dwTypeData = text;
	info.cch = 255;
	ItemState state;
	// FALSE looks the item up by id, which also reaches into submenus. With no such item the state
	// goes back untouched.
	if (!GetMenuItemInfoW(menu, id, FALSE, &info)) {
		return state;
	}
	state.exists = true;
	state.checked = info.fState & MFS_CHECKED;
	state.grayed = info.fState & MFS_GRAYED;
	state.radio = info.fType & MFT_RADIOCHECK;
	state.text = text;
	return state;
}

bool ClickIcon(HWND tray, UINT callback_message, LPARAM mouse,
               const std::function<void(HWND menu_window, HMENU menu)> &while_open)
{
	std::atomic<bool> done = false, opened = false;
	// A second thread is needed because the click below does not return while the menu is up. If
	// no menu ever opens, done ends the polling.
	std::thread helper([&] {
		while (!done) {
			if (HWND menu_window = FindOpenMenu()) {
				opened = true;
				const auto menu = reinterpret_cast<HMENU>(SendMessageW(menu_window, MN_GETHMENU, 0, 0));
				while_open(menu_window, menu);
				return;
			}
			Sleep(10);
		}
	});
	// Synchronous: with a menu open this returns only once the helper closed it.
	SendMessageW(tray, callback_message, 102, mouse);
	done = true;
	// The lambda captures locals by reference, so the thread must end before this function does;
	// the join also makes opened final.
	helper.join();
	return opened;
}

void Pick(HWND menu_window, HMENU menu, unsigned id)
{
	std::vector<int> path;
	if (!FindPath(menu, id, path)) {
		// Without this the menu would stay open and ClickIcon would wait forever.
		Dismiss(menu_window);
		return;
	}
	HMENU level = menu;
	// For path {4, 2} with one separator above position 4 and none in the submenu: 3 + 1 = 4 times
	// Down, Right to open the submenu, 2 times Down, then Enter.
	for (std::size_t depth = 0; depth < path.size(); ++depth) {
		// Nothing is selected at the top; a submenu opens with its first
		// item selected.
		const int downs = SelectablesBefore(level, path[depth]) + (depth == 0 ? 1 : 0);
		for (int i = 0; i < downs; ++i) {
			Key(menu_window, VK_DOWN);
		}
		if (depth + 1 < path.size()) {
			Key(menu_window, VK_RIGHT);
			level = GetSubMenu(level, path[depth]);
		}
	}
	Key(menu_window, VK_RETURN);
}

void Dismiss(HWND menu_window)
{
	// Escape closes one menu level, so this expects that no submenu is open.
	Key(menu_window, VK_ESCAPE);
}

MenuSnapshot Snapshot(HWND tray, UINT callback_message, unsigned first, unsigned last)
{
	MenuSnapshot snapshot;
	const bool opened = ClickIcon(tray, callback_message, WM_RBUTTONUP, [&](HWND menu_window, HMENU menu) {
		// The range includes last, and an id without an item still gets an entry.
		for (unsigned id = first; id <= last; ++id) {
			snapshot[id] = ReadItem(menu, id);
		}
		Dismiss(menu_window);
	});
	// Throwing keeps a menu that never opened from passing as an empty snapshot.
	if (!opened) {
		throw std::runtime_error("the tray menu did not open");
	}
	return snapshot;
}

bool PickItem(HWND tray, UINT callback_message, unsigned id)
{
	return ClickIcon(tray, callback_message, WM_RBUTTONUP,
	                 [&](HWND menu_window, HMENU menu) { Pick(menu_window, menu, id); });
}

bool PumpUntilIdle()
{
	bool quit = false;
	MSG message;
	while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
		if (message.message == WM_QUIT) {
			quit = true;
			// The loop goes on after WM_QUIT so that remaining messages are still handled; the
			// caller learns of the quit from the result.
			continue;
		}
		TranslateMessage(&message);
		DispatchMessageW(&message);
	}
	return quit;
}

HWND WaitForWindow(const wchar_t *classname, const wchar_t *title, DWORD timeout_ms)
{
	const DWORD start = GetTickCount();
	// The window is looked for at least once, even with a timeout of 0. The unsigned subtraction
	// survives a wrap of the tick count: from 0xFFFFFFF0 to 0x10 is 32 ms.
	do {
		if (HWND window = FindWindowW(classname, title)) {
			return window;
		}
		Sleep(20);
	} while (GetTickCount() - start < timeout_ms);
	return nullptr;
}

} // namespace traytest
