// The start-up yardstick of the benchmark: the least a tray program that
// keeps a taskbar's look starts with. A hidden window, the notification icon,
// the first accent (the system look, which Explorer is told about with
// WM_THEMECHANGED, as Mistpane does), then the floor's loop: the accent every
// 10 ms. WM_CLOSE removes the icon and ends it.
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

LRESULT CALLBACK WindowProc(HWND window, UINT message, WPARAM wparam, LPARAM lparam)
{
	if (message == WM_CLOSE) {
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
