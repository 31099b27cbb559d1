#pragma once
#include <windows.h>

#include <atomic>
#include <list>
#include <string>
#include <thread>
#include <vector>

#include "config/filestamp.hpp"
#include "diagnostics/handles.hpp"
#include "windows/messagewindow.hpp"

// Follows the settings files while the program runs: when someone else
// changes config.cfg or the blacklist, the file is read again as the menu's
// load commands read it (by the file's own object, which the run's owner
// shares between the watch, the menu, the editors and the exit), once the writer has finished (editors write in
// several steps, or through a temporary file and a rename): after the file
// has been quiet for a moment and can be opened. Our own saves are told apart
// by what the file holds (see FileStamp), so they cause no reload.
//
// What is watched: the settings folder itself, without its subfolders; the
// folder a settings file that is a link leads to; and the parent, for folder
// names only, so that the settings folder made again or renamed is noticed
// at once. A subtree watch of the parent would take in all of %APPDATA%,
// where other programs write all day. Any change in a watched folder counts
// as a change of every file, whatever name it carries (Windows may give a
// file's short name): what really changed is told by the files' contents.
// Every two seconds the watched folders are compared with what is at their
// paths, by file id, so that a folder renamed with its parent (the watch
// follows the folder, not the path) is let go and the path watched again.
// (On Windows a folder with a handle open below it cannot be renamed, so
// while the settings folder is watched its parent stays where it is; the
// settings folder itself can be renamed, as the watch shares deletion.)
// A folder that gives no notice of changes (a network folder answering
// ERROR_INVALID_FUNCTION) is said once, and the files are then looked at
// every few seconds instead.
//
// Thread rules: construct and destroy on the main thread. The watch thread
// only waits, lets writes settle and posts to the main thread's window (the
// tray's, which outlives the watch; no window of its own, which would cost
// the start and the exit a window and a class); the reloads run on the main
// thread, beside the menu commands, so a box a reload shows never holds up
// the watch or the exit. The destructor stops and joins the thread: destroy
// it before the exit save and before the window.
//
// The wait stays on a thread of its own. The main thread's waits are the
// message loops of boxes, menus and the colour dialog, which wait on no
// handle of ours and not alertably, so a change would wait for them to close;
// the worker's wait is the appearance pause, and a folder change is no reason
// for it to end.
class SettingsWatch
{
public:
	// Follows `files`, which lie in (or are links in) the settings folder
	// `folder`; they outlive the watch.
	SettingsWatch(MessageWindow &window, const std::wstring &folder, const std::vector<FollowedFile *> &files);
	~SettingsWatch();
	SettingsWatch(const SettingsWatch &) = delete;
	SettingsWatch &operator=(const SettingsWatch &) = delete;

	// One file followed: the file itself (where it is, how it is read again)
	// and what the two threads keep of it. Made by the constructor and never
	// moved: the change messages name it by its address.
	struct File {
		FollowedFile &settings;
		// Set by the main thread when the file could not be read yet, taken by
		// the watch thread.
		std::atomic<bool> retry = false;
		// Main thread only: a reload of the file is under way (maybe in its
		// box), and a change came meanwhile.
		bool following = false;
		bool again = false;
	};

private:
	class Loop;
	void Watch();
	LRESULT OnChanged(File &file);

	MessageWindow &window_;
	CallbackCookie changed_ = {};
	std::wstring folder_;
	std::wstring parent_;
	std::wstring name_; // the settings folder's name in its parent
	std::list<File> files_;
	EventHandle stop_;
	EventHandle retry_;
	std::thread thread_;
};

namespace settingswatch
{
using ReadDirectoryChangesFn = BOOL(WINAPI *)(HANDLE, LPVOID, DWORD, BOOL, DWORD, LPDWORD, LPOVERLAPPED,
                                              LPOVERLAPPED_COMPLETION_ROUTINE);

// ReadDirectoryChangesW. Every watch of a folder starts through this
// pointer, which makes it the one place a test can replace to see which
// folders are watched and how, or to play a folder that gives no notice of
// changes. Replaced only while no SettingsWatch exists.
extern ReadDirectoryChangesFn ReadDirectoryChanges;
} // namespace settingswatch
