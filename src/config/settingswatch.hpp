#pragma once
#include <windows.h>

#include <atomic>
#include <string>
#include <thread>

#include "diagnostics/handles.hpp"
#include "windows/messagewindow.hpp"

// Follows the two settings files while the program runs: when someone else
// changes config.cfg or the blacklist, the file is read again as the menu's
// load commands read it, once the writer has finished (editors write in
// several steps, or through a temporary file and a rename): after the file
// has been quiet for a moment and can be opened. Our own saves are told apart
// by what the file holds (see FileStamp), so they cause no reload.
//
// The folder is watched from its parent, subtree included. A handle on the
// settings folder itself would keep a deleted folder in being (a deletion
// waits for the last handle to close, under Wine too), so it could not be
// made again; from the parent, the folder can go and come back and its files
// are still seen. When even the parent cannot be watched, that is logged once,
// the watch tries again every second, and the menu commands work as ever.
//
// Thread rules: construct and destroy on the main thread. The watch thread
// only waits, lets writes settle and posts to a window of its own; the
// reloads run on the main thread, beside the menu commands, so a box a reload
// shows never holds up the watch or the exit. The destructor stops and joins
// the thread: destroy it before the exit save.
class SettingsWatch
{
public:
	SettingsWatch();
	~SettingsWatch();
	SettingsWatch(const SettingsWatch &) = delete;
	SettingsWatch &operator=(const SettingsWatch &) = delete;

private:
	void Watch();
	LRESULT OnChanged(WPARAM file);

	MessageWindow window_;
	std::wstring folder_;
	std::wstring parent_;
	std::wstring names_[3]; // relative to the parent: the folder, config.cfg, the blacklist
	std::wstring files_[2]; // full paths of config.cfg and the blacklist
	EventHandle stop_;
	EventHandle retry_;
	std::atomic<unsigned> retry_files_ = 0; // bit per file the main thread could not read yet
	// Main thread only: a reload of the file is under way (maybe in its box),
	// and a change came meanwhile.
	bool following_[2] = {};
	bool again_[2] = {};
	std::thread thread_;
};
