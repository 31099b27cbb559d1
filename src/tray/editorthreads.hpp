#pragma once
#include <functional>
#include <string>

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
// changed.
void StartLogEditor();
void StartConfigEditor(const std::wstring &file);
void StartBlacklistEditor(const std::wstring &file);
