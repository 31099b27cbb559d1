// The stand-in shell: see shellprotocol.hpp for what it does and how to drive it.
#include <windows.h>
#include <shellapi.h>

#include <algorithm>
#include <cstring>
#include <cwchar>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "shellprotocol.hpp"

using namespace mistshell;

namespace
{

constexpr int kTaskbarHeight = 40;
constexpr int kButtonWidth = 12;
constexpr int kNotifyWidth = 160;

HINSTANCE instance;
SharedState *state;
bool xaml_hosted = false; // HostXamlContent
std::wstring tag;
std::set<std::wstring> registered_classes;
std::vector<HWND> opened; // windows opened on request, still alive
HWND control;
struct ArmedMoment {
	Moment trigger;
	uint32_t actions;
};
std::vector<ArmedMoment> armed;

void Play(uint32_t actions)
{
	const HWND tray = FindWindowW(L"TrayWindow", L"Mistpane");
	const HWND main = state->taskbar_count ? state->taskbars[0].window : nullptr;
	if (actions & kRaiseEvents) {
		for (const DWORD event : {EVENT_OBJECT_CREATE, EVENT_OBJECT_NAMECHANGE, EVENT_OBJECT_DESTROY}) {
			NotifyWinEvent(event, main, OBJID_WINDOW, CHILDID_SELF);
		}
		DWORD_PTR ignored;
		SendMessageTimeoutW(tray, WM_NULL, 0, 0, SMTO_NORMAL, 5000, &ignored);
	}
	if (actions & kSendTaskbarCreated) {
		static const UINT taskbar_created = RegisterWindowMessageW(L"TaskbarCreated");
		DWORD_PTR ignored;
		SendMessageTimeoutW(tray, taskbar_created, 0, 0, SMTO_NORMAL, 5000, &ignored);
	}
	if (actions & kSendDisplayChange) {
		DWORD_PTR ignored;
		SendMessageTimeoutW(tray, WM_DISPLAYCHANGE, 32, MAKELPARAM(1280, 800), SMTO_NORMAL, 5000, &ignored);
	}
	if (actions & kTakeLong) {
		Sleep(kTakeLongMs);
	}
}

// Plays (and disarms) the moments armed for this trigger.
void Reached(Moment trigger)
{
	for (auto it = armed.begin(); it != armed.end();) {
		if (it->trigger == trigger) {
			const uint32_t actions = it->actions;
			it = armed.erase(it);
			Play(actions);
			InterlockedIncrement(&state->moments_played);
		} else {
			++it;
		}
	}
}

void RaiseDestroy(HWND window)
{
	NotifyWinEvent(EVENT_OBJECT_DESTROY, window, OBJID_WINDOW, CHILDID_SELF);
}

void Destroy(HWND window)
{
	RaiseDestroy(window);
	DestroyWindow(window);
}

TaskbarState *SlotOf(HWND window)
{
	for (int i = 0; i < state->taskbar_count; ++i) {
		if (state->taskbars[i].window == window) {
			return &state->taskbars[i];
		}
	}
	return nullptr;
}

// The icon that came with a record: its size and depth, a hash of its colour
// bits and their mean luminance, so a test can tell two images apart and say
// which one is the darker.
void RecordIcon(TrayRecord &record, const uint8_t *bytes, DWORD size)
{
	uint32_t shape[4] = {}; // width, height, planes, bits per pixel
	std::memcpy(shape, bytes + kTrayIconHeader - sizeof(shape), sizeof(shape));
	const uint64_t mask_bytes = (uint64_t(shape[0]) * shape[1] + 15) / 16 * 2;
	const uint64_t colour_bytes = (uint64_t(shape[0]) * shape[1] * shape[2] * shape[3] + 15) / 16 * 2;
	if (shape[3] != 32 || kTrayIconHeader + mask_bytes + colour_bytes > size) {
		return;
	}
	record.icon_width = shape[0];
	record.icon_height = shape[1];
	record.icon_bpp = shape[3];
	const uint8_t *colour = bytes + kTrayIconHeader + mask_bytes;
	uint32_t hash = 2166136261u;
	uint64_t luminance = 0, pixels = 0;
	for (uint64_t i = 0; i < colour_bytes; ++i) {
		hash = (hash ^ colour[i]) * 16777619u;
	}
	for (uint64_t i = 0; i + 3 < colour_bytes; i += 4) { // B, G, R, A
		if (colour[i + 3] != 0) {
			luminance += (299u * colour[i + 2] + 587u * colour[i + 1] + 114u * colour[i]) / 1000u;
			++pixels;
		}
	}
	record.icon_hash = hash;
	record.icon_luminance = pixels ? static_cast<uint32_t>(luminance / pixels) : 0;
}

void RecordTray(const COPYDATASTRUCT &data)
{
	const LONG index = InterlockedIncrement(&state->tray_count) - 1;
	TrayRecord &record = state->tray[index % kTrayLogSize];
	std::memset(&record, 0, sizeof(record));
	record.message = static_cast<uint32_t>(data.dwData);
	record.size = data.cbData;
	const auto *bytes = static_cast<const uint8_t *>(data.lpData);
	if (bytes) {
		std::memcpy(record.raw, bytes, std::min<DWORD>(data.cbData, kTrayRawSize));
		uint32_t head[4] = {};
		std::memcpy(head, bytes, std::min<DWORD>(data.cbData, sizeof(head)));
		record.window = head[0];
		record.id = head[1];
		record.flags = head[2];
		record.callback_message = head[3];
		if (data.cbData >= sizeof(head) + sizeof(record.tip)) {
			std::memcpy(record.tip, bytes + sizeof(head), sizeof(record.tip));
			record.tip[127] = L'\0';
		}
		if ((record.flags & NIF_ICON) && data.cbData >= kTrayIconHeader) {
			RecordIcon(record, bytes, data.cbData);
		}
	}
}

LRESULT CALLBACK TaskbarProc(HWND window, UINT message, WPARAM wparam, LPARAM lparam)
{
	switch (message) {
	case WM_THEMECHANGED:
		if (TaskbarState *slot = SlotOf(window)) {
			LARGE_INTEGER now;
			QueryPerformanceCounter(&now);
			InterlockedExchange64(&slot->theme_change_time, now.QuadPart);
			InterlockedIncrement(&slot->theme_changes);
			Reached(Moment::ThemeChange);
		}
		return 0;
	case WM_COPYDATA:
		if (lparam) {
			const auto &data = *reinterpret_cast<const COPYDATASTRUCT *>(lparam);
			RecordTray(data);
			if (data.dwData == NIM_DELETE) {
				Reached(Moment::IconDelete);
			}
		}
		return TRUE;
	case WM_MOUSEACTIVATE:
		return MA_NOACTIVATE;
	}
	return DefWindowProcW(window, message, wparam, lparam);
}

void RegisterClassOnce(const std::wstring &name, WNDPROC proc)
{
	if (registered_classes.contains(name)) {
		return;
	}
	WNDCLASSEXW wc = {};
	wc.cbSize = sizeof(wc);
	wc.lpfnWndProc = proc;
	wc.hInstance = instance;
	wc.hCursor = LoadCursorW(nullptr, IDC_ARROW);
	wc.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_WINDOW + 1);
	wc.lpszClassName = name.c_str();
	if (RegisterClassExW(&wc) || GetLastError() == ERROR_CLASS_ALREADY_EXISTS) {
		registered_classes.insert(name);
	}
}

void FindMonitors()
{
	struct Collect {
		static BOOL CALLBACK Each(HMONITOR monitor, HDC, LPRECT, LPARAM)
		{
			MONITORINFO info = {};
			info.cbSize = sizeof(info);
			GetMonitorInfoW(monitor, &info);
			const int n = state->monitor_count;
			if (n >= kMaxMonitors) {
				return FALSE;
			}
			if (info.dwFlags & MONITORINFOF_PRIMARY && n > 0) {
				// Primary first.
				state->monitors[n] = state->monitors[0];
				state->monitor_handles[n] = state->monitor_handles[0];
				state->monitors[0] = info.rcMonitor;
				state->monitor_handles[0] = monitor;
			} else {
				state->monitors[n] = info.rcMonitor;
				state->monitor_handles[n] = monitor;
			}
			state->monitor_count = n + 1;
			return TRUE;
		}
	};
	state->monitor_count = 0;
	EnumDisplayMonitors(nullptr, nullptr, Collect::Each, 0);
}

void RegisterTaskbarClasses()
{
	RegisterClassOnce(L"Shell_TrayWnd", TaskbarProc);
	RegisterClassOnce(L"Shell_SecondaryTrayWnd", TaskbarProc);
	RegisterClassOnce(L"TrayNotifyWnd", DefWindowProcW);
	RegisterClassOnce(L"TrayShowDesktopButtonWClass", DefWindowProcW);
	RegisterClassOnce(kXamlBridgeClass, DefWindowProcW);
}

// Windows 11's taskbar face: XAML content in a child that covers the whole
// taskbar window, above the classic children.
void HostXaml(HWND taskbar)
{
	RECT client = {};
	GetClientRect(taskbar, &client);
	CreateWindowExW(0, kXamlBridgeClass, L"DesktopWindowXamlSource", WS_CHILD | WS_VISIBLE, 0, 0, client.right,
	                client.bottom, taskbar, nullptr, instance, nullptr);
}

HWND CreatePeekButton(HWND notify_area)
{
	return CreateWindowExW(0, L"TrayShowDesktopButtonWClass", L"", WS_CHILD | WS_VISIBLE, kNotifyWidth - kButtonWidth,
	                       0, kButtonWidth, kTaskbarHeight, notify_area, nullptr, instance, nullptr);
}

// Slot i's taskbar along the bottom of monitor m: the main one for slot 0.
void CreateTaskbar(int i, int m)
{
	const RECT &bounds = state->monitors[m];
	const int width = bounds.right - bounds.left;
	TaskbarState &slot = state->taskbars[i];
	slot = {};
	// The slot is found by its handle in TaskbarProc: publish the count first.
	state->taskbar_count = i + 1;
	slot.window = CreateWindowExW(WS_EX_TOPMOST | WS_EX_TOOLWINDOW | WS_EX_NOACTIVATE,
	                              i == 0 ? L"Shell_TrayWnd" : L"Shell_SecondaryTrayWnd", L"",
	                              WS_POPUP | WS_CLIPCHILDREN, bounds.left, bounds.bottom - kTaskbarHeight, width,
	                              kTaskbarHeight, nullptr, nullptr, instance, nullptr);
	if (i == 0) {
		slot.notify_area = CreateWindowExW(0, L"TrayNotifyWnd", L"", WS_CHILD | WS_VISIBLE, width - kNotifyWidth, 0,
		                                   kNotifyWidth, kTaskbarHeight, slot.window, nullptr, instance, nullptr);
		slot.peek_button = CreatePeekButton(slot.notify_area);
	}
	if (xaml_hosted) {
		HostXaml(slot.window);
	}
	slot.monitor = MonitorFromWindow(slot.window, MONITOR_DEFAULTTOPRIMARY);
	ShowWindow(slot.window, SW_SHOWNOACTIVATE);
}

void CreateTaskbars()
{
	RegisterTaskbarClasses();
	const int count = std::min(state->monitor_count, kMaxTaskbars);
	for (int i = 0; i < count; ++i) {
		CreateTaskbar(i, i);
	}
}

void DestroyTaskbars()
{
	// The secondary taskbars go first, the main one last, as when Explorer ends.
	for (int i = state->taskbar_count - 1; i >= 0; --i) {
		TaskbarState &slot = state->taskbars[i];
		if (slot.peek_button) {
			RaiseDestroy(slot.peek_button);
		}
		if (slot.notify_area) {
			RaiseDestroy(slot.notify_area);
		}
		Destroy(slot.window);
	}
	state->taskbar_count = 0;
	InterlockedIncrement(&state->taskbar_generation);
}

// Windows sends WM_DISPLAYCHANGE to every top-level window; the stand-in
// tells only the programs' tray windows, so that Wine's own desktop does not
// act on a change that never happened.
void AnnounceDisplayChange()
{
	for (HWND tray = nullptr; (tray = FindWindowExW(nullptr, tray, L"TrayWindow", nullptr)) != nullptr;) {
		SendNotifyMessageW(tray, WM_DISPLAYCHANGE, 32, MAKELPARAM(1280, 800));
	}
}

// The taskbar changes Explorer makes a moment after a display change.
constexpr UINT_PTR kPlugTimer = 2, kUnplugTimer = 3;

void PlugTaskbar()
{
	if (state->taskbar_count == 0 || state->taskbar_count >= kMaxTaskbars) {
		return;
	}
	RegisterTaskbarClasses();
	CreateTaskbar(state->taskbar_count, state->monitor_count - 1);
}

void UnplugTaskbar()
{
	if (state->taskbar_count < 2) {
		return;
	}
	Destroy(state->taskbars[state->taskbar_count - 1].window);
	state->taskbars[state->taskbar_count - 1] = {};
	--state->taskbar_count;
}

HWND RecreatePeekButton()
{
	if (state->taskbar_count == 0 || !state->taskbars[0].notify_area) {
		return nullptr;
	}
	TaskbarState &main = state->taskbars[0];
	Destroy(main.peek_button);
	main.peek_button = CreatePeekButton(main.notify_area);
	return main.peek_button;
}

// What Windows raises for a window that moves, changes size, shows, hides,
// minimises or comes back; Wine raises none of them.
void RaiseWindowEvents(HWND window, const WINDOWPOS &pos)
{
	static std::map<HWND, bool> minimised;
	auto raise = [&](DWORD event) { NotifyWinEvent(event, window, OBJID_WINDOW, CHILDID_SELF); };
	if (pos.flags & SWP_SHOWWINDOW) {
		raise(EVENT_OBJECT_SHOW);
	}
	if (pos.flags & SWP_HIDEWINDOW) {
		raise(EVENT_OBJECT_HIDE);
	}
	const bool iconic = IsIconic(window);
	bool &was = minimised[window];
	if (iconic != was) {
		raise(iconic ? EVENT_SYSTEM_MINIMIZESTART : EVENT_SYSTEM_MINIMIZEEND);
		was = iconic;
	}
	if ((pos.flags & (SWP_NOMOVE | SWP_NOSIZE)) != (SWP_NOMOVE | SWP_NOSIZE)) {
		raise(EVENT_OBJECT_LOCATIONCHANGE);
	}
}

// The foreground window this shell last announced. Windows announces each
// change of the foreground once; the window that becomes active and the
// watcher below would otherwise both announce the same change, the second
// one at the watcher's next tick, a late event no program sees on Windows.
HWND announced_foreground = nullptr;

void AnnounceForeground(HWND window)
{
	announced_foreground = window;
	NotifyWinEvent(EVENT_SYSTEM_FOREGROUND, window, OBJID_WINDOW, CHILDID_SELF);
}

LRESULT CALLBACK PlainWindowProc(HWND window, UINT message, WPARAM wparam, LPARAM lparam)
{
	switch (message) {
	case WM_WINDOWPOSCHANGED:
		RaiseWindowEvents(window, *reinterpret_cast<const WINDOWPOS *>(lparam));
		break;
	case WM_ENTERSIZEMOVE:
	case WM_EXITSIZEMOVE:
		// Windows raises these when a window's move or size loop (a drag of
		// its frame or title) starts and ends ("Event Constants",
		// EVENT_SYSTEM_MOVESIZESTART/END); Wine raises neither.
		NotifyWinEvent(message == WM_ENTERSIZEMOVE ? EVENT_SYSTEM_MOVESIZESTART : EVENT_SYSTEM_MOVESIZEEND, window,
		               OBJID_WINDOW, CHILDID_SELF);
		break;
	case WM_ACTIVATE:
		// Becoming the active window of the foreground is what Windows
		// announces as a new foreground window.
		if (LOWORD(wparam) != WA_INACTIVE) {
			AnnounceForeground(window);
		}
		break;
	}
	return DefWindowProcW(window, message, wparam, lparam);
}

HWND OpenWindow(const OpenWindowArgs &args)
{
	std::wstring classname(args.classname, wcsnlen(args.classname, 128));
	if (classname.empty()) {
		classname = kDefaultWindowClass;
	}
	RegisterClassOnce(classname, PlainWindowProc);
	const int monitor = args.monitor >= 0 && args.monitor < state->monitor_count ? args.monitor : 0;
	const RECT &m = state->monitors[monitor];
	const std::wstring title(args.title, wcsnlen(args.title, 128));
	const HWND window =
	    args.full_screen
	        ? CreateWindowExW(args.exstyle, classname.c_str(), title.c_str(), WS_POPUP | args.style, m.left, m.top,
	                          m.right - m.left, m.bottom - m.top, nullptr, nullptr, instance, nullptr)
	        : CreateWindowExW(args.exstyle, classname.c_str(), title.c_str(), WS_OVERLAPPEDWINDOW | args.style,
	                          m.left + 100, m.top + 100, 400, 300, nullptr, nullptr, instance, nullptr);
	if (!window) {
		return nullptr;
	}
	if (args.desktop_state) {
		SetPropW(window, kDesktopProperty, reinterpret_cast<HANDLE>(static_cast<INT_PTR>(args.desktop_state)));
	}
	::ShowWindow(window, args.show);
	if (args.foreground) {
		SetForegroundWindow(window);
	}
	opened.push_back(window);
	return window;
}

bool Owned(HWND window)
{
	return std::find(opened.begin(), opened.end(), window) != opened.end();
}

HWND ClearForeground()
{
	SetForegroundWindow(GetDesktopWindow());
	// Wine settles the change a moment later; until then it reports none.
	for (int waited = 0; !GetForegroundWindow() && waited < 3000; waited += 10) {
		Sleep(10);
	}
	return GetForegroundWindow();
}

void Quit()
{
	// Ends like a killed Explorer: the windows vanish with the process, without
	// destroy events. Destroying visible windows one by one costs Wine about
	// 2 s each.
	UnmapViewOfFile(state);
	ExitProcess(0);
}

LRESULT Run(Command command, const void *data, DWORD size)
{
	auto arg = [&]<typename T>(T *) -> const T * {
		return size >= sizeof(T) && data ? static_cast<const T *>(data) : nullptr;
	};
	switch (command) {
	case Command::Quit:
		Quit();
		return 1;
	case Command::OpenWindow:
		if (auto a = arg(static_cast<OpenWindowArgs *>(nullptr))) {
			return reinterpret_cast<LRESULT>(OpenWindow(*a));
		}
		return 0;
	case Command::CloseWindow:
		if (auto a = arg(static_cast<WindowArgs *>(nullptr)); a && Owned(a->window)) {
			opened.erase(std::find(opened.begin(), opened.end(), a->window));
			Destroy(a->window);
			return 1;
		}
		return 0;
	case Command::RenameWindow:
		if (auto a = arg(static_cast<RenameArgs *>(nullptr))) {
			wchar_t title[128];
			wcsncpy(title, a->title, 127);
			title[127] = L'\0';
			SetWindowTextW(a->window, title);
			if (a->notify) {
				NotifyWinEvent(EVENT_OBJECT_NAMECHANGE, a->window, OBJID_WINDOW, CHILDID_SELF);
			}
			return 1;
		}
		return 0;
	case Command::ShowWindow:
		if (auto a = arg(static_cast<ShowArgs *>(nullptr))) {
			::ShowWindow(a->window, a->show);
			return 1;
		}
		return 0;
	case Command::SetForeground:
		if (auto a = arg(static_cast<WindowArgs *>(nullptr))) {
			return SetForegroundWindow(a->window);
		}
		return 0;
	case Command::ClearForeground: {
		const HWND now = ClearForeground();
		AnnounceForeground(now);
		return reinterpret_cast<LRESULT>(now);
	}
	case Command::RaiseEvent:
		if (auto a = arg(static_cast<EventArgs *>(nullptr))) {
			NotifyWinEvent(a->event, a->window, a->object, a->child);
			return 1;
		}
		return 0;
	case Command::PeekStart:
	case Command::PeekEnd:
		NotifyWinEvent(command == Command::PeekStart ? 0x21 : 0x22,
		               state->taskbar_count ? state->taskbars[0].window : nullptr, OBJID_WINDOW, CHILDID_SELF);
		return 1;
	case Command::RestartTaskbars: {
		DestroyTaskbars();
		FindMonitors();
		CreateTaskbars();
		static const UINT taskbar_created = RegisterWindowMessageW(L"TaskbarCreated");
		SendNotifyMessageW(HWND_BROADCAST, taskbar_created, 0, 0);
		return reinterpret_cast<LRESULT>(state->taskbar_count ? state->taskbars[0].window : nullptr);
	}
	case Command::RemoveTaskbars:
		DestroyTaskbars();
		return 1;
	case Command::SetDesktopState:
		if (auto a = arg(static_cast<DesktopArgs *>(nullptr))) {
			if (a->state) {
				SetPropW(a->window, kDesktopProperty, reinterpret_cast<HANDLE>(static_cast<INT_PTR>(a->state)));
			} else {
				RemovePropW(a->window, kDesktopProperty);
			}
			// Windows cloaks the windows of a desktop that is switched away
			// from and uncloaks them on the way back.
			NotifyWinEvent(a->state == 1 ? EVENT_OBJECT_CLOAKED : EVENT_OBJECT_UNCLOAKED, a->window, OBJID_WINDOW,
			               CHILDID_SELF);
			return 1;
		}
		return 0;
	case Command::ArmMoment:
		if (auto a = arg(static_cast<MomentArgs *>(nullptr))) {
			armed.push_back({a->trigger, a->actions});
			return 1;
		}
		return 0;
	case Command::Hang:
		if (auto a = arg(static_cast<HangArgs *>(nullptr))) {
			// Read before answering: the argument is gone once the sender returns.
			const DWORD milliseconds = a->milliseconds;
			ReplyMessage(1);
			Sleep(milliseconds);
			return 1;
		}
		return 0;
	case Command::PlugMonitor:
	case Command::UnplugMonitor:
		if (auto a = arg(static_cast<HangArgs *>(nullptr))) {
			const bool plug = command == Command::PlugMonitor;
			if (!plug && state->taskbar_count < 2) {
				return 0;
			}
			AnnounceDisplayChange();
			SetTimer(control, plug ? kPlugTimer : kUnplugTimer, a->milliseconds, nullptr);
			return 1;
		}
		return 0;
	case Command::RecreatePeekButton:
		return reinterpret_cast<LRESULT>(RecreatePeekButton());
	case Command::HangDesktopManager:
		if (auto a = arg(static_cast<DesktopArgs *>(nullptr))) {
			SetPropW(a->window, kDesktopHangProperty, reinterpret_cast<HANDLE>(static_cast<INT_PTR>(a->state)));
			NotifyWinEvent(EVENT_OBJECT_UNCLOAKED, a->window, OBJID_WINDOW, CHILDID_SELF);
			return 1;
		}
		return 0;
	case Command::HostXamlContent:
		if (!xaml_hosted) {
			xaml_hosted = true;
			RegisterTaskbarClasses();
			for (int i = 0; i < state->taskbar_count; ++i) {
				HostXaml(state->taskbars[i].window);
			}
		}
		return 1;
	case Command::ResetCounts:
		for (int i = 0; i < state->taskbar_count; ++i) {
			InterlockedExchange(&state->taskbars[i].theme_changes, 0);
		}
		InterlockedExchange(&state->tray_count, 0);
		return 1;
	}
	return 0;
}

// Windows announces every change of the foreground window, also the ones no
// program asked for (the foreground window went away); Wine announces none.
// The shell with the taskbars watches for them in Explorer's place.
constexpr UINT_PTR kForegroundTimer = 1;

void WatchForeground()
{
	const HWND now = GetForegroundWindow();
	if (now != announced_foreground) {
		AnnounceForeground(now);
	}
}

LRESULT CALLBACK ControlProc(HWND window, UINT message, WPARAM wparam, LPARAM lparam)
{
	if (message == WM_TIMER && wparam == kForegroundTimer) {
		WatchForeground();
		return 0;
	}
	if (message == WM_TIMER && (wparam == kPlugTimer || wparam == kUnplugTimer)) {
		KillTimer(window, wparam);
		wparam == kPlugTimer ? PlugTaskbar() : UnplugTaskbar();
		return 0;
	}
	if (message == WM_COPYDATA && lparam) {
		const auto *data = reinterpret_cast<const COPYDATASTRUCT *>(lparam);
		return Run(static_cast<Command>(data->dwData), data->lpData, data->cbData);
	}
	return DefWindowProcW(window, message, wparam, lparam);
}

} // namespace

int WINAPI wWinMain(HINSTANCE hinstance, HINSTANCE, LPWSTR, int)
{
	instance = hinstance;
	int argc = 0;
	LPWSTR *argv = CommandLineToArgvW(GetCommandLineW(), &argc);
	bool taskbars = true;
	for (int i = 1; argv && i < argc; ++i) {
		if (!wcscmp(argv[i], L"--tag") && i + 1 < argc) {
			tag = argv[++i];
		} else if (!wcscmp(argv[i], L"--no-taskbars")) {
			taskbars = false;
		} else if (!wcscmp(argv[i], L"--xaml")) {
			xaml_hosted = true;
		}
	}
	LocalFree(argv);
	if (tag.empty()) {
		tag = L"default";
	}

	const std::wstring mapping_name = std::wstring(kStateName) + tag;
	const HANDLE mapping =
	    CreateFileMappingW(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, sizeof(SharedState), mapping_name.c_str());
	if (!mapping) {
		return 1;
	}
	state = static_cast<SharedState *>(MapViewOfFile(mapping, FILE_MAP_ALL_ACCESS, 0, 0, sizeof(SharedState)));
	if (!state) {
		return 1;
	}
	std::memset(state, 0, sizeof(SharedState));
	state->process_id = GetCurrentProcessId();

	FindMonitors();
	if (taskbars) {
		CreateTaskbars();
	}

	RegisterClassOnce(kControlClass, ControlProc);
	control = CreateWindowExW(0, kControlClass, tag.c_str(), 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, instance, nullptr);
	if (!control) {
		return 1;
	}
	if (taskbars) {
		SetTimer(control, kForegroundTimer, 20, nullptr);
	}
	InterlockedExchange(&state->ready, 1);

	MSG message;
	while (GetMessageW(&message, nullptr, 0, 0) > 0) {
		TranslateMessage(&message);
		DispatchMessageW(&message);
	}
	DestroyWindow(control);
	InterlockedExchange(&state->ready, 0);
	UnmapViewOfFile(state);
	CloseHandle(mapping);
	return 0;
}
