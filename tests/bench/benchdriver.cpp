// Sets up one benchmark desktop in the current Wine prefix and, on request,
// times the program's reactions from outside. Run by scripts/bench.
//
//   mistpane-bench hold --dist DIR --windows N --run mistpane|floor|floor-sleep|none [--set key=value]...
//                       [--state locked|fullscreen|front]
//     The stand-in shell with its taskbars, N ordinary windows of another
//     process, then Mistpane.exe from DIR (settings: the stock file with the
//     --set lines after it) or a floor program. Prints "ready" and waits
//     until the prefix's server is ended.
//     --load cursor|caret|names|showhide|drag --rate N: meanwhile this
//     process plays a busy desktop, raising N events a second (see Load);
//     --front 1: from the window in front, as the user's own program does.
//     --state locked: once Mistpane runs, its tray window hears the session
//     locked, as Windows tells it; fullscreen: a full-screen window of another
//     process is in front, covering the taskbar (with or without a program);
//     front: an ordinary window of that process in front, its yardstick.
//   mistpane-bench react --dist DIR --cycles N [--windows N]
//     Maximises and restores a window of another process, each at another
//     point of the worker's cycle, and times from the request to the
//     WM_THEMECHANGED that a switch to the "normal" look sends the taskbar:
//     once with the maximised look "normal" (times maximise), once with the
//     regular look "normal" (times restore). Prints min/median/max in ms, also
//     of how long the window's own change took (Wine maximises in about
//     10 ms) and of what the program took beyond it. Then the same with the
//     window in front, its process moving its caret before each change.
//   mistpane-bench unseen --dist DIR --cycles N
//     Mistpane.exe under the accent observer (tests/e2e/observer.hpp), its
//     accent calls counted: a second quiet, a second locked (the tray window
//     gets WM_WTSSESSION_CHANGE, WTS_SESSION_LOCK, as Windows sends it), a
//     second with a full-screen window of another process in front; prints
//     each as "calls STATE N per s". Then N times: locked for a while, then
//     unlocked, and the ms from the unlock to the first accent call; and a
//     full-screen window in front for a while, then an ordinary window in
//     front, and the ms from the moment the front changed (polled, since
//     Wine takes about 2 s over the change itself) to the first accent call.
//     Prints min/median/max of each.
//   mistpane-bench start --dist DIR --runs N --program LABEL=EXE...
//     Starts each program in turn, N rounds, with the settings of DIR and
//     the system look as the regular one, and prints per start "result
//     LABEL accent icon exit": ms from the start to its first accent (the
//     WM_THEMECHANGED the system look sends the taskbar), to its icon (the
//     shell's first NIM_ADD from it) and from WM_CLOSE to the end of its
//     process; between, "settled LABEL STACK" (the top of the Start-menu
//     stand-in's thread's stack in hex, 0: none) and 3 s for the memory to
//     be read.
//     --exit-steps N: then N more rounds of the Mistpane builds alone with
//     VERBOSE on, each printing "exitsteps LABEL FREQUENCY CLOSE END STEPS":
//     the counter at the WM_CLOSE and at the process's end, and the line the
//     program logs of its exit's steps (see TimeExitSteps).
#include <windows.h>
#include <shellapi.h>

#include <algorithm>
#include <cstring>
#include <cstdint>
#include <cstdio>
#include <deque>
#include <optional>
#include <string>
#include <vector>

#include <wtsapi32.h>

#include "appvisibilitycontrol.hpp"
#include "diagnostics/packageidentity.hpp"
#include "observer.hpp"
#include "shellclient.hpp"

namespace
{

struct Options {
	std::wstring dist;
	std::wstring run = L"none";
	int windows = 0;
	int cycles = 20;
	std::vector<std::wstring> settings;
	std::wstring load = L"none";
	bool front = false; // the load's window is the one in front
	std::wstring state = L"none";
	int rate = 1000;
	int runs = 10;
	int exit_steps = 0;
	std::vector<std::pair<std::wstring, std::wstring>> programs; // label, exe
};

std::wstring OwnFolder()
{
	std::wstring path(MAX_PATH * 4, L'\0');
	path.resize(GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size())));
	return path.substr(0, path.find_last_of(L"\\/") + 1);
}

std::string Narrow(const std::wstring &text)
{
	std::string out;
	for (wchar_t c : text) {
		out += c < 128 ? static_cast<char>(c) : '?';
	}
	return out;
}

[[noreturn]] void Die(const std::string &why)
{
	std::printf("error %s (last error %lu)\n", why.c_str(), GetLastError());
	std::fflush(stdout);
	ExitProcess(1);
}

std::string ReadFile(const std::wstring &path)
{
	const HANDLE file = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
	if (file == INVALID_HANDLE_VALUE) {
		Die("cannot read " + Narrow(path));
	}
	std::string bytes(GetFileSize(file, nullptr), '\0');
	DWORD read = 0;
	::ReadFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &read, nullptr);
	CloseHandle(file);
	bytes.resize(read);
	return bytes;
}

// The settings folder as after an earlier run: the stock config.cfg with the
// given lines after it (a later line wins); the blacklist comes from stock.
void WriteSettings(const Options &options, const std::vector<std::wstring> &extra)
{
	const std::wstring folder = GetAppDataFolder(AppDataFolder::Roaming) + L"\\Mistpane";
	CreateDirectoryW(folder.c_str(), nullptr);
	std::string text = ReadFile(options.dist + L"\\config.cfg");
	for (const auto &lines : {options.settings, extra}) {
		for (const auto &line : lines) {
			text += "\r\n" + Narrow(line);
		}
	}
	text += "\r\n";
	const std::wstring path = folder + L"\\config.cfg";
	const HANDLE file = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
	DWORD written = 0;
	if (file == INVALID_HANDLE_VALUE ||
	    !WriteFile(file, text.data(), static_cast<DWORD>(text.size()), &written, nullptr)) {
		Die("cannot write " + Narrow(path));
	}
	CloseHandle(file);
}

PROCESS_INFORMATION Start(const std::wstring &exe, const std::wstring &folder)
{
	std::wstring command = L"\"" + exe + L"\"";
	STARTUPINFOW startup = {};
	startup.cb = sizeof(startup);
	PROCESS_INFORMATION info = {};
	if (!CreateProcessW(exe.c_str(), command.data(), nullptr, nullptr, FALSE, 0, nullptr, folder.c_str(), &startup,
	                    &info)) {
		Die("cannot start " + Narrow(exe));
	}
	CloseHandle(info.hThread);
	return info;
}

struct Search {
	DWORD pid;
	const wchar_t *classname;
	HWND found;
};

BOOL CALLBACK MatchTrayWindow(HWND window, LPARAM param)
{
	auto *search = reinterpret_cast<Search *>(param);
	DWORD owner = 0;
	GetWindowThreadProcessId(window, &owner);
	wchar_t classname[64] = {};
	GetClassNameW(window, classname, 64);
	if (owner == search->pid && std::wstring(classname) == search->classname) {
		search->found = window;
		return FALSE;
	}
	return TRUE;
}

HWND TrayWindowOf(DWORD pid, const wchar_t *classname = L"TrayWindow")
{
	Search search = {pid, classname, nullptr};
	EnumWindows(MatchTrayWindow, reinterpret_cast<LPARAM>(&search));
	return search.found;
}

// Starts Mistpane.exe and waits until its tray window exists, then until its
// Start-menu watch does, which it makes after its hooks and its worker: a
// load begun before that (a drag's move loop starting) would go unheard in a
// way no user's can.
PROCESS_INFORMATION StartMistpane(const Options &options)
{
	const PROCESS_INFORMATION info = Start(options.dist + L"\\Mistpane.exe", options.dist);
	for (int waited = 0; !TrayWindowOf(info.dwProcessId); waited += 50) {
		if (waited > 30000 || WaitForSingleObject(info.hProcess, 50) == WAIT_OBJECT_0) {
			Die("Mistpane.exe did not come up");
		}
	}
	const std::wstring pid = std::to_wstring(info.dwProcessId);
	for (int waited = 0; !FindWindowExW(HWND_MESSAGE, nullptr, kAppVisibilityControlClass, pid.c_str()); waited += 10) {
		if (waited > 30000) {
			Die("Mistpane.exe did not start its Start-menu watch");
		}
		Sleep(10);
	}
	return info;
}

void StopMistpane(const PROCESS_INFORMATION &info)
{
	PostMessageW(TrayWindowOf(info.dwProcessId), WM_CLOSE, 0, 0);
	if (WaitForSingleObject(info.hProcess, 20000) != WAIT_OBJECT_0) {
		TerminateProcess(info.hProcess, 1);
	}
	CloseHandle(info.hProcess);
}

std::vector<HWND> OpenOrdinaryWindows(TestShell &apps, int count)
{
	std::vector<HWND> windows;
	for (int i = 0; i < count; ++i) {
		windows.push_back(apps.open_window({.title = L"Window " + std::to_wstring(i), .show = SW_SHOWNOACTIVATE}));
	}
	return windows;
}

LRESULT CALLBACK LoadWindowProc(HWND window, UINT message, WPARAM wparam, LPARAM lparam)
{
	return DefWindowProcW(window, message, wparam, lparam);
}

// A busy desktop, from a process of its own (this one): what Windows raises
// while the user moves the mouse, types, or a program updates its lists, at
// `rate` events a second, spread over 10 ms steps; never returns. In front
// (`in_front`, and always for the drag), its window is the foreground one,
// announced with the EVENT_SYSTEM_FOREGROUND Windows raises for it (Wine
// raises none): the user's own program, the one whose process a program
// that follows the front would hook.
//   cursor    EVENT_OBJECT_LOCATIONCHANGE, OBJID_CURSOR (Windows raises one
//             per mouse move; Wine drops NotifyWinEvent without a window, so
//             it names this process's window)
//   caret     EVENT_OBJECT_LOCATIONCHANGE, OBJID_CARET (per key typed)
//   names     EVENT_OBJECT_NAMECHANGE of child objects (list items)
//   showhide  EVENT_OBJECT_SHOW and HIDE of child objects (menus, tooltips)
//   drag      a top-level window in front, moved by SetWindowPos on every
//             event, with the EVENT_OBJECT_LOCATIONCHANGE Windows raises for
//             it (Wine raises none); the window is the foreground one, as a
//             window the user drags is, and the drag begins with the
//             EVENT_SYSTEM_MOVESIZESTART that Windows raises when its move
//             loop starts (it never ends here)
// (Microsoft's WinEvents "Event Constants" list what the system raises for
// each: location changes for the caret and for windows, name changes, show
// and hide for any accessible object, the move/size loop's start and end.)
//   churn     windows come and go: each step opens a window of the load
//             program, shown maximised every other time, renames it, and
//             closes the oldest once 20 are open, raising what Windows
//             raises for each (create, show, location and name changes,
//             destroy), since Wine raises only the creation
// Every event but the drag's and the churn's is one that no consumer of
// Mistpane's wants.
[[noreturn]] void Load(const std::wstring &kind, int rate, bool in_front)
{
	WNDCLASSW wc = {};
	wc.lpfnWndProc = LoadWindowProc;
	wc.hInstance = GetModuleHandleW(nullptr);
	wc.lpszClassName = L"MistpaneBenchLoad";
	RegisterClassW(&wc);
	const bool drag = kind == L"drag";
	in_front = in_front || drag;
	const HWND window = CreateWindowExW(0, wc.lpszClassName, L"Load", WS_OVERLAPPEDWINDOW, 100, 100, 400, 300, nullptr,
	                                    nullptr, wc.hInstance, nullptr);
	if (!window) {
		Die("cannot create the load window");
	}
	ShowWindow(window, in_front ? SW_SHOWNORMAL : SW_SHOWNOACTIVATE);
	if (in_front) {
		SetForegroundWindow(window);
		// Windows announces the new foreground window; Wine does not.
		NotifyWinEvent(EVENT_SYSTEM_FOREGROUND, window, OBJID_WINDOW, CHILDID_SELF);
		Sleep(500); // and the stand-in shell's own announcement comes first
	}
	if (drag) {
		NotifyWinEvent(EVENT_SYSTEM_MOVESIZESTART, window, OBJID_WINDOW, CHILDID_SELF);
	}
	LARGE_INTEGER frequency, start, now;
	QueryPerformanceFrequency(&frequency);
	QueryPerformanceCounter(&start);
	long long raised = 0;
	std::deque<HWND> churned;
	for (;;) {
		MSG message;
		while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
			DispatchMessageW(&message);
		}
		QueryPerformanceCounter(&now);
		const long long due = (now.QuadPart - start.QuadPart) * rate / frequency.QuadPart;
		for (; raised < due; ++raised) {
			const LONG child = static_cast<LONG>(1 + raised % 50);
			if (kind == L"cursor") {
				NotifyWinEvent(EVENT_OBJECT_LOCATIONCHANGE, window, OBJID_CURSOR, CHILDID_SELF);
			} else if (kind == L"caret") {
				NotifyWinEvent(EVENT_OBJECT_LOCATIONCHANGE, window, OBJID_CARET, CHILDID_SELF);
			} else if (kind == L"names") {
				NotifyWinEvent(EVENT_OBJECT_NAMECHANGE, window, OBJID_CLIENT, child);
			} else if (kind == L"showhide") {
				NotifyWinEvent(raised % 2 ? EVENT_OBJECT_HIDE : EVENT_OBJECT_SHOW, window, OBJID_CLIENT, child);
			} else if (kind == L"churn") {
				const HWND opened = CreateWindowExW(0, wc.lpszClassName, L"Churn", WS_OVERLAPPEDWINDOW, 100, 100, 400,
				                                    300, nullptr, nullptr, wc.hInstance, nullptr);
				if (opened) {
					NotifyWinEvent(EVENT_OBJECT_CREATE, opened, OBJID_WINDOW, CHILDID_SELF);
					ShowWindow(opened, raised % 2 ? SW_SHOWNOACTIVATE : SW_SHOWMAXIMIZED);
					NotifyWinEvent(EVENT_OBJECT_SHOW, opened, OBJID_WINDOW, CHILDID_SELF);
					NotifyWinEvent(EVENT_OBJECT_LOCATIONCHANGE, opened, OBJID_WINDOW, CHILDID_SELF);
					SetWindowTextW(opened, (L"Churn " + std::to_wstring(raised)).c_str());
					NotifyWinEvent(EVENT_OBJECT_NAMECHANGE, opened, OBJID_WINDOW, CHILDID_SELF);
					churned.push_back(opened);
				}
				if (churned.size() > 20) {
					NotifyWinEvent(EVENT_OBJECT_DESTROY, churned.front(), OBJID_WINDOW, CHILDID_SELF);
					DestroyWindow(churned.front());
					churned.pop_front();
				}
			} else if (drag) {
				const int x = 100 + static_cast<int>(raised % 200);
				SetWindowPos(window, nullptr, x, 100, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
				NotifyWinEvent(EVENT_OBJECT_LOCATIONCHANGE, window, OBJID_WINDOW, CHILDID_SELF);
			}
		}
		Sleep(10);
	}
}

// Brings a window of the shell to the front, as far as Wine lets it; false
// when it did not come.
bool CameToFront(TestShell &owner, HWND window)
{
	for (int attempt = 0; attempt < 5 && GetForegroundWindow() != window; ++attempt) {
		owner.set_foreground(window);
		for (int waited = 0; waited < 3000 && GetForegroundWindow() != window; waited += 5) {
			Sleep(5);
		}
	}
	return GetForegroundWindow() == window;
}

void SendToTray(DWORD pid, UINT message, WPARAM wparam)
{
	DWORD_PTR answer = 0;
	if (!SendMessageTimeoutW(TrayWindowOf(pid), message, wparam, 1, SMTO_NORMAL, 5000, &answer)) {
		Die("the tray window did not take a message");
	}
}

int Hold(const Options &options)
{
	TestShell shell;
	std::optional<TestShell> apps, player;
	if (options.windows > 0) {
		apps.emplace(TestShellOptions{.image_name = L"Editor.exe", .taskbars = false});
		OpenOrdinaryWindows(*apps, options.windows);
	}
	std::optional<PROCESS_INFORMATION> mistpane;
	if (options.run == L"mistpane") {
		WriteSettings(options, {});
		mistpane = StartMistpane(options);
	} else if (options.run == L"floor" || options.run == L"floor-sleep") {
		Start(OwnFolder() + L"mistpane-" + options.run + L".exe", OwnFolder());
	}
	if (options.state == L"locked" && mistpane) {
		SendToTray(mistpane->dwProcessId, WM_WTSSESSION_CHANGE, WTS_SESSION_LOCK);
	} else if (options.state == L"fullscreen" || options.state == L"front") {
		player.emplace(TestShellOptions{.image_name = L"Player.exe", .taskbars = false});
		const HWND window = player->open_window(
		    {.title = L"Film", .show = SW_SHOWNORMAL, .full_screen = options.state == L"fullscreen"});
		if (!CameToFront(*player, window)) {
			Die("the full-screen window did not come to the front");
		}
	}
	std::printf("ready\n");
	std::fflush(stdout);
	if (options.load != L"none") {
		Load(options.load, options.rate, options.front);
	}
	Sleep(INFINITE);
	return 0;
}

double Millis(LONGLONG ticks)
{
	LARGE_INTEGER frequency;
	QueryPerformanceFrequency(&frequency);
	return 1000.0 * static_cast<double>(ticks) / static_cast<double>(frequency.QuadPart);
}

// One direction: the look that sends WM_THEMECHANGED is the one `to` shows.
// `shell_times` gets how long the window's own change took (until the
// request was answered), which the reaction includes.
// In front: the window is the foreground one, and before each change its
// process moves its caret, as a program the user types in does.
std::vector<double> TimeReactions(const Options &options, TestShell &shell, TestShell &apps, HWND window, int to,
                                  const std::vector<std::wstring> &settings, std::vector<double> &shell_times,
                                  bool in_front)
{
	const int from = to == SW_MAXIMIZE ? SW_RESTORE : SW_MAXIMIZE;
	apps.show_window(window, from);
	WriteSettings(options, settings);
	const PROCESS_INFORMATION mistpane = StartMistpane(options);
	Sleep(1000);
	const HWND taskbar = shell.main_taskbar();
	std::vector<double> reactions;
	for (int i = 0; i < options.cycles; ++i) {
		apps.show_window(window, from);
		// Settle in the old look, then change at another point of the
		// worker's cycle each time.
		Sleep(300 + (i * 37) % 131);
		if (in_front) {
			apps.raise_event(EVENT_OBJECT_LOCATIONCHANGE, window, OBJID_CARET);
			Sleep(20);
		}
		const long seen = shell.theme_changes(taskbar);
		LARGE_INTEGER before;
		QueryPerformanceCounter(&before);
		apps.show_window(window, to);
		LARGE_INTEGER answered;
		QueryPerformanceCounter(&answered);
		int waited = 0;
		while (shell.theme_changes(taskbar) == seen && waited < 5000) {
			Sleep(1);
			++waited;
		}
		if (shell.theme_changes(taskbar) == seen) {
			std::printf("miss %d\n", i);
			continue;
		}
		reactions.push_back(Millis(shell.theme_change_time(taskbar) - before.QuadPart));
		shell_times.push_back(Millis(answered.QuadPart - before.QuadPart));
	}
	StopMistpane(mistpane);
	return reactions;
}

void Print(const char *what, std::vector<double> values)
{
	if (values.empty()) {
		std::printf("%s none\n", what);
		return;
	}
	std::sort(values.begin(), values.end());
	std::printf("%s n=%zu min=%.2f median=%.2f max=%.2f\n", what, values.size(), values.front(),
	            values[values.size() / 2], values.back());
}

// Brings the window to front and waits until the system says it is.
void BringToFront(TestShell &apps, HWND window)
{
	for (int attempt = 0; attempt < 5 && GetForegroundWindow() != window; ++attempt) {
		apps.set_foreground(window);
		for (int waited = 0; waited < 2000 && GetForegroundWindow() != window; waited += 10) {
			Sleep(10);
		}
	}
	if (GetForegroundWindow() != window) {
		Die("the window did not come to front");
	}
}

int React(const Options &options)
{
	TestShell shell;
	TestShell apps({.image_name = L"Editor.exe", .taskbars = false});
	OpenOrdinaryWindows(apps, options.windows);
	const HWND window = apps.open_window({.title = L"Document", .show = SW_SHOWNOACTIVATE});
	// The taskbar handles the theme change on the shell's thread, so no
	// reaction is shorter than the window's own change; what the program adds
	// is the difference.
	auto beyond = [](std::vector<double> total, const std::vector<double> &own) {
		for (size_t i = 0; i < total.size(); ++i) {
			total[i] -= own[i];
		}
		return total;
	};
	for (const bool in_front : {false, true}) {
		if (in_front) {
			BringToFront(apps, window);
		}
		const std::string where = in_front ? "in front, " : "";
		std::vector<double> maximising, restoring;
		const auto maximise = TimeReactions(options, shell, apps, window, SW_MAXIMIZE,
		                                    {L"accent=clear", L"dynamic-ws-accent=normal"}, maximising, in_front);
		const auto restore = TimeReactions(options, shell, apps, window, SW_RESTORE,
		                                   {L"accent=normal", L"dynamic-ws-accent=blur"}, restoring, in_front);
		Print((where + "maximising itself").c_str(), maximising);
		Print((where + "maximise, beyond the window's own change").c_str(), beyond(maximise, maximising));
		Print((where + "restoring itself").c_str(), restoring);
		Print((where + "restore, beyond the window's own change").c_str(), beyond(restore, restoring));
		Print((where + "maximise").c_str(), maximise);
		Print((where + "restore").c_str(), restore);
	}
	std::printf("done\n");
	std::fflush(stdout);
	return 0;
}

// The accent calls of the observed program from `from` on, per second.
double CallsPerSecond(const AccentObserver &observer, double seconds)
{
	const size_t before = observer.call_count();
	const double start = observer.now_ms();
	Sleep(static_cast<DWORD>(seconds * 1000));
	return static_cast<double>(observer.call_count() - before) * 1000.0 / (observer.now_ms() - start);
}

// Waits for the program's first accent call after `after` (observer ms);
// the ms from `after` to it, or a negative number after 5 s.
double FirstCallAfter(const AccentObserver &observer, double after)
{
	double at = -1;
	observer.wait_until(
	    [&](const std::vector<AccentCall> &calls) {
		    for (const AccentCall &call : calls) {
			    if (call.time_ms > after) {
				    at = call.time_ms;
				    return true;
			    }
		    }
		    return false;
	    },
	    5000);
	return at < 0 ? -1 : at - after;
}

int Unseen(const Options &options)
{
	TestShell shell;
	TestShell player({.image_name = L"Player.exe", .taskbars = false});
	WriteSettings(options, {});
	AccentObserver observer(options.dist + L"\\Mistpane.exe", L"", options.dist);
	if (!observer.started()) {
		Die("Mistpane.exe did not start under the observer");
	}
	for (int waited = 0; !TrayWindowOf(observer.process_id()); waited += 50) {
		if (waited > 30000) {
			Die("Mistpane.exe did not come up");
		}
		Sleep(50);
	}
	const DWORD pid = observer.process_id();
	const HWND plain = player.open_window({.title = L"Notes", .show = SW_SHOWNORMAL});
	const HWND film = player.open_window({.title = L"Film", .show = SW_SHOWNOACTIVATE, .full_screen = true});
	if (!CameToFront(player, plain)) {
		Die("the ordinary window did not come to the front");
	}
	Sleep(1000);
	std::printf("calls quiet %.1f per s\n", CallsPerSecond(observer, 2));
	SendToTray(pid, WM_WTSSESSION_CHANGE, WTS_SESSION_LOCK);
	Sleep(200);
	std::printf("calls locked %.1f per s\n", CallsPerSecond(observer, 2));
	SendToTray(pid, WM_WTSSESSION_CHANGE, WTS_SESSION_UNLOCK);
	if (!CameToFront(player, film)) {
		Die("the full-screen window did not come to the front");
	}
	Sleep(200);
	std::printf("calls fullscreen %.1f per s\n", CallsPerSecond(observer, 2));
	std::fflush(stdout);

	std::vector<double> unlock, uncover;
	if (!CameToFront(player, plain)) {
		Die("the ordinary window did not come to the front");
	}
	for (int i = 0; i < options.cycles; ++i) {
		SendToTray(pid, WM_WTSSESSION_CHANGE, WTS_SESSION_LOCK);
		// Unlocked at another point of the worker's cycle each time.
		Sleep(150 + (i * 37) % 131);
		const double at = observer.now_ms();
		SendToTray(pid, WM_WTSSESSION_CHANGE, WTS_SESSION_UNLOCK);
		if (const double took = FirstCallAfter(observer, at); took >= 0) {
			unlock.push_back(took);
		}
	}
	for (int i = 0; i < options.cycles; ++i) {
		if (!CameToFront(player, film)) {
			continue;
		}
		Sleep(150 + (i * 37) % 131);
		player.set_foreground(plain);
		for (int waited = 0; waited < 5000 && GetForegroundWindow() != plain; ++waited) {
			Sleep(1);
		}
		const double at = observer.now_ms();
		if (GetForegroundWindow() == plain) {
			if (const double took = FirstCallAfter(observer, at); took >= 0) {
				uncover.push_back(took);
			}
		}
	}
	Print("unlock to the first look", unlock);
	Print("uncover to the first look", uncover);
	observer.terminate();
	std::printf("done\n");
	std::fflush(stdout);
	return 0;
}

// One start, run and exit of a program; false when it did not come up.
bool TimeStart(TestShell &shell, const std::wstring &label, const std::wstring &exe)
{
	const HWND taskbar = shell.main_taskbar();
	const long themes = shell.theme_changes(taskbar);
	const size_t icons = shell.tray_records().size();
	const std::wstring folder = exe.substr(0, exe.find_last_of(L"\\/"));
	LARGE_INTEGER start, now;
	QueryPerformanceCounter(&start);
	const PROCESS_INFORMATION info = Start(exe, folder);
	double icon_ms = -1;
	for (int waited = 0; waited < 20000 && (shell.theme_changes(taskbar) == themes || icon_ms < 0); ++waited) {
		if (icon_ms < 0) {
			const auto records = shell.tray_records();
			for (size_t i = icons; i < records.size(); ++i) {
				if (records[i].message == NIM_ADD) {
					QueryPerformanceCounter(&now);
					icon_ms = Millis(now.QuadPart - start.QuadPart);
					break;
				}
			}
		}
		Sleep(1);
	}
	const bool themed = shell.theme_changes(taskbar) != themes;
	const double accent_ms = themed ? Millis(shell.theme_change_time(taskbar) - start.QuadPart) : -1;
	// The Start-menu stand-in's thread, which only Wine has, by the top of its
	// stack (0: none). Mistpane starts its Start-menu watch after the first
	// accent; the tray programs have none.
	HWND control = nullptr;
	for (int waited = 0; !label.starts_with(L"tray") && waited < 3000; waited += 10) {
		control =
		    FindWindowExW(HWND_MESSAGE, nullptr, kAppVisibilityControlClass, std::to_wstring(info.dwProcessId).c_str());
		if (control) {
			break;
		}
		Sleep(10);
	}
	const auto stack = reinterpret_cast<uintptr_t>(control ? GetPropW(control, kAppVisibilityStackProperty) : nullptr);
	std::printf("settled %s %lx\n", Narrow(label).c_str(), static_cast<unsigned long>(stack));
	std::fflush(stdout);
	Sleep(3000);
	const wchar_t *classname = label.starts_with(L"tray") ? L"MinimalTrayWindow" : L"TrayWindow";
	QueryPerformanceCounter(&start);
	PostMessageW(TrayWindowOf(info.dwProcessId, classname), WM_CLOSE, 0, 0);
	const bool ended = WaitForSingleObject(info.hProcess, 20000) == WAIT_OBJECT_0;
	QueryPerformanceCounter(&now);
	if (!ended) {
		TerminateProcess(info.hProcess, 1);
	}
	CloseHandle(info.hProcess);
	std::printf("result %s %.2f %.2f %.2f\n", Narrow(label).c_str(), accent_ms, icon_ms,
	            ended ? Millis(now.QuadPart - start.QuadPart) : -1.0);
	std::fflush(stdout);
	return themed && icon_ms >= 0 && ended;
}

// The newest log file's "Exit steps" line, after the counter; empty when
// there is none (a build that does not time its exit).
std::string ExitStepsLine()
{
	const std::wstring folder = LogFolder();
	WIN32_FIND_DATAW found;
	const HANDLE search = FindFirstFileW((folder + L"\\*.log").c_str(), &found);
	if (search == INVALID_HANDLE_VALUE) {
		return {};
	}
	std::wstring newest;
	FILETIME newest_time = {};
	do {
		if (CompareFileTime(&found.ftLastWriteTime, &newest_time) > 0) {
			newest_time = found.ftLastWriteTime;
			newest = found.cFileName;
		}
	} while (FindNextFileW(search, &found));
	FindClose(search);
	const std::string bytes = ReadFile(folder + L"\\" + newest);
	std::wstring text(bytes.size() / 2, L'\0');
	std::memcpy(text.data(), bytes.data(), text.size() * 2);
	const std::wstring marker = L"Exit steps (ms), started at counter ";
	const size_t at = text.rfind(marker);
	if (at == std::wstring::npos) {
		return {};
	}
	const size_t from = at + marker.size();
	const size_t end = text.find_first_of(L"\r\n", from);
	return Narrow(text.substr(from, end == std::wstring::npos ? std::wstring::npos : end - from));
}

// Starts and closes a program with VERBOSE on, so that it logs its exit's
// steps, and prints "exitsteps LABEL FREQUENCY CLOSE END COUNTER: step=ms..."
// with the counter at the WM_CLOSE and at the process's end beside the
// program's own.
void TimeExitSteps(TestShell &shell, const std::wstring &label, const std::wstring &exe)
{
	const HWND taskbar = shell.main_taskbar();
	const long themes = shell.theme_changes(taskbar);
	const std::wstring folder = exe.substr(0, exe.find_last_of(L"\\/"));
	const PROCESS_INFORMATION info = Start(exe, folder);
	for (int waited = 0; waited < 20000 && shell.theme_changes(taskbar) == themes; ++waited) {
		Sleep(1);
	}
	Sleep(2000);
	LARGE_INTEGER close, end;
	QueryPerformanceCounter(&close);
	PostMessageW(TrayWindowOf(info.dwProcessId), WM_CLOSE, 0, 0);
	const bool ended = WaitForSingleObject(info.hProcess, 20000) == WAIT_OBJECT_0;
	QueryPerformanceCounter(&end);
	if (!ended) {
		TerminateProcess(info.hProcess, 1);
	}
	CloseHandle(info.hProcess);
	const std::string steps = ExitStepsLine();
	if (ended && !steps.empty()) {
		LARGE_INTEGER frequency;
		QueryPerformanceFrequency(&frequency);
		std::printf("exitsteps %s %lld %lld %lld %s\n", Narrow(label).c_str(), frequency.QuadPart, close.QuadPart,
		            end.QuadPart, steps.c_str());
		std::fflush(stdout);
	}
}

int StartUp(const Options &options)
{
	TestShell shell;
	WriteSettings(options, {L"accent=normal"});
	for (int round = 0; round < options.runs; ++round) {
		for (const auto &[label, exe] : options.programs) {
			// Written once: each exit saves the same settings, as a user's exit
			// does when nothing changed since the last one.
			if (!TimeStart(shell, label, exe)) {
				std::printf("miss %s\n", Narrow(label).c_str());
			}
			shell.reset_counts();
		}
	}
	if (options.exit_steps > 0) {
		WriteSettings(options, {L"accent=normal", L"verbose=enable"});
		for (int round = 0; round < options.exit_steps; ++round) {
			for (const auto &[label, exe] : options.programs) {
				if (!label.starts_with(L"tray")) {
					TimeExitSteps(shell, label, exe);
					shell.reset_counts();
				}
			}
		}
	}
	std::printf("done\n");
	std::fflush(stdout);
	return 0;
}

} // namespace

int wmain(int argc, wchar_t **argv)
{
	Options options;
	for (int i = 2; i + 1 < argc; i += 2) {
		const std::wstring name = argv[i], value = argv[i + 1];
		if (name == L"--dist") {
			options.dist = value;
		} else if (name == L"--run") {
			options.run = value;
		} else if (name == L"--windows") {
			options.windows = _wtoi(value.c_str());
		} else if (name == L"--cycles") {
			options.cycles = _wtoi(value.c_str());
		} else if (name == L"--exit-steps") {
			options.exit_steps = _wtoi(value.c_str());
		} else if (name == L"--runs") {
			options.runs = _wtoi(value.c_str());
		} else if (name == L"--program") {
			const size_t equals = value.find(L'=');
			options.programs.emplace_back(value.substr(0, equals), value.substr(equals + 1));
		} else if (name == L"--load") {
			options.load = value;
		} else if (name == L"--front") {
			options.front = value == L"1";
		} else if (name == L"--state") {
			options.state = value;
		} else if (name == L"--rate") {
			options.rate = _wtoi(value.c_str());
		} else if (name == L"--set") {
			options.settings.push_back(value);
		}
	}
	const std::wstring mode = argc > 1 ? argv[1] : L"";
	try {
		if (mode == L"hold") {
			return Hold(options);
		}
		if (mode == L"react") {
			return React(options);
		}
		if (mode == L"start") {
			return StartUp(options);
		}
		if (mode == L"unseen") {
			return Unseen(options);
		}
	} catch (const std::exception &e) {
		Die(e.what());
	}
	std::printf("usage: mistpane-bench hold|react|unseen|start --dist DIR ...\n");
	return 2;
}
