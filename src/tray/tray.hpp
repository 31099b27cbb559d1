#pragma once
#include <windows.h>

#include <memory>
#include <optional>

#include "app/exitreason.hpp"
#include "config/blacklist.hpp"
#include "config/configfile.hpp"
#include "config/paths.hpp"
#include "tray/traycontextmenu.hpp"
#include "windows/messagewindow.hpp"

// The hidden tray window "TrayWindow"/"Mistpane" with the program's message
// handlers and, unless NO_TRAY is set, the notification icon with its menu,
// every binding and every command. Create it on the main thread after the
// settings have been read; one at a time. Destroying it removes the icon
// (a cross-process send, during which events and sent messages still arrive
// on this thread), then the menu, then the window.
class Tray
{
public:
	// The menu's commands read and write the settings files `config` and
	// `blacklist`, which lie in the settings folder of `paths`, and the
	// end of the session saves `config`. The tray and its command threads
	// share the two objects with the run's owner. Its exit items and the
	// window's handover and close messages record in `exit_reason` why the
	// program ends (ExitApp); it outlives the tray.
	Tray(HINSTANCE instance, const Paths &paths, std::shared_ptr<ConfigFile> config,
	     std::shared_ptr<BlacklistFile> blacklist, EXITREASON &exit_reason);
	Tray(const Tray &) = delete;
	Tray &operator=(const Tray &) = delete;

	const Window &window() const noexcept { return window_.window(); }
	// For the run's own handlers of main-thread messages.
	MessageWindow &message_window() noexcept { return window_; }
	// Takes the icon off for good, if there is one; the menu and the window
	// stay until the tray goes.
	void RemoveIcon()
	{
		if (menu_) {
			menu_->Remove();
		}
	}

private:
	MessageWindow window_;
	// Built after the window and gone before it; empty with NO_TRAY.
	std::optional<TrayContextMenu> menu_;
};

// The menu's own refresh, run last before each display: start-at-sign-in
// item, the log item, the colour items and the main-monitor peek item. Main
// thread.
void RefreshMenu(HMENU menu);
