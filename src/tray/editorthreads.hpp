#pragma once
#include <functional>
#include <memory>

#include "config/blacklist.hpp"
#include "config/configfile.hpp"

// Commands that wait (for an editor, the shell or a message box) run on a
// thread of their own, detached at once: the menu returns immediately and the
// tray keeps answering meanwhile. A box shown on the main thread would pump
// its messages there, and the tray could re-enter its own click handler.

// Starts `body` on a new detached thread. A thread the system refuses is
// logged with `failure` and the system's error, and the body does not run;
// returns whether it started. Any thread.
bool StartCommandThread(std::function<void()> body, const wchar_t *failure);

// Each opens a file in the user's text editor on a command thread and, for
// the settings files, reads it again once the editor has closed if it
// changed. The thread shares the file's object: it may still wait for the
// editor when the run is over.
void StartLogEditor();
void StartConfigEditor(std::shared_ptr<ConfigFile> file);
void StartBlacklistEditor(std::shared_ptr<BlacklistFile> file);
