// menureader.dll: loaded into a running Mistpane.exe by a test, it writes
// down the popup menu that process has open. Wine keeps a menu readable only
// by its own process (Windows lets any process read it), so the reading
// happens inside: the test starts ReadOpenMenu on a thread of the program.
#include <windows.h>

#include <cstdio>
#include <string>

namespace
{

BOOL CALLBACK FindOurMenu(HWND window, LPARAM found)
{
	DWORD pid = 0;
	GetWindowThreadProcessId(window, &pid);
	wchar_t name[16] = {};
	GetClassNameW(window, name, ARRAYSIZE(name));
	if (pid == GetCurrentProcessId() && IsWindowVisible(window) && std::wstring(name) == L"#32768") {
		// Windows are listed top first and a submenu opens above its menu:
		// the last one found is the menu the others came from.
		*reinterpret_cast<HWND *>(found) = window;
	}
	return TRUE;
}

void Write(HMENU menu, int depth, std::wstring &out)
{
	for (int position = 0; position < GetMenuItemCount(menu); ++position) {
		wchar_t text[256] = {};
		MENUITEMINFOW info = {};
		info.cbSize = sizeof(info);
		info.fMask = MIIM_FTYPE | MIIM_ID | MIIM_SUBMENU | MIIM_STRING | MIIM_STATE;
		info.dwTypeData = text;
		info.cch = ARRAYSIZE(text);
		if (!GetMenuItemInfoW(menu, position, TRUE, &info)) {
			continue;
		}
		// Where the item is on the screen, while its menu shows; empty when
		// it does not.
		RECT rect = {};
		GetMenuItemRect(nullptr, menu, position, &rect);
		wchar_t head[128];
		swprintf(head, ARRAYSIZE(head), L"%d\t%u\t%u\t%u\t%ld\t%ld\t%ld\t%ld\t", depth, info.wID, info.fType,
		         info.fState, rect.left, rect.top, rect.right, rect.bottom);
		out += head;
		out += text;
		out += L"\n";
		if (info.hSubMenu) {
			Write(info.hSubMenu, depth + 1, out);
		}
	}
}

} // namespace

// `path` is where the lines go, one per item in display order:
// depth, id, type and state flags, the screen rectangle (left, top, right,
// bottom), text, separated by tabs. Returns 0 when
// it wrote them, 1 when no menu is open.
extern "C" __declspec(dllexport) DWORD WINAPI ReadOpenMenu(void *path)
{
	HWND window = nullptr;
	EnumWindows(FindOurMenu, reinterpret_cast<LPARAM>(&window));
	const auto menu = window ? reinterpret_cast<HMENU>(SendMessageW(window, MN_GETHMENU, 0, 0)) : nullptr;
	if (!menu) {
		return 1;
	}
	std::wstring out;
	Write(menu, 0, out);
	const HANDLE file = CreateFileW(static_cast<const wchar_t *>(path), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
	                                FILE_ATTRIBUTE_NORMAL, nullptr);
	if (file == INVALID_HANDLE_VALUE) {
		return 2;
	}
	DWORD written = 0;
	WriteFile(file, out.data(), static_cast<DWORD>(out.size() * sizeof(wchar_t)), &written, nullptr);
	CloseHandle(file);
	return 0;
}
