// Sets up one benchmark desktop in the current Wine prefix and, on request,
// times the program's reactions from outside. Run by scripts/bench.
//
//   mistpane-bench hold --dist DIR --windows N --run mistpane|floor|none [--set key=value]...
//     The stand-in shell with its taskbars, N ordinary windows of another
//     process, then Mistpane.exe from DIR (settings: the stock file with the
//     --set lines after it) or the floor program. Prints "ready" and waits
//     until the prefix's server is ended.
//   mistpane-bench react --dist DIR --cycles N [--windows N]
//     Maximises and restores a window of another process, each at another
//     point of the worker's cycle, and times from the request to the
//     WM_THEMECHANGED that a switch to the "normal" look sends the taskbar:
//     once with the maximised look "normal" (times maximise), once with the
//     regular look "normal" (times restore). Prints min/median/max in ms, also
//     of how long the window's own change took (Wine maximises in about
//     10 ms) and of what the program took beyond it.
#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "diagnostics/packageidentity.hpp"
#include "shellclient.hpp"

namespace
{

struct Options {
	std::wstring dist;
	std::wstring run = L"none";
	int windows = 0;
	int cycles = 20;
	std::vector<std::wstring> settings;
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
	HWND found;
};

BOOL CALLBACK MatchTrayWindow(HWND window, LPARAM param)
{
	auto *search = reinterpret_cast<Search *>(param);
	DWORD owner = 0;
	GetWindowThreadProcessId(window, &owner);
	wchar_t classname[64] = {};
	GetClassNameW(window, classname, 64);
	if (owner == search->pid && std::wstring(classname) == L"TrayWindow") {
		search->found = window;
		return FALSE;
	}
	return TRUE;
}

HWND TrayWindowOf(DWORD pid)
{
	Search search = {pid, nullptr};
	EnumWindows(MatchTrayWindow, reinterpret_cast<LPARAM>(&search));
	return search.found;
}

// Starts Mistpane.exe and waits until its tray window exists.
PROCESS_INFORMATION StartMistpane(const Options &options)
{
	const PROCESS_INFORMATION info = Start(options.dist + L"\\Mistpane.exe", options.dist);
	for (int waited = 0; !TrayWindowOf(info.dwProcessId); waited += 50) {
		if (waited > 30000 || WaitForSingleObject(info.hProcess, 50) == WAIT_OBJECT_0) {
			Die("Mistpane.exe did not come up");
		}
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

int Hold(const Options &options)
{
	TestShell shell;
	std::optional<TestShell> apps;
	if (options.windows > 0) {
		apps.emplace(TestShellOptions{.image_name = L"Editor.exe", .taskbars = false});
		OpenOrdinaryWindows(*apps, options.windows);
	}
	if (options.run == L"mistpane") {
		WriteSettings(options, {});
		StartMistpane(options);
	} else if (options.run == L"floor") {
		Start(OwnFolder() + L"mistpane-floor.exe", OwnFolder());
	}
	std::printf("ready\n");
	std::fflush(stdout);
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
std::vector<double> TimeReactions(const Options &options, TestShell &shell, TestShell &apps, HWND window, int to,
                                  const std::vector<std::wstring> &settings, std::vector<double> &shell_times)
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

int React(const Options &options)
{
	TestShell shell;
	TestShell apps({.image_name = L"Editor.exe", .taskbars = false});
	OpenOrdinaryWindows(apps, options.windows);
	const HWND window = apps.open_window({.title = L"Document", .show = SW_SHOWNOACTIVATE});
	std::vector<double> maximising, restoring;
	const auto maximise = TimeReactions(options, shell, apps, window, SW_MAXIMIZE,
	                                    {L"accent=clear", L"dynamic-ws-accent=normal"}, maximising);
	const auto restore = TimeReactions(options, shell, apps, window, SW_RESTORE,
	                                   {L"accent=normal", L"dynamic-ws-accent=blur"}, restoring);
	// The taskbar handles the theme change on the shell's thread, so no
	// reaction is shorter than the window's own change; what the program adds
	// is the difference.
	auto beyond = [](std::vector<double> total, const std::vector<double> &own) {
		for (size_t i = 0; i < total.size(); ++i) {
			total[i] -= own[i];
		}
		return total;
	};
	Print("maximising itself", maximising);
	Print("maximise, beyond the window's own change", beyond(maximise, maximising));
	Print("restoring itself", restoring);
	Print("restore, beyond the window's own change", beyond(restore, restoring));
	Print("maximise", maximise);
	Print("restore", restore);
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
	} catch (const std::exception &e) {
		Die(e.what());
	}
	std::printf("usage: mistpane-bench hold|react --dist DIR ...\n");
	return 2;
}
