// The start-up yardstick of the benchmark: the least a tray program that
// keeps a taskbar's look starts with. A hidden window, the notification icon,
// the first accent (the system look, which Explorer is told about with
// WM_THEMECHANGED, as Mistpane does), then the floor's loop: the accent every
// 10 ms. WM_CLOSE removes the icon and ends it.
//
// Built a second time with MINIMAL_TRAY_WATCH, it also does what a tray
// program that follows its settings file must add: a thread that waits for
// changes in its folder, stopped and awaited at WM_CLOSE. Under Wine a
// thread costs about 1 MB of resident stack, and the last folder watch of a
// prefix to close makes wineserver take down its inotify instance, which
// the exit waits for.
#include <windows.h>
#include <shellapi.h>

#include <cstdint>

namespace
{
struct AccentPolicy {
	int32_t state, flags;
	uint32_t gradient, animation;
};
struct CompositionData {
	int32_t attribute;
	void *data;
	uint32_t size;
};
using SetAttribute = BOOL(WINAPI *)(HWND, CompositionData *);

#ifdef MINIMAL_TRAY_WATCH
HANDLE stop_watch = nullptr;
HANDLE watch_thread = nullptr;

DWORD WINAPI WatchFolder(void *)
{
	const HANDLE folder =
	    CreateFileW(L".", FILE_LIST_DIRECTORY, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
	                OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OVERLAPPED, nullptr);
	if (folder == INVALID_HANDLE_VALUE) {
		return 1;
	}
	alignas(DWORD) static BYTE buffer[4096];
	OVERLAPPED overlapped = {};
	overlapped.hEvent = CreateEventW(nullptr, TRUE, FALSE, nullptr);
	constexpr DWORD changes = FILE_NOTIFY_CHANGE_FILE_NAME | FILE_NOTIFY_CHANGE_LAST_WRITE | FILE_NOTIFY_CHANGE_SIZE;
	for (;;) {
		ResetEvent(overlapped.hEvent);
		if (!ReadDirectoryChangesW(folder, buffer, sizeof(buffer), FALSE, changes, nullptr, &overlapped, nullptr)) {
			break;
		}
		const HANDLE handles[] = {stop_watch, overlapped.hEvent};
		if (WaitForMultipleObjects(2, handles, FALSE, INFINITE) == WAIT_OBJECT_0) {
			DWORD bytes = 0;
			CancelIoEx(folder, &overlapped);
			GetOverlappedResult(folder, &overlapped, &bytes, TRUE);
			break;
		}
	}
	CloseHandle(overlapped.hEvent);
	CloseHandle(folder);
	return 0;
}
#endif

LRESULT CALLBACK WindowProc(HWND window, UINT message, WPARAM wparam, LPARAM lparam)
{
	if (message == WM_CLOSE) {
#ifdef MINIMAL_TRAY_WATCH
		SetEvent(stop_watch);
		WaitForSingleObject(watch_thread, INFINITE);
#endif
		NOTIFYICONDATAW icon = {};
		icon.cbSize = sizeof(icon);
		icon.hWnd = window;
		icon.uID = 1;
		Shell_NotifyIconW(NIM_DELETE, &icon);
		DestroyWindow(window);
		PostQuitMessage(0);
		return 0;
	}
	return DefWindowProcW(window, message, wparam, lparam);
}
} // namespace

int WINAPI wWinMain(HINSTANCE instance, HINSTANCE, LPWSTR, int)
{
	WNDCLASSW wc = {};
	wc.lpfnWndProc = WindowProc;
	wc.hInstance = instance;
	wc.lpszClassName = L"MinimalTrayWindow";
	RegisterClassW(&wc);
	const HWND window = CreateWindowExW(0, wc.lpszClassName, L"Minimal tray", WS_OVERLAPPED, 0, 0, 0, 0, nullptr,
	                                    nullptr, instance, nullptr);

#ifdef MINIMAL_TRAY_WATCH
	stop_watch = CreateEventW(nullptr, TRUE, FALSE, nullptr);
	watch_thread = CreateThread(nullptr, 0, WatchFolder, nullptr, 0, nullptr);
#endif

	NOTIFYICONDATAW icon = {};
	icon.cbSize = sizeof(icon);
	icon.hWnd = window;
	icon.uID = 1;
	icon.uFlags = NIF_ICON | NIF_TIP | NIF_MESSAGE;
	icon.uCallbackMessage = WM_APP;
	icon.hIcon = LoadIconW(nullptr, IDI_APPLICATION);
	lstrcpyW(icon.szTip, L"Minimal tray");
	Shell_NotifyIconW(NIM_ADD, &icon);

	const auto set = reinterpret_cast<SetAttribute>(
	    reinterpret_cast<void *>(GetProcAddress(GetModuleHandleW(L"user32.dll"), "SetWindowCompositionAttribute")));
	HWND taskbar = nullptr;
	while (!(taskbar = FindWindowExW(nullptr, nullptr, L"Shell_TrayWnd", nullptr))) {
		Sleep(100);
	}
	DWORD_PTR answer = 0;
	SendMessageTimeoutW(taskbar, WM_THEMECHANGED, 0, 0, SMTO_ABORTIFHUNG, 1000, &answer);

	for (;;) {
		MSG message;
		while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
			if (message.message == WM_QUIT) {
				return 0;
			}
			DispatchMessageW(&message);
		}
		AccentPolicy policy = {0, 2, 0, 0}; // the system look
		CompositionData data = {19, &policy, sizeof(policy)};
		if (set) {
			set(taskbar, &data);
		}
		MsgWaitForMultipleObjects(0, nullptr, FALSE, 10, QS_ALLINPUT);
	}
}
