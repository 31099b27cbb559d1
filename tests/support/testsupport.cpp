/*
 * Lets a test run a scenario in a second process and examine what it shows and writes.
 * CHILD_SCENARIO fills a table of names before main; ChildProcess starts this same executable with
 * "--child=NAME", and RunChildIfAsked finds the function in the child's own copy of the table.
 * Logs are read from LogFiles through ReadUtf16 and SplitLines to ReadLogLine. Waits poll against
 * the steady clock, so a change of the system time does not disturb them, and Pump also runs the
 * thread's messages meanwhile.
 */
#include "testsupport.hpp"

#include <gtest/gtest.h>
#include <shlobj.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <iterator>
#include <map>
#include <regex>
#include <thread>

namespace testsupport
{

namespace
{
std::map<std::string, Scenario> &Scenarios()
{
	// Built on first use, because scenarios register during static initialisation, whose order
	// across source files is not fixed.
	static std::map<std::string, Scenario> scenarios;
	return scenarios;
}

} // namespace

std::wstring ModulePath(HMODULE module)
{
	// A path that does not fit is cut short and its length returned as the
	// buffer's: grow until it fits.
	for (DWORD size = MAX_PATH;; size *= 2) {
		std::wstring path(size, L'\0');
		const DWORD length = GetModuleFileNameW(module, path.data(), size);
		if (length == 0) {
			return {};
		}
		// A path that fits is counted without its closing zero, so a length equal to the size
		// means it was cut.
		if (length < size) {
			path.resize(length);
			return path;
		}
		// Sizes double from 260, so the last attempt is made with 33280 characters, beyond the
		// longest path Windows allows.
		if (size >= 32768) {
			return {};
		}
	}
}

std::wstring FinalPath(HANDLE file, DWORD flags)
{
	// Asked with too small a buffer, it gives the size needed, the end's zero
	// included.
	const DWORD needed = GetFinalPathNameByHandleW(file, nullptr, 0, flags);
	if (needed == 0) {
		return {};
	}
	// A needed size of 20 yields a length of 19 on success, and the resize drops the zero. A
	// length of 20 or more means the path grew between the two calls.
	std::wstring path(needed, L'\0');
	const DWORD length = GetFinalPathNameByHandleW(file, path.data(), needed, flags);
	if (length == 0 || length >= needed) {
		return {};
	}
	path.resize(length);
	return path;
}

bool RegisterChild(const char *name, Scenario scenario)
{
	// A name registered twice keeps the later scenario. The result is there only so that the macro
	// has a static to initialise.
	Scenarios()[name] = scenario;
	return true;
}

std::optional<int> RunChildIfAsked(int argc, char **argv)
{
	const std::string flag = "--child=";
	for (int i = 1; i < argc; ++i) {
		const std::string arg = argv[i];
		if (arg.starts_with(flag)) {
			const auto it = Scenarios().find(arg.substr(flag.size()));
			// An unknown name ends the child with 97; returning nothing would make main run the
			// whole test suite in it.
			return it == Scenarios().end() ? 97 : it->second();
		}
	}
	return std::nullopt;
}

namespace
{
Launch ChildLaunch(const std::string &scenario, const std::wstring &package_root)
{
	// The name is widened character by character, which is exact for ASCII names.
	Launch launch(ModulePath(), L"--child=" + std::wstring(scenario.begin(), scenario.end()));
	// Set even when empty: an empty string removes the variable from the child, while an unset
	// optional would pass on ours.
	launch.package_root = package_root;
	return launch;
}
} // namespace

ChildProcess::ChildProcess(const std::string &scenario, const std::wstring &package_root)
    : Process(ChildLaunch(scenario, package_root))
{
}

std::wstring ScratchFolder()
{
	static std::atomic<int> counter = 0;
	wchar_t root[32767];
	const DWORD length = GetEnvironmentVariableW(L"MISTPANE_PACKAGE_ROOT", root, ARRAYSIZE(root));
	// The process id keeps a child that inherited the same root apart from its parent; the counter
	// separates calls within one process.
	std::wstring folder = std::wstring(root, length) + L"\\scratch-" + std::to_wstring(GetCurrentProcessId()) + L"-" +
	                      std::to_wstring(++counter);
	// Creates missing parents as well, which is needed because the package root may so far be only
	// a name in the environment.
	SHCreateDirectoryExW(nullptr, folder.c_str(), nullptr);
	return folder;
}

void ProvideSettingsFolder(const std::wstring &package_root)
{
	SHCreateDirectoryExW(nullptr, (package_root + L"\\RoamingState\\Mistpane").c_str(), nullptr);
}

namespace
{
struct WindowSearch {
	DWORD pid;
	const std::wstring *caption;
	HWND found;
};

BOOL CALLBACK MatchWindow(HWND window, LPARAM param)
{
	auto *search = reinterpret_cast<WindowSearch *>(param);
	DWORD owner = 0;
	GetWindowThreadProcessId(window, &owner);
	// TRUE goes on to the next window; the FALSE at the end stops at the first match.
	if (owner != search->pid || !IsWindowVisible(window)) {
		return TRUE;
	}
	wchar_t text[256];
	const int length = GetWindowTextW(window, text, ARRAYSIZE(text));
	// The match is exact and case-sensitive. Titles are cut at 255 characters, so a longer caption
	// is never found.
	if (std::wstring(text, length) != *search->caption) {
		return TRUE;
	}
	search->found = window;
	return FALSE;
}
} // namespace

HWND WaitForWindow(DWORD pid, const std::wstring &caption, std::chrono::milliseconds timeout)
{
	const auto deadline = std::chrono::steady_clock::now() + timeout;
	// Looks at least once, even with a timeout of zero.
	do {
		WindowSearch search = {pid, &caption, nullptr};
		EnumWindows(MatchWindow, reinterpret_cast<LPARAM>(&search));
		if (search.found) {
			return search.found;
		}
		std::this_thread::sleep_for(std::chrono::milliseconds(20));
	} while (std::chrono::steady_clock::now() < deadline);
	return nullptr;
}

bool ChineseDisplay()
{
	// Compares the primary language only, so simplified and traditional Chinese both count.
	return PRIMARYLANGID(GetUserDefaultUILanguage()) == LANG_CHINESE;
}

std::wstring Shown(const std::wstring &chinese, const std::wstring &english)
{
	return ChineseDisplay() ? chinese : english;
}

std::wstring MessageBoxText(HWND box)
{
	// Message boxes keep their text in the static control 0xFFFF. A box
	// that has only just appeared may not have its controls yet.
	wchar_t text[4096];
	UINT length = 0;
	// Up to 100 tries 20 ms apart, about two seconds; after that the text comes back empty.
	for (int i = 0; i < 100 && (length = GetDlgItemTextW(box, 0xFFFF, text, ARRAYSIZE(text))) == 0; ++i) {
		std::this_thread::sleep_for(std::chrono::milliseconds(20));
	}
	return std::wstring(text, length);
}

void PressButton(HWND box, int id)
{
	// The same message a real click sends, with the button's id in the low word and BN_CLICKED in
	// the high one. It is posted, so the box may still be open on return.
	PostMessageW(box, WM_COMMAND, MAKEWPARAM(id, BN_CLICKED), reinterpret_cast<LPARAM>(GetDlgItem(box, id)));
}

std::optional<std::wstring> ReadUtf16(const std::wstring &path)
{
	const HANDLE file = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
	                                nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
	if (file == INVALID_HANDLE_VALUE) {
		return std::nullopt;
	}
	std::string bytes;
	char chunk[65536];
	DWORD read = 0;
	while (ReadFile(file, chunk, sizeof(chunk), &read, nullptr) && read > 0) {
		bytes.append(chunk, read);
	}
	CloseHandle(file);
	// An odd last byte is dropped: 5 bytes give 2 units.
	std::wstring text(bytes.size() / 2, L'\0');
	for (size_t i = 0; i < text.size(); ++i) {
		// The low byte comes first, so the bytes FF FE become 0xFEFF. The unsigned casts stop a
		// byte above 0x7F from setting the high bits.
		text[i] = static_cast<wchar_t>(static_cast<unsigned char>(bytes[2 * i]) |
		                               (static_cast<unsigned char>(bytes[2 * i + 1]) << 8));
	}
	return text;
}

bool WriteFileBytes(const std::wstring &path, const std::string &bytes)
{
	// Replaces an existing file, and shares it with nobody while it is being written.
	const HANDLE file =
	    CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
	if (file == INVALID_HANDLE_VALUE) {
		return false;
	}
	DWORD written = 0;
	const bool ok =
	    WriteFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr) && written == bytes.size();
	CloseHandle(file);
	return ok;
}

bool PeekTransparent(HWND button)
{
	BYTE alpha = 255;
	DWORD flags = 0;
	// The alpha value means something only when LWA_ALPHA is set, hence the check of the flags.
	return (GetWindowLongW(button, GWL_EXSTYLE) & WS_EX_LAYERED) &&
	       GetLayeredWindowAttributes(button, nullptr, &alpha, &flags) && (flags & LWA_ALPHA) && alpha == 0;
}

bool PeekVisible(HWND button)
{
	// Not the opposite of PeekTransparent: a layered button with an alpha other than 0 is neither.
	return !(GetWindowLongW(button, GWL_EXSTYLE) & WS_EX_LAYERED);
}

std::vector<std::wstring> FilesIn(const std::wstring &folder, const std::wstring &pattern)
{
	std::vector<std::wstring> files;
	WIN32_FIND_DATAW data;
	const HANDLE find = FindFirstFileW((folder + L"\\" + pattern).c_str(), &data);
	if (find == INVALID_HANDLE_VALUE) {
		return files;
	}
	do {
		// Folders that match the pattern are left out. The files keep the order the system lists
		// them in, which is not sorted here.
		if (!(data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) {
			files.push_back(folder + L"\\" + data.cFileName);
		}
	} while (FindNextFileW(find, &data));
	FindClose(find);
	return files;
}

std::vector<std::wstring> SplitLines(const std::wstring &text)
{
	std::vector<std::wstring> lines;
	size_t start = 0;
	// "a\r\nb" gives "a" and "b", "a\r\n" gives only "a", and a lone "\n" stays inside its line.
	for (size_t end; (end = text.find(L"\r\n", start)) != std::wstring::npos; start = end + 2) {
		lines.push_back(text.substr(start, end - start));
	}
	if (start < text.size()) {
		lines.push_back(text.substr(start));
	}
	return lines;
}

std::vector<std::wstring> LogFiles(const std::wstring &package_root)
{
	return FilesIn(package_root + L"\\TempState", L"*.log");
}

std::vector<std::wstring> LogLines(const std::wstring &package_root)
{
	const auto files = LogFiles(package_root);
	if (files.size() != 1) {
		return {};
	}
	const auto text = ReadUtf16(files[0]);
	if (!text || text->empty() || (*text)[0] != 0xFEFF) {
		return {};
	}
	return SplitLines(text->substr(1));
}

std::optional<LogLine> ReadLogLine(const std::wstring &line)
{
	// The space after the closing bracket belongs to the stamp, so the message starts right behind
	// it.
	static const std::wregex form(LR"(^\((\w{3}) (\w{3}) (\d\d) (\d\d):(\d\d):(\d\d) (\d{4})\) )");
	static const std::wstring days[] = {L"Sun", L"Mon", L"Tue", L"Wed", L"Thu", L"Fri", L"Sat"};
	static const std::wstring months[] = {L"Jan", L"Feb", L"Mar", L"Apr", L"May", L"Jun",
	                                      L"Jul", L"Aug", L"Sep", L"Oct", L"Nov", L"Dec"};
	std::wsmatch match;
	if (!std::regex_search(line, match, form)) {
		return std::nullopt;
	}
	const auto index = [](const auto &names, const std::wstring &name) {
		const auto at = std::find(std::begin(names), std::end(names), name);
		// The pattern accepts any three word characters as a name; -1 marks one that is not in the
		// table, and the check below rejects it.
		return at == std::end(names) ? -1 : static_cast<int>(at - std::begin(names));
	};
	const auto number = [&](size_t group) { return std::stoi(match[group].str()); };
	LogLine read;
	read.when.tm_wday = index(days, match[1].str());
	read.when.tm_mon = index(months, match[2].str());
	read.when.tm_mday = number(3);
	read.when.tm_hour = number(4);
	read.when.tm_min = number(5);
	read.when.tm_sec = number(6);
	// std::tm counts years from 1900, so 2027 is stored as 127.
	read.when.tm_year = number(7) - 1900;
	// Each field is checked by itself: "Feb 31" passes, and the weekday is not compared with the
	// date.
	if (read.when.tm_wday < 0 || read.when.tm_mon < 0 || read.when.tm_mday < 1 || read.when.tm_mday > 31 ||
	    read.when.tm_hour > 23 || read.when.tm_min > 59 || read.when.tm_sec > 59) {
		return std::nullopt;
	}
	read.message = line.substr(match.length(0));
	return read;
}

std::wstring LogMessage(const std::wstring &line)
{
	const auto read = ReadLogLine(line);
	// A stamped line with an empty message gives the same result as one without a stamp;
	// WithoutStamp tells them apart.
	return read ? read->message : std::wstring();
}

std::wstring WithoutStamp(const std::wstring &line)
{
	const auto read = ReadLogLine(line);
	return read ? read->message : L"<no stamp> " + line;
}

namespace
{
bool Pump(const std::function<bool()> &done, std::chrono::milliseconds timeout)
{
	const auto end = std::chrono::steady_clock::now() + timeout;
	for (;;) {
		MSG message;
		// Empties the queue before the condition is looked at, so it sees the effect of messages
		// already waiting.
		while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
			TranslateMessage(&message);
			DispatchMessageW(&message);
		}
		// Checked before the clock, so a condition that holds after the last pumping counts even
		// when the time is up.
		if (done()) {
			return true;
		}
		if (std::chrono::steady_clock::now() > end) {
			return false;
		}
		// Wakes for a new message or after 10 ms, so a condition that no message announces is
		// still noticed.
		MsgWaitForMultipleObjects(0, nullptr, FALSE, 10, QS_ALLINPUT);
	}
}
} // namespace

bool PumpUntil(const std::function<bool()> &done, std::chrono::milliseconds timeout, std::source_location where)
{
	if (Pump(done, timeout)) {
		return true;
	}
	// Only prints; the caller must check the result for the case to fail.
	std::printf("PumpUntil at %s:%u: the condition did not hold within %lld ms of pumping\n", where.file_name(),
	            unsigned(where.line()), static_cast<long long>(timeout.count()));
	return false;
}

void PumpFor(std::chrono::milliseconds duration)
{
	// The condition never holds, so this always runs until the time is up.
	Pump([] { return false; }, duration);
}

void PrintTo(const ItemState &item, std::ostream *out)
{
	*out << testing::PrintToString(item.text) << (item.checked ? " checked" : " unchecked")
	     << (item.grayed ? " greyed" : " enabled");
}

ItemState ReadItem(HMENU menu, UINT id)
{
	wchar_t text[128] = {};
	MENUITEMINFOW info = {};
	info.cbSize = sizeof(info);
	info.fMask = MIIM_STRING | MIIM_STATE;
	info.dwTypeData = text;
	info.cch = ARRAYSIZE(text);
	// FALSE means `id` is a command id, not a position. If the item is missing the case fails, and
	// an empty, unchecked, enabled item is returned.
	EXPECT_TRUE(GetMenuItemInfoW(menu, id, FALSE, &info));
	return {text, (info.fState & MFS_CHECKED) != 0, (info.fState & MFS_GRAYED) != 0};
}

// A symbolic link at `link` to `relative`, a target relative to the link's
// folder in the unix form ("../x/y"). Wine 8's CreateSymbolicLinkW answers
// success and makes nothing, and it does not follow a unix link whose target
// is an absolute path through its drive folder (both measured); a relative
// unix link it follows, and resolves in GetFinalPathNameByHandleW, as Windows
// does a symbolic link. Wine starts a unix program named by its unix path.
bool MakeLink(const std::wstring &link, const std::wstring &relative)
{
	// An empty target removes the link: Wine's DeleteFileW leaves a link in place.
	using UnixName = char *(CDECL *)(const wchar_t *);
	// Only Wine's kernel32 exports this function, so it is looked up at run time; without it the
	// answer is false.
	const auto unix_name = reinterpret_cast<UnixName>(
	    reinterpret_cast<void *>(GetProcAddress(GetModuleHandleW(L"kernel32.dll"), "wine_get_unix_file_name")));
	if (!unix_name) {
		return false;
	}
	char *found = unix_name(link.c_str());
	std::wstring where;
	for (const char *c = found; c && *c; ++c) {
		where += wchar_t(static_cast<unsigned char>(*c));
	}
	// The returned name was allocated on the process heap and is the caller's to free.
	HeapFree(GetProcessHeap(), 0, found);
	std::wstring command = relative.empty() ? L"Z:\\bin\\rm -f " + where : L"Z:\\bin\\ln -s " + relative + L" " + where;
	STARTUPINFOW startup = {};
	startup.cb = sizeof(startup);
	PROCESS_INFORMATION process = {};
	// CreateProcessW may write into the command line, so it gets the string's own buffer and not a
	// constant.
	if (!CreateProcessW(nullptr, command.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &process)) {
		return false;
	}
	CloseHandle(process.hThread);
	CloseHandle(process.hProcess);
	// Wine does not follow a unix program it started: its handle is no sign
	// of its end, the link is.
	for (int waited = 0; waited < 10000; waited += 10) {
		// Serves both uses: with a target the loop ends once the path exists, and with an empty
		// one once it does not. It gives up after about ten seconds.
		if ((GetFileAttributesW(link.c_str()) != INVALID_FILE_ATTRIBUTES) != relative.empty()) {
			return true;
		}
		Sleep(10);
	}
	return false;
}

// Where a path leads once links are followed.
std::wstring Resolved(const std::wstring &path)
{
	// No access rights are needed just to ask for the path, and FILE_FLAG_BACKUP_SEMANTICS is what
	// lets a folder be opened.
	const HANDLE file = CreateFileW(path.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
	                                OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
	if (file == INVALID_HANDLE_VALUE) {
		return {};
	}
	wchar_t final[1024] = {};
	const DWORD length = GetFinalPathNameByHandleW(file, final, ARRAYSIZE(final), 0);
	CloseHandle(file);
	// A length of 1024 or more is the size that was needed, not text in the buffer, so the result
	// is empty.
	std::wstring text(final, length < ARRAYSIZE(final) ? length : 0);
	// Drops the four-character prefix: "\\?\C:\x" becomes "C:\x".
	return text.starts_with(L"\\\\?\\") ? text.substr(4) : text;
}

} // namespace testsupport
