/*
 * Keeps one menu item in step with the startup task's state and flips that state on request.
 * RefreshItem asks for the state, and the answer goes through UpdateAutostartItem, which picks the
 * item's look and then has open menus repainted. Toggle asks for the state again instead of
 * trusting the check mark, and does not touch the menu itself.
 */
#include "tray/autostartitem.hpp"

#include <cwchar>
#include <string>

#include "diagnostics/errorreporting.hpp"
#include "menuids.h"
#include "platform/autostart.hpp"
#include "windows/menuitem.hpp"

using Autostart::StartupTaskState;

namespace
{

void ShowItemState(HMENU menu, const std::wstring &text, bool checked, bool enabled)
{
	EnableMenuItem(menu, IDM_AUTOSTART, MF_BYCOMMAND | (enabled ? MF_ENABLED : MF_GRAYED));
	CheckMenuItem(menu, IDM_AUTOSTART, MF_BYCOMMAND | (checked ? MF_CHECKED : MF_UNCHECKED));
	if (!SetMenuItemText(menu, IDM_AUTOSTART, text.c_str())) {
		LastErrorHandle(ErrorLevel::Log, L"Failed to set text of the startup menu item.");
	}
}

// A menu that is already open does not repaint when an item changes under it
// (the first answer arrives after the menu opened): ask our open menu windows
// to paint again, so the state replaces the querying text at once.
BOOL CALLBACK RepaintIfOurMenu(HWND window, LPARAM)
{
	// Room for 15 characters and the null: a longer class name is cut short and so cannot equal
	// the six-character menu class.
	wchar_t name[16];
	DWORD owner = 0;
	GetWindowThreadProcessId(window, &owner);
	if (owner == GetCurrentProcessId() && IsWindowVisible(window) && GetClassNameW(window, name, ARRAYSIZE(name)) &&
	    wcscmp(name, L"#32768") == 0) {
		InvalidateRect(window, nullptr, TRUE);
	}
	// TRUE keeps the enumeration going, as a submenu has a window of its own.
	return TRUE;
}

void RepaintOpenMenus()
{
	EnumWindows(RepaintIfOurMenu, 0);
}

} // namespace

namespace Autostart
{

void RefreshItem(HMENU menu)
{
	// Must come before the request: an answer given at once would otherwise be overwritten by the
	// querying text.
	ShowItemState(menu, ShownText(IDS_AUTOSTART_QUERYING), false, false);
	GetStartupState([menu](StartupTaskState state) { UpdateAutostartItem(menu, state); });
}

void Toggle()
{
	GetStartupState([](StartupTaskState state) {
		// Anything but Enabled requests enabling, DisabledByUser included; greying keeps such
		// states from being picked.
		SetStartupState(state == StartupTaskState::Enabled ? StartupTaskState::Disabled : StartupTaskState::Enabled);
	});
}

} // namespace Autostart

void UpdateAutostartItem(HMENU menu, Autostart::StartupTaskState state)
{
	using Autostart::StartupTaskState;
	switch (state) {
	case StartupTaskState::Disabled:
		ShowItemState(menu, ShownText(IDS_AUTOSTART), false, true);
		break;
	case StartupTaskState::DisabledByUser:
		ShowItemState(menu, ShownText(IDS_AUTOSTART_DISABLED_BY_USER), false, false);
		break;
	case StartupTaskState::Enabled:
		ShowItemState(menu, ShownText(IDS_AUTOSTART), true, true);
		break;
	case StartupTaskState::DisabledByPolicy:
		ShowItemState(menu, ShownText(IDS_AUTOSTART_DISABLED_BY_POLICY), false, false);
		break;
	case StartupTaskState::EnabledByPolicy:
		ShowItemState(menu, ShownText(IDS_AUTOSTART_ENABLED_BY_POLICY), true, false);
		break;
	default:
		ShowItemState(menu, L"", false, true);
		break;
	}
	RepaintOpenMenus();
}
