#pragma once
#include <windows.h>

#include <string>
#include <thread>

#include "diagnostics/folder.hpp"
#include "diagnostics/handles.hpp"

namespace win32
{
// Full path of the running executable; cached after the first call. Fatal
// when it cannot be determined.
const std::wstring &GetExeLocation();
// True when Windows is 10.0 with at least this build number.
bool IsAtLeastBuild(const unsigned int &build);
bool FileExists(const std::wstring &path);
// Replaces the clipboard content with the text.
void CopyToClipboard(const std::wstring &text);
// Opens the file with the plain-text handler and waits until it is closed.
// Blocks: call it from an editor thread only.
void EditFile(const std::wstring &path);
// A process this one started, its handles owned.
struct StartedProcess {
	ProcessHandle process;
	ThreadHandle thread;
	DWORD id = 0;
	explicit operator bool() const noexcept { return bool(process); }
};
// Starts Mistpane.exe again with `arguments` (empty: a plain start) and
// CreateProcess's `flags` (CREATE_SUSPENDED, say), not waited for. Empty
// with the last error set when it could not be started.
StartedProcess StartThisProgram(const std::wstring &arguments, DWORD flags = 0);
// Opens a web link with the shell, without waiting.
void OpenLink(const std::wstring &link);
// The class ShellExecuteEx gets for a link: "https" or "http".
const wchar_t *LinkClass(const std::wstring &link);

// How long a send to another process's window may wait before we give up on
// it as hung. Every send to Explorer's windows goes through SendOrGiveUp, so a
// hung Explorer delays us by at most this much per send, never for ever.
inline constexpr unsigned kSendTimeoutMs = 500;
// SendMessageTimeoutW with SMTO_ABORTIFHUNG and the timeout above: false when
// the window's thread is hung, too slow or gone. Sent messages and events for
// the calling thread are still taken while it waits. Any thread.
bool SendOrGiveUp(HWND window, UINT message, WPARAM wParam = 0, LPARAM lParam = 0);
// From this call on, a thread that does not answer a WM_NULL in time is taken
// as hung for the rest of the process: later SendOrGiveUp and Answers calls to
// any of its windows give up at once, and any other message is sent only
// after such a check of its thread. For the exit, which sends to Explorer's
// taskbar thread several times (the peek button, each taskbar's look, the
// icon's removal) and is over in far less time than a hung thread takes to
// recover or the system takes to call it hung (about 5 s): asking again would
// only repeat the first answer, each time after the whole timeout. Any thread.
void GiveUpOnHungThreadsForGood();
// WaitForSingleObject for the main thread: while it waits, the messages other
// threads send to this thread and the events of its hooks are taken (a hook
// whose events are not taken slows every program that raises them), but no
// posted message is dispatched and the quit message stays queued. Answers as
// WaitForSingleObject does.
DWORD WaitPumping(HANDLE handle, DWORD timeout_ms);
// std::thread::join through WaitPumping. False, with the thread still
// joinable, when it has not ended within the timeout.
bool JoinPumping(std::thread &thread, DWORD timeout_ms = INFINITE);
// Sleep through WaitPumping.
void SleepPumping(DWORD ms);

// Lets `message` reach `window` from processes of a lower integrity level:
// an elevated Mistpane hears a medium-integrity Explorer's "TaskbarCreated"
// and the icon's callback messages only so (User Interface Privilege
// Isolation drops them silently otherwise). Only for this window, and only
// the messages asked for; unelevated, the call changes nothing. A refusal is
// logged. Main thread.
void AllowMessageFromLowerIntegrity(HWND window, UINT message);
// The call it makes, replaceable so a test can see what is allowed: Wine
// answers TRUE and lets everything through anyway.
using MessageFilterFn = BOOL(WINAPI *)(HWND, UINT, DWORD, PCHANGEFILTERSTRUCT);
extern MessageFilterFn change_message_filter;

// True when the window's thread answers a WM_NULL in time: asked before a call
// that sends to the window without a timeout of its own (a style change of
// another process's window, a notification-area request).
bool Answers(HWND window);
} // namespace win32

// A readable interface name from a compiler type name ("IAppVisibility").
std::wstring InterfaceDisplayName(const char *type_name);
