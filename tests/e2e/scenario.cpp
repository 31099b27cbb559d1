#include "scenario.hpp"

#include "appvisibilitycontrol.hpp"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <iostream>

#include <shlobj.h>

#include "diagnostics/packageidentity.hpp"
#include "testsupport.hpp"

// Converts to UTF-8 in two passes: the first asks for the size, the second fills the string. The
// length is passed explicitly, so no terminator is counted or written: two Chinese characters of
// three bytes each give a string of size 6.
std::string Narrow(const std::wstring &text)
{
	// WideCharToMultiByte rejects a length of 0, so empty text is answered here.
	if (text.empty()) {
		return {};
	}
	const int size = WideCharToMultiByte(CP_UTF8, 0, text.data(), int(text.size()), nullptr, 0, nullptr, nullptr);
	std::string narrow(size, '\0');
	WideCharToMultiByte(CP_UTF8, 0, text.data(), int(text.size()), narrow.data(), size, nullptr, nullptr);
	return narrow;
}

// Loads menureader.dll into the process and has it write down the menu
// that process has open.
std::vector<MenuLine> ReadOpenMenu(DWORD pid)
{
	std::vector<MenuLine> lines;
	const HANDLE process = OpenProcess(PROCESS_ALL_ACCESS, FALSE, pid);
	EXPECT_NE(process, nullptr);
	if (!process) {
		return lines;
	}
	// Runs a one-argument function inside the program. The argument is a pointer, which must be
	// valid over there, so the string is first copied into the program's memory with its
	// terminator. The thread's exit code is the function's return value.
	const auto remote_call = [process](LPTHREAD_START_ROUTINE routine, const std::wstring &argument) -> DWORD {
		const SIZE_T bytes = (argument.size() + 1) * sizeof(wchar_t);
		void *copy = VirtualAllocEx(process, nullptr, bytes, MEM_COMMIT | MEM_RESERVE, PAGE_READWRITE);
		if (!copy || !WriteProcessMemory(process, copy, argument.c_str(), bytes, nullptr)) {
			return 0;
		}
		DWORD result = 0;
		if (const HANDLE thread = CreateRemoteThread(process, nullptr, 0, routine, copy, 0, nullptr)) {
			// The copy may go only after the thread has used it, so the thread is waited for
			// first.
			WaitForSingleObject(thread, 10000);
			GetExitCodeThread(thread, &result);
			CloseHandle(thread);
		}
		VirtualFreeEx(process, copy, 0, MEM_RELEASE);
		return result;
	};

	const std::wstring dll = ExecutableFolder() + L"menureader.dll";
	// kernel32 sits at the same address in every process of the prefix.
	const auto load = reinterpret_cast<LPTHREAD_START_ROUTINE>(
	    reinterpret_cast<void *>(GetProcAddress(GetModuleHandleW(L"kernel32.dll"), "LoadLibraryW")));
	// LoadLibraryW has the shape of a thread routine: one pointer in, one value out. Its exit code
	// is the module's base in the program, and 32 bits hold it because the program is a 32-bit
	// one.
	const DWORD remote_base = remote_call(load, dll);
	// The DLL is also loaded here, only to find how far ReadOpenMenu lies from the module's base.
	// That distance is the same in both processes, even where the bases differ.
	const HMODULE local = LoadLibraryW(dll.c_str());
	EXPECT_NE(remote_base, 0u);
	EXPECT_NE(local, nullptr);
	if (remote_base && local) {
		const auto offset =
		    reinterpret_cast<uintptr_t>(GetProcAddress(local, "ReadOpenMenu")) - reinterpret_cast<uintptr_t>(local);
		const auto read = reinterpret_cast<LPTHREAD_START_ROUTINE>(uintptr_t(remote_base) + offset);
		const std::wstring out = testsupport::ScratchFolder() + L"\\menu.txt";
		EXPECT_EQ(remote_call(read, out), 0u) << "no open menu in the program";
		const std::string bytes = ReadBytes(out);
		// The DLL writes raw UTF-16 without a byte order mark, so the bytes are copied as they
		// are, two to a character.
		std::wstring text(bytes.size() / 2, L'\0');
		std::memcpy(text.data(), bytes.data(), text.size() * 2);
		// Split by hand: the C library's scanning of wide text follows the
		// code page of this run, and under 936 it drops the Chinese.
		for (size_t start = 0, end; (end = text.find(L'\n', start)) != std::wstring::npos; start = end + 1) {
			std::vector<std::wstring> fields;
			for (size_t from = start, tab;; from = tab + 1) {
				tab = text.find(L'\t', from);
				// After eight fields the rest of the line is the item's text, whatever it holds. A
				// tab inside it, as before a shortcut such as Ctrl+C, therefore stays in the text
				// and does not start a tenth field.
				if (fields.size() == 8 || tab == std::wstring::npos || tab > end) {
					fields.push_back(text.substr(from, end - from));
					break;
				}
				fields.push_back(text.substr(from, tab - from));
			}
			// A line with fewer than nine fields is skipped, so the number conversions below see
			// only complete lines.
			if (fields.size() == 9) {
				lines.push_back(
				    {std::stoi(fields[0]), UINT(std::stoul(fields[1])), UINT(std::stoul(fields[2])),
				     UINT(std::stoul(fields[3])),
				     RECT{std::stol(fields[4]), std::stol(fields[5]), std::stol(fields[6]), std::stol(fields[7])},
				     fields[8]});
			}
		}
	}
	// This releases the test's own copy; the one in the program stays loaded. A later read gets
	// the same base from LoadLibraryW there.
	if (local) {
		FreeLibrary(local);
	}
	CloseHandle(process);
	return lines;
}

ProgramFolders Folders()
{
	// The same service the program asks, so the test finds the same folders.
	return {GetAppDataFolder(AppDataFolder::Roaming) + L"\\Mistpane", GetAppDataFolder(AppDataFolder::Temporary)};
}

namespace
{
std::wstring KnownFolder(REFKNOWNFOLDERID id)
{
	PWSTR path = nullptr;
	std::wstring result;
	if (SUCCEEDED(SHGetKnownFolderPath(id, KF_FLAG_DEFAULT, nullptr, &path))) {
		result = path;
	}
	// The shell asks for the pointer to be freed even when the call failed; freeing null does
	// nothing.
	CoTaskMemFree(path);
	return result;
}

constexpr wchar_t kRunKey[] = L"Software\\Microsoft\\Windows\\CurrentVersion\\Run";
} // namespace

ProgramFolders UnpackagedFolders()
{
	return {KnownFolder(FOLDERID_RoamingAppData) + L"\\Mistpane",
	        KnownFolder(FOLDERID_LocalAppData) + L"\\Mistpane\\Logs"};
}

// Empty when the value is missing, is not a plain string or does not fit into the buffer of 1040
// characters. RegGetValueW makes sure that the string it returns is terminated.
std::optional<std::wstring> RunValue()
{
	wchar_t value[MAX_PATH * 4];
	DWORD size = sizeof(value);
	if (RegGetValueW(HKEY_CURRENT_USER, kRunKey, L"Mistpane", RRF_RT_REG_SZ, nullptr, value, &size) != ERROR_SUCCESS) {
		return std::nullopt;
	}
	return std::wstring(value);
}

// The result is ignored: a value that is already absent is the wanted state, and SetUp calls this
// without looking first.
void DeleteRunValue()
{
	RegDeleteKeyValueW(HKEY_CURRENT_USER, kRunKey, L"Mistpane");
}

std::wstring DistFolder()
{
	return ExecutableFolder() + L"..\\dist\\";
}

// The lines are joined with CRLF, the last one included. Spacing and spelling are part of the
// text, so an edit here changes what a byte comparison expects.
std::string DefaultConfigFile()
{
	static const char *const lines[] = {
	    "accent=clear ; accent values are: clear (default), fluent (only on build 17063 and up), opaque, normal, or "
	    "blur.",
	    "color=000000 ; A color in hexadecimal notation.",
	    "opacity=0    ; A value in the range 0 to 255.",
	    "",
	    "; Dynamic Modes",
	    "; they all have their own accent, color and opacity configs.",
	    "",
	    "; Dynamic Windows. State to use when a window is maximised.",
	    "dynamic-ws=enable",
	    "dynamic-ws-accent=blur",
	    "dynamic-ws-color=000000 ; A color in hexadecimal notation.",
	    "dynamic-ws-opacity=170  ; A value in the range 0 to 255.",
	    "dynamic-ws-regular-on-peek=enable ; when using aero peek, behave as if no window was maximised.",
	    "",
	    "; Dynamic Start. State to use when the start menu is opened.",
	    "dynamic-start=enable",
	    "dynamic-start-accent=normal",
	    "dynamic-start-color=000000 ; A color in hexadecimal notation.",
	    "dynamic-start-opacity=0    ; A value in the range 0 to 255.",
	    "",
	    "; Dynamic Cortana. State to use when Cortana or the search menu is opened.",
	    "dynamic-cortana=enable",
	    "dynamic-cortana-accent=normal",
	    "dynamic-cortana-color=000000 ; A color in hexadecimal notation.",
	    "dynamic-cortana-opacity=0    ; A value in the range 0 to 255.",
	    "",
	    "; Dynamic Timeline. State to use when the timeline (or task view on older builds) is opened.",
	    "dynamic-timeline=enable",
	    "dynamic-timeline-accent=normal",
	    "dynamic-timeline-color=000000 ; A color in hexadecimal notation.",
	    "dynamic-timeline-opacity=0    ; A value in the range 0 to 255.",
	    "",
	    "; Controls how the Aero Peek button behaves (dynamic, show or hide)",
	    "peek=dynamic",
	    "peek-only-main=enable ; Decides wether only the main monitor is considered when dynamic peek is enabled.",
	    "",
	    "; Advanced settings",
	    "; sleep time in milliseconds, a shorter time reduces flicker when opening start, but results in higher CPU "
	    "usage.",
	    "sleep-time=10",
	    "; hide icon in system tray. Changes to this requires a restart of the application.",
	    "no-tray=disable",
	    "; more informative logging. Can make huge log files.",
	    "verbose=disable",
	};
	std::string file;
	for (const char *line : lines) {
		file += line;
		file += "\r\n";
	}
	return file;
}

Mistpane::Mistpane(const std::wstring &arguments) : observer_(DistFolder() + L"Mistpane.exe", arguments, DistFolder())
{
}

// Looks again until the window exists, as the program creates it some time after its start. Null
// means that the time ran out.
HWND Mistpane::tray_window(DWORD timeout_ms) const
{
	HWND found = nullptr;
	WaitFor(
	    [&] {
		    const auto windows = ProcessWindows(pid(), L"TrayWindow", L"Mistpane");
		    found = windows.empty() ? nullptr : windows.front();
		    return found != nullptr;
	    },
	    timeout_ms);
	return found;
}

std::vector<AccentCall> Mistpane::calls_for(HWND taskbar, double after_ms) const
{
	std::vector<AccentCall> mine;
	for (const auto &call : observer_.calls()) {
		// The comparison is strict: a call made exactly at after_ms counts as before it. A test
		// can take now_ms(), act, and pass that time here.
		if (call.window == taskbar && call.time_ms > after_ms) {
			mine.push_back(call);
		}
	}
	return mine;
}

// Waits for a call to this taskbar with exactly this state and gradient, made after after_ms. A
// matching call already recorded answers at once. Without a match, what did arrive is printed for
// the failure message.
std::optional<AccentCall> Mistpane::wait_applied(HWND taskbar, int32_t state, uint32_t gradient, double after_ms,
                                                 DWORD timeout_ms) const
{
	std::optional<AccentCall> hit;
	observer_.wait_until(
	    [&](const std::vector<AccentCall> &calls) {
		    // Calls are recorded in time order, so walking back from the newest can stop at the
		    // first one that is not later than after_ms. The walk goes on past a match, so the hit
		    // that remains is the earliest of those found.
		    for (auto it = calls.rbegin(); it != calls.rend() && it->time_ms > after_ms; ++it) {
			    if (it->window == taskbar && it->state == state && it->gradient == gradient) {
				    hit = *it;
			    }
		    }
		    return hit.has_value();
	    },
	    timeout_ms);
	// The wait has released the observer's lock by now, so calls_for can take it again; inside the
	// predicate above it would deadlock.
	if (!hit) {
		// What the failing assertion waited for, and what came instead.
		const auto since = calls_for(taskbar, after_ms);
		std::printf("wait_applied: no accent %d gradient %08X on taskbar %p after %.1f ms within %lu ms (now %.1f "
		            "ms); %zu calls to it since",
		            int(state), unsigned(gradient), static_cast<void *>(taskbar), after_ms, timeout_ms,
		            observer_.now_ms(), since.size());
		if (!since.empty()) {
			std::printf(", the last accent %d gradient %08X at %.1f ms", int(since.back().state),
			            unsigned(since.back().gradient), since.back().time_ms);
		}
		std::printf("\n");
	}
	return hit;
}

// Each taskbar must reach the count by itself: with a count of 2, three calls to one and one call
// to the other are not enough. With an empty list the condition holds at once.
bool Mistpane::wait_iterations(const std::vector<HWND> &taskbars, size_t count, double after_ms, DWORD timeout_ms) const
{
	const bool reached = observer_.wait_until(
	    [&](const std::vector<AccentCall> &calls) {
		    for (HWND taskbar : taskbars) {
			    const auto n = std::count_if(calls.begin(), calls.end(), [&](const AccentCall &c) {
				    return c.window == taskbar && c.time_ms > after_ms;
			    });
			    if (size_t(n) < count) {
				    return false;
			    }
		    }
		    return true;
	    },
	    timeout_ms);
	if (!reached) {
		std::printf("wait_iterations: waited %lu ms for %zu calls to each taskbar after %.1f ms (now %.1f ms):",
		            timeout_ms, count, after_ms, observer_.now_ms());
		for (HWND taskbar : taskbars) {
			std::printf(" %p had %zu", static_cast<void *>(taskbar), calls_for(taskbar, after_ms).size());
		}
		std::printf("\n");
	}
	return reached;
}

std::string Mistpane::output() const
{
	std::string text;
	for (const auto &line : observer_.debug_output()) {
		text += Narrow(line) + "\n";
	}
	return text;
}

void Scenario::SetUp()
{
	if (unpackaged) {
		// Set in the test's own environment before any run starts, since a child process by
		// default gets a copy of it at its creation.
		SetEnvironmentVariableW(L"MISTPANE_UNPACKAGED", L"1");
		DeleteRunValue();
	}
	folders = unpackaged ? UnpackagedFolders() : Folders();
	// Settings left by an earlier test would change what the program does, so a folder that cannot
	// be removed ends the setup. Log files are deleted one by one without a check.
	ASSERT_TRUE(RemoveTree(folders.settings)) << Narrow(folders.settings);
	for (const auto &file : FilesIn(folders.logs)) {
		DeleteFileW(file.c_str());
	}
	shell.emplace();
}

void Scenario::TearDown()
{
	for (auto &run : runs) {
		if (HasFailure()) {
			// The output lives in the run's observer, so it has to be printed before the runs are
			// cleared.
			std::cout << "--- debugger output of Mistpane " << run->pid() << ":\n" << run->output();
		}
	}
	runs.clear(); // ends what still runs
	shell.reset();
	if (unpackaged) {
		SetEnvironmentVariableW(L"MISTPANE_UNPACKAGED", nullptr);
		DeleteRunValue();
		// The folder is removed after the runs have ended, when none of them can write its
		// settings again.
		RemoveTree(folders.settings);
	}
}

// Writes both files the program is to find. An absent argument takes the file from the dist
// folder, while an empty string writes an empty file; the two cases are not the same.
void Scenario::Provision(const std::optional<std::string> &config, const std::optional<std::string> &blacklist)
{
	const std::wstring dist = DistFolder();
	ASSERT_TRUE(WriteBytes(folders.config(), config ? *config : ReadBytes(dist + L"config.cfg")));
	ASSERT_TRUE(WriteBytes(folders.blacklist(), blacklist ? *blacklist : ReadBytes(dist + L"dynamic-ws-exclude.csv")));
}

Mistpane &Scenario::Start(const std::wstring &arguments)
{
	runs.push_back(std::make_unique<Mistpane>(arguments));
	Mistpane &run = *runs.back();
	EXPECT_TRUE(run.observer().started()) << run.observer().start_error();
	return run;
}

// Tells the program's visibility service that the start menu opened or closed. The service is a
// message-only window whose title is the process id in decimal, so several runs are told apart.
// Returns the window's answer, or 0 when it was not found or did not answer in time.
size_t Scenario::SetStartMenu(const Mistpane &run, bool open)
{
	HWND service = nullptr;
	WaitFor(
	    [&] {
		    service =
		        FindWindowExW(HWND_MESSAGE, nullptr, kAppVisibilityControlClass, std::to_wstring(run.pid()).c_str());
		    return service != nullptr;
	    },
	    5000);
	DWORD_PTR sinks = 0;
	if (!service || !SendMessageTimeoutW(service, RegisterWindowMessageW(kAppVisibilityLauncherMessage), open, 0,
	                                     SMTO_ABORTIFHUNG, 5000, &sinks)) {
		return 0;
	}
	return sinks;
}

// The message number the program asked for when it added its icon, or 0 while no such record
// exists. When the icon was added more than once, the last record wins.
UINT Scenario::IconCallback(const Mistpane &run) const
{
	const HWND tray = run.tray_window(0);
	UINT callback = 0;
	for (const auto &record : shell->tray_records()) {
		if (HWND(uintptr_t(record.window)) == tray && record.message == NIM_ADD) {
			callback = record.callback_message;
		}
	}
	return callback;
}

void Scenario::OpenMenu(Mistpane &run)
{
	const HWND tray = run.tray_window();
	ASSERT_NE(tray, nullptr);
	UINT callback = 0;
	// The number has to be known before a click can be imitated, so the icon is waited for as well
	// as the window.
	ASSERT_TRUE(WaitFor([&] { return (callback = IconCallback(run)) != 0; }, 5000)) << "no icon in the tray";
	// The menu opens at the pointer: in the middle of the screen there is
	// room for it and for its submenus on its right.
	SetCursorPos(GetSystemMetrics(SM_CXSCREEN) / 2, GetSystemMetrics(SM_CYSCREEN) / 2);
	// The mouse message travels in the last parameter, as the tray sends it. It is posted, not
	// sent: a handler that shows a popup menu returns only when the menu closes, and a send would
	// wait for that.
	PostMessageW(tray, callback, 102, WM_RBUTTONUP);
	ASSERT_TRUE(WaitFor([&] { return !OpenMenus(run.pid()).empty(); }, 5000)) << "the menu did not open";
}

namespace
{

// A press and release of the left button at `point`, as the mouse gives
// them. Each input carries the point, so a pointer move queued meanwhile
// cannot shift where the button goes down or up.
bool ClickAt(POINT point)
{
	const int width = GetSystemMetrics(SM_CXSCREEN), height = GetSystemMetrics(SM_CYSCREEN);
	INPUT input[3] = {};
	const DWORD buttons[3] = {0, MOUSEEVENTF_LEFTDOWN, MOUSEEVENTF_LEFTUP};
	for (int i = 0; i < 3; ++i) {
		input[i].type = INPUT_MOUSE;
		// Absolute coordinates run over 65536 steps across the primary screen, whatever its size.
		// At a width of 1920, x = 960 gives (62914560 + 960) / 1920 = 32768, the middle.
		input[i].mi.dx = ((point.x << 16) + width / 2) / width;
		input[i].mi.dy = ((point.y << 16) + height / 2) / height;
		input[i].mi.dwFlags = MOUSEEVENTF_MOVE | MOUSEEVENTF_ABSOLUTE | buttons[i];
	}
	return SendInput(3, input, sizeof(INPUT)) == 3;
}

} // namespace

// Clicks through the menu, one entry of `path` for each level. An entry counts the items of its
// level without separators, from 0, or from the end when negative. The last click must close the
// menu; each one before it must open a submenu.
void Scenario::ChooseFromMenu(Mistpane &run, const std::vector<int> &path)
{
	OpenMenu(run);
	// A failed ASSERT returns only from OpenMenu itself, so the failure has to be looked for here.
	if (HasFatalFailure()) {
		return;
	}
	// The menu is used with the pointer, not the keyboard. Keys go to the
	// window in front, and under Wine the window a closing message box hands
	// the activation to (the shell's taskbar) can take the front back after
	// the program took it to open its menu: the keys then reach the shell and
	// the menu stays open. A click goes to the menu under the pointer whoever
	// is in front. Pointer moves Wine makes up at the pointer's place (the
	// menu's corner, where no item is) come before the click's own move, in
	// the order they were made, and change nothing after it.
	size_t from = 0, to = SIZE_MAX;
	for (size_t step = 0; step < path.size(); ++step) {
		const int depth = int(step);
		std::vector<MenuLine> menu;
		size_t chosen = SIZE_MAX;
		// The items of this level are those of its depth below the popup
		// chosen one step before; an item's place on the screen is known once
		// its menu shows, and a user waits for a grayed item to be usable
		// (the start-at-sign-in item, until the startup task answers).
		const auto usable = [&] {
			// The menu is read afresh at each try, because rectangles and gray states change while
			// it is open.
			menu = ReadOpenMenu(run.pid());
			std::vector<size_t> items;
			for (size_t i = from; i < std::min(to, menu.size()); ++i) {
				if (menu[i].depth == depth && !(menu[i].type & MFT_SEPARATOR)) {
					items.push_back(i);
				}
			}
			// With nine items, -1 becomes 8, the last one, and -3 becomes 6. An index outside the
			// level is tried again until the time runs out.
			const int count = int(items.size()), n = path[step] < 0 ? count + path[step] : path[step];
			if (n < 0 || n >= count) {
				return false;
			}
			chosen = items[n];
			const MenuLine &item = menu[chosen];
			return !IsRectEmpty(&item.rect) && !(item.state & MFS_GRAYED);
		};
		ASSERT_TRUE(WaitFor(usable, 5000, 50))
		    << "step " << step << ": "
		    << (chosen == SIZE_MAX ? std::string("no such item") : Narrow(menu[chosen].text) + " did not show usable");
		// Counted before the click, so that the submenu shows as one popup more: from 1 to 2 at
		// the first level.
		const size_t open = OpenMenus(run.pid()).size();
		const RECT &rect = menu[chosen].rect;
		ASSERT_TRUE(ClickAt({(rect.left + rect.right) / 2, (rect.top + rect.bottom) / 2}));
		if (step + 1 < path.size()) {
			ASSERT_TRUE(WaitFor([&] { return OpenMenus(run.pid()).size() > open; }, 5000)) << "no submenu";
			// The listing puts a submenu's items right after their parent, one level deeper. If
			// item 4 at depth 0 is followed by three items at depth 1, the next step searches 5 up
			// to but not including 8. These indexes are used on a new reading, so the items must
			// keep their order between steps.
			from = chosen + 1;
			to = from;
			while (to < menu.size() && menu[to].depth > depth) {
				++to;
			}
		}
	}
	ASSERT_TRUE(WaitFor([&] { return OpenMenus(run.pid()).empty(); }, 5000)) << "the menu stayed open";
}

void Scenario::ToggleStartAtSignIn(Mistpane &run)
{
	ChooseFromMenu(run, {-3}); // "开机启动", above "技巧和窍门" and "退出"
}

void Scenario::MenuExit(Mistpane &run)
{
	ChooseFromMenu(run, {-1}); // "退出"
}

void Scenario::MenuExitNoSave(Mistpane &run)
{
	// The seventh item of the first level, then the last item of its submenu.
	ChooseFromMenu(run, {6, -1}); // "高级" > "不保存退出"
}

std::vector<std::wstring> Scenario::LogLines() const
{
	std::vector<std::wstring> lines;
	for (const auto &file : FilesIn(folders.logs)) {
		const std::string bytes = ReadBytes(file);
		// A file without room for the two-byte mark at its start holds no text yet.
		if (bytes.size() < 2) {
			continue;
		}
		// The first two bytes are skipped and the rest is taken as UTF-16, so a file of 12 bytes
		// gives 5 characters.
		std::wstring text((bytes.size() - 2) / 2, L'\0');
		std::memcpy(text.data(), bytes.data() + 2, text.size() * 2);
		size_t start = 0;
		// Only text that ends in CRLF counts as a line; a last line still being written is left
		// out.
		for (size_t end; (end = text.find(L"\r\n", start)) != std::wstring::npos; start = end + 2) {
			lines.push_back(text.substr(start, end - start));
		}
	}
	return lines;
}

// Starts a thread at address 0x10, in the low range Windows keeps unmapped, so it faults on its
// first instruction inside the program. Only the thread's creation is checked; the caller has to
// wait for the crash itself.
void CrashFromOutside(HANDLE process)
{
	const HANDLE thread =
	    CreateRemoteThread(process, nullptr, 0, reinterpret_cast<LPTHREAD_START_ROUTINE>(0x10), nullptr, 0, nullptr);
	ASSERT_NE(thread, nullptr) << GetLastError();
	CloseHandle(thread);
}

void OverflowFromOutside(HANDLE process)
{
	// sub esp, 0x1000; mov [esp], eax; jmp back: a page of stack more at each
	// turn, each one touched, until the guard page is met and the stack ends.
	static const unsigned char code[] = {0x81, 0xEC, 0x00, 0x10, 0x00, 0x00, 0x89, 0x04, 0x24, 0xEB, 0xF5};
	void *remote = VirtualAllocEx(process, nullptr, sizeof(code), MEM_COMMIT | MEM_RESERVE, PAGE_EXECUTE_READWRITE);
	ASSERT_NE(remote, nullptr) << GetLastError();
	ASSERT_TRUE(WriteProcessMemory(process, remote, code, sizeof(code), nullptr)) << GetLastError();
	const HANDLE thread =
	    CreateRemoteThread(process, nullptr, 0, reinterpret_cast<LPTHREAD_START_ROUTINE>(remote), nullptr, 0, nullptr);
	ASSERT_NE(thread, nullptr) << GetLastError();
	CloseHandle(thread);
}

// Sets a file's last write to `minutes_ago` before now.
void WrittenAgo(const std::wstring &path, long long minutes_ago)
{
	FILETIME now;
	GetSystemTimeAsFileTime(&now);
	const unsigned long long at =
	    ((unsigned long long)now.dwHighDateTime << 32 | now.dwLowDateTime) - minutes_ago * 600000000ull;
	const FILETIME time = {DWORD(at), DWORD(at >> 32)};
	const HANDLE file = CreateFileW(path.c_str(), FILE_WRITE_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
	                                OPEN_EXISTING, 0, nullptr);
	ASSERT_NE(file, INVALID_HANDLE_VALUE);
	EXPECT_TRUE(SetFileTime(file, nullptr, nullptr, &time));
	CloseHandle(file);
}

std::vector<std::wstring> Dumps(const std::wstring &folder)
{
	std::vector<std::wstring> dumps;
	for (const auto &file : FilesIn(folder)) {
		if (file.size() > 4 && file.substr(file.size() - 4) == L".dmp") {
			// Only the file name is kept, and the names are sorted below, so callers do not depend
			// on the order in which the folder is listed.
			dumps.push_back(file.substr(file.find_last_of(L'\\') + 1));
		}
	}
	std::sort(dumps.begin(), dumps.end());
	return dumps;
}
