#pragma once
#include <windows.h>

#include <memory>
#include <optional>

#include "app/appvisibilitysink.hpp"
#include "app/runtimestate.hpp"
#include "app/systemwatch.hpp"
#include "app/windowstate.hpp"
#include "app/windowtracking.hpp"
#include "app/worker.hpp"
#include "config/blacklist.hpp"
#include "config/configfile.hpp"
#include "config/paths.hpp"
#include "config/settingswatch.hpp"
#include "tray/tray.hpp"
#include "windows/window.hpp"

// One run of the program, from start to exit. Everything that lives for the
// whole run is made here, in this order:
//
//   the log (opened by its first message, closed last of all)
//   the window caches
//   (process hardening, Windows Runtime, the handover, the crash guard, the
//   settings files;
//   a start that a newer one supersedes during the handover stops here)
//   the tray window, its icon and its menu
//   the engine's state and its taskbar map, then the event hooks that keep
//   it and the caches current (the window hooks among them only while the
//   settings ask about windows; the worker tells the tray window when that
//   changes)
//   the watch of the machine's state (high contrast, the session, the
//   display, battery saver), on the tray window
//   the worker (the first look goes on from here)
//   the Start-menu watch
//   the settings watch (hand edits of the files are read from here on)
//
// and the destructor is the process's end. It tells the worker to stop first;
// the session's and the Start menu's registrations with services outside the
// process go, the colour dialogs are closed, the settings saved, the taskbars
// restored as the exit reason asks once the worker has stopped, and the icon
// is taken off. The rest (the hooks, the settings watch, the windows, the
// engine's memory) is the process's own: the process ends there
// (ExitProcess), and the system takes it back. A line logged after the log
// closed reaches the debugger only.
//
// Main thread only: construct, run the loop and destroy on the thread that
// owns the tray window and the hooks. Every wait of this thread takes the
// messages sent to it and its hooks' events meanwhile (win32::WaitPumping).
class Run
{
public:
	explicit Run(HINSTANCE instance);
	~Run();
	Run(const Run &) = delete;
	Run &operator=(const Run &) = delete;

	// Runs the message loop until the quit message.
	void MessageLoop();

private:
	// Closes the log should the constructor throw; the destructor, which
	// ends the process, closes it itself.
	struct LogCloser {
		~LogCloser();
	} log_;
	// Where the settings live, made at start and handed to what uses them,
	// and the objects of the two files in it, shared with the tray and its
	// command threads (which may outlive the run).
	Paths paths_;
	std::shared_ptr<ConfigFile> config_file_;
	std::shared_ptr<BlacklistFile> blacklist_file_;
	// Why the run ends: the tray's exit items and window messages record it
	// (ExitApp), the destructor reads it. Main thread; declared before the
	// tray, which is handed it, so it outlives it.
	EXITREASON exit_reason_ = EXITREASON::UserAction;
	std::optional<WindowCaches> caches_;
	std::optional<Tray> tray_;
	std::optional<Engine> engine_;
	std::optional<WindowTracking> hooks_;
	std::optional<SystemWatch> system_watch_;
	std::optional<StartMenuWatch> start_menu_;
	std::optional<SettingsWatch> settings_watch_;
	std::optional<WorkerThread> worker_;
	// A newer start took over before this one read anything, or the taskbar
	// shows no look at all: no loop, no save, no restore.
	bool stepped_aside_ = false;
	// Windows 11's own taskbar came with an Explorer restart and was said.
	bool refused_ = false;
};
