#include "scenario.hpp"

#include "appvisibilitycontrol.hpp"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <iostream>

#include <shlobj.h>

#include "diagnostics/packageidentity.hpp"

std::string Narrow(const std::wstring &text)
{
	if (text.empty()) {
		return {};
	}
	const int size = WideCharToMultiByte(CP_UTF8, 0, text.data(), int(text.size()), nullptr, 0, nullptr, nullptr);
	std::string narrow(size, '\0');
	WideCharToMultiByte(CP_UTF8, 0, text.data(), int(text.size()), narrow.data(), size, nullptr, nullptr);
	return narrow;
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

std::optional<std::wstring> RunValue()
{
	wchar_t value[MAX_PATH * 4];
	DWORD size = sizeof(value);
	if (RegGetValueW(HKEY_CURRENT_USER, kRunKey, L"Mistpane", RRF_RT_REG_SZ, nullptr, value, &size) != ERROR_SUCCESS) {
		return std::nullopt;
	}
	return std::wstring(value);
}

void DeleteRunValue()
{
	RegDeleteKeyValueW(HKEY_CURRENT_USER, kRunKey, L"Mistpane");
}

std::wstring DistFolder()
{
	return ExecutableFolder() + L"..\\dist\\";
}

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

Mistpane::Mistpane() : observer_(DistFolder() + L"Mistpane.exe", {}, DistFolder()) {}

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
		if (call.window == taskbar && call.time_ms > after_ms) {
			mine.push_back(call);
		}
	}
	return mine;
}

std::optional<AccentCall> Mistpane::wait_applied(HWND taskbar, int32_t state, uint32_t gradient, double after_ms,
                                                 DWORD timeout_ms) const
{
	std::optional<AccentCall> hit;
	observer_.wait_until(
	    [&](const std::vector<AccentCall> &calls) {
		    for (auto it = calls.rbegin(); it != calls.rend() && it->time_ms > after_ms; ++it) {
			    if (it->window == taskbar && it->state == state && it->gradient == gradient) {
				    hit = *it;
			    }
		    }
		    return hit.has_value();
	    },
	    timeout_ms);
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
		SetEnvironmentVariableW(L"MISTPANE_UNPACKAGED", L"1");
		DeleteRunValue();
	}
	folders = unpackaged ? UnpackagedFolders() : Folders();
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
			std::cout << "--- debugger output of Mistpane " << run->pid() << ":\n" << run->output();
		}
	}
	runs.clear(); // ends what still runs
	shell.reset();
	if (unpackaged) {
		SetEnvironmentVariableW(L"MISTPANE_UNPACKAGED", nullptr);
		DeleteRunValue();
		RemoveTree(folders.settings);
	}
}

void Scenario::Provision(const std::optional<std::string> &config, const std::optional<std::string> &blacklist)
{
	const std::wstring dist = DistFolder();
	ASSERT_TRUE(WriteBytes(folders.config(), config ? *config : ReadBytes(dist + L"config.cfg")));
	ASSERT_TRUE(WriteBytes(folders.blacklist(), blacklist ? *blacklist : ReadBytes(dist + L"dynamic-ws-exclude.csv")));
}

Mistpane &Scenario::Start()
{
	runs.push_back(std::make_unique<Mistpane>());
	Mistpane &run = *runs.back();
	EXPECT_TRUE(run.observer().started()) << run.observer().start_error();
	return run;
}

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
	ASSERT_TRUE(WaitFor([&] { return (callback = IconCallback(run)) != 0; }, 5000)) << "no icon in the tray";
	// The menu opens at the pointer, its corner under it, and a pointer move
	// can reach it although nobody moved the pointer (seen in the program's
	// first tenth of a second, at the pointer's unchanged place). Wine's menu
	// takes a move onto a part of a menu that is no item as leaving the item
	// the keys chose, so the keys after it began again from the top and
	// picked another item. A move where no menu is changes nothing: once the
	// menu is open, the pointer goes to the corner of the screen, away from
	// the menu in the middle and its submenus right of it.
	SetCursorPos(GetSystemMetrics(SM_CXSCREEN) / 2, GetSystemMetrics(SM_CYSCREEN) / 2);
	PostMessageW(tray, callback, 102, WM_RBUTTONUP);
	ASSERT_TRUE(WaitFor([&] { return !OpenMenus(run.pid()).empty(); }, 5000)) << "the menu did not open";
	SetCursorPos(0, 0);
}

void Scenario::UseMenu(Mistpane &run, const std::vector<UINT> &keys)
{
	OpenMenu(run);
	if (HasFatalFailure()) {
		return;
	}
	for (UINT key : keys) {
		const size_t open = OpenMenus(run.pid()).size();
		ASSERT_TRUE(PressMenuKey(run.pid(), key));
		if (key == VK_RIGHT) {
			ASSERT_TRUE(WaitFor([&] { return OpenMenus(run.pid()).size() > open; }, 5000)) << "no submenu";
		}
	}
	ASSERT_TRUE(WaitFor([&] { return OpenMenus(run.pid()).empty(); }, 5000)) << "the menu stayed open";
}

void Scenario::MenuExit(Mistpane &run)
{
	// From no selection the up arrow lands on the last item, "退出".
	UseMenu(run, {VK_UP, VK_RETURN});
}

void Scenario::MenuExitNoSave(Mistpane &run)
{
	// "高级" is the seventh item (the separator is skipped); its last item is
	// "不保存退出".
	std::vector<UINT> keys(7, VK_DOWN);
	keys.insert(keys.end(), {VK_RIGHT, VK_UP, VK_RETURN});
	UseMenu(run, keys);
}

std::vector<std::wstring> Scenario::LogLines() const
{
	std::vector<std::wstring> lines;
	for (const auto &file : FilesIn(folders.logs)) {
		const std::string bytes = ReadBytes(file);
		if (bytes.size() < 2) {
			continue;
		}
		std::wstring text((bytes.size() - 2) / 2, L'\0');
		std::memcpy(text.data(), bytes.data() + 2, text.size() * 2);
		size_t start = 0;
		for (size_t end; (end = text.find(L"\r\n", start)) != std::wstring::npos; start = end + 2) {
			lines.push_back(text.substr(start, end - start));
		}
	}
	return lines;
}

void CrashFromOutside(HANDLE process)
{
	const HANDLE thread =
	    CreateRemoteThread(process, nullptr, 0, reinterpret_cast<LPTHREAD_START_ROUTINE>(0x10), nullptr, 0, nullptr);
	ASSERT_NE(thread, nullptr) << GetLastError();
	CloseHandle(thread);
}

std::vector<std::wstring> Dumps(const std::wstring &folder)
{
	std::vector<std::wstring> dumps;
	for (const auto &file : FilesIn(folder)) {
		if (file.size() > 4 && file.substr(file.size() - 4) == L".dmp") {
			dumps.push_back(file.substr(file.find_last_of(L'\\') + 1));
		}
	}
	std::sort(dumps.begin(), dumps.end());
	return dumps;
}
