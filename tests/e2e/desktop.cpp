/*
 * Finds and drives the windows of another process through plain Win32 calls, and reads and writes
 * files for the tests. The finders for message boxes and menus go through ProcessWindows, then
 * keep the visible windows. Each helper answers for the moment it is called, so a test that
 * expects a change polls it with WaitFor.
 */
#include "desktop.hpp"

#include <filesystem>
#include <fstream>
#include <iterator>
#include <system_error>

namespace
{

// The two strings are borrowed from the caller of ProcessWindows, which outlives the synchronous
// EnumWindows call.
struct Search {
	DWORD process_id;
	const std::wstring *classname;
	const std::wstring *title;
	std::vector<HWND> found;
};

BOOL CALLBACK Collect(HWND window, LPARAM parameter)
{
	auto &search = *reinterpret_cast<Search *>(parameter);
	DWORD owner = 0;
	GetWindowThreadProcessId(window, &owner);
	if (owner == search.process_id && ClassName(window) == *search.classname &&
	    (search.title->empty() || WindowText(window) == *search.title)) {
		search.found.push_back(window);
	}
	// TRUE keeps the enumeration going, so later matches are collected too.
	return TRUE;
}

} // namespace

std::wstring WindowText(HWND window)
{
	wchar_t buffer[4096];
	// Zero means an untitled window or a failure; both become an empty string. Titles are cut at
	// 4095 characters.
	const int length = GetWindowTextW(window, buffer, ARRAYSIZE(buffer));
	return std::wstring(buffer, length > 0 ? length : 0);
}

std::wstring ClassName(HWND window)
{
	wchar_t buffer[256];
	const int length = GetClassNameW(window, buffer, ARRAYSIZE(buffer));
	return std::wstring(buffer, length > 0 ? length : 0);
}

std::vector<HWND> ProcessWindows(DWORD process_id, const std::wstring &classname, const std::wstring &title)
{
	Search search{process_id, &classname, &title, {}};
	EnumWindows(Collect, reinterpret_cast<LPARAM>(&search));
	return search.found;
}

HWND FindMessageBox(DWORD process_id, const std::wstring &caption)
{
	for (HWND box : ProcessWindows(process_id, L"#32770", caption)) {
		if (IsWindowVisible(box)) {
			return box;
		}
	}
	return nullptr;
}

std::wstring MessageBoxText(HWND box)
{
	std::wstring longest;
	for (HWND child = FindWindowExW(box, nullptr, L"Static", nullptr); child;
	     child = FindWindowExW(box, child, L"Static", nullptr)) {
		std::wstring text = WindowText(child);
		// On a tie the earlier text stays; a static without text never wins.
		if (text.size() > longest.size()) {
			longest = std::move(text);
		}
	}
	return longest;
}

void PressButton(HWND box)
{
	if (HWND button = FindWindowExW(box, nullptr, L"Button", nullptr)) {
		// Posted, not sent: the caller goes on at once, and the box may still be open when this
		// returns.
		PostMessageW(button, BM_CLICK, 0, 0);
	}
}

std::vector<HWND> OpenMenus(DWORD process_id)
{
	std::vector<HWND> open;
	for (HWND menu : ProcessWindows(process_id, L"#32768")) {
		if (IsWindowVisible(menu)) {
			open.push_back(menu);
		}
	}
	return open;
}

// True means that both keys were queued, not that the menu has gone. In the key-up's 0xC0000001,
// bits 31 and 30 mark a release of a key that was down, and the low 1 is the repeat count.
bool CloseMenu(DWORD process_id)
{
	const auto menus = OpenMenus(process_id);
	// The menu loop takes keys from its thread's queue, whichever of its
	// menus they are posted to and whatever window is in front.
	return !menus.empty() && PostMessageW(menus.front(), WM_KEYDOWN, VK_ESCAPE, 1) &&
	       PostMessageW(menus.front(), WM_KEYUP, VK_ESCAPE, 0xC0000001);
}

std::string ReadBytes(const std::wstring &path)
{
	// Binary mode keeps "\r\n" as two bytes, so tests can compare files exactly.
	std::ifstream file(std::filesystem::path(path), std::ios::binary);
	return std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

bool WriteBytes(const std::wstring &path, const std::string &bytes)
{
	std::error_code error;
	// A failure here is not checked, since opening the file then fails and the result is false.
	std::filesystem::create_directories(std::filesystem::path(path).parent_path(), error);
	// As an editor writes, sharing the file: the running program may be
	// reading it (testsupport::WriteFileBytes holds it alone, and would fail).
	std::ofstream file(std::filesystem::path(path), std::ios::binary | std::ios::trunc);
	file.write(bytes.data(), std::streamsize(bytes.size()));
	return bool(file);
}

bool Exists(const std::wstring &path)
{
	std::error_code error;
	return std::filesystem::exists(std::filesystem::path(path), error);
}

bool RemoveTree(const std::wstring &path)
{
	std::error_code error;
	std::filesystem::remove_all(std::filesystem::path(path), error);
	// Judged by what is left, so a folder that never existed counts as removed.
	return !Exists(path);
}

std::vector<std::wstring> FilesIn(const std::wstring &folder)
{
	std::vector<std::wstring> files;
	std::error_code error;
	// With the error code, a missing folder gives an empty list instead of an exception.
	// Subfolders are not entered.
	for (const auto &entry : std::filesystem::directory_iterator(std::filesystem::path(folder), error)) {
		if (entry.is_regular_file(error)) {
			files.push_back(entry.path().wstring());
		}
	}
	return files;
}
