#pragma once
// The stand-in shell (mistshell.exe) plays Explorer's part for the tests:
// it owns the taskbar windows Mistpane looks for, counts what they receive,
// plays Explorer's broadcasts and events, and opens windows on demand.
//
// Most tests use it through TestShell (shellclient.hpp), which starts it,
// waits for it and stops it. This header is the wire format underneath.
//
// Command line:  mistshell.exe --tag TAG [--no-taskbars] [--xaml]
//   TAG names this instance (several may run at once: a shell with taskbars
//   and helpers without, run under names such as "SearchUI.exe").
//   --no-taskbars: a helper that only opens windows.
//   --xaml: the taskbars are shaped as Windows 11's own from the start (see
//   HostXamlContent), for a look at the program by hand.
//
// Control channel: a message-only window of class kControlClass titled TAG
// (FindWindowExW(HWND_MESSAGE, nullptr, kControlClass, TAG)). Send it
// WM_COPYDATA with dwData = a Command and lpData = that command's argument
// record (or none); SendMessageW returns the command's answer. Commands run
// one at a time on the shell's only thread.
//
// State channel: a named file mapping kStateName + TAG holding one
// SharedState, written by the shell and read by anyone. Counters are changed
// with interlocked operations; read them as volatile LONGs.
//
// Events: Wine 8 raises only EVENT_OBJECT_CREATE itself, so the shell raises
// what Windows would (NotifyWinEvent, OBJID_WINDOW, CHILDID_SELF) for the
// windows it opens: EVENT_OBJECT_DESTROY for every window it destroys
// (before DestroyWindow, or the event is lost), EVENT_OBJECT_NAMECHANGE when
// it renames one with notify set, EVENT_OBJECT_SHOW / HIDE,
// EVENT_SYSTEM_MINIMIZESTART / END and EVENT_OBJECT_LOCATIONCHANGE as one
// shows, hides, minimises, restores, maximises, moves or resizes (however
// the change was asked for), EVENT_SYSTEM_MOVESIZESTART / END around a move
// or size loop (WM_ENTERSIZEMOVE, WM_EXITSIZEMOVE), EVENT_SYSTEM_FOREGROUND when one becomes active
// and after ClearForeground; a shell with taskbars also raises it within
// 20 ms of any other change of the foreground window, as Explorer's desktop
// would see Windows raise it; and EVENT_OBJECT_CLOAKED / UNCLOAKED when
// SetDesktopState moves one to another virtual desktop (1) or back (0, 2).
// Windows that the shell did not open, such as its taskbars, raise only
// destroy events.
//
// Timing under Wine: hiding or destroying the foreground window, and any
// other change of the foreground, takes Wine about 2 s (Quit avoids it). Open windows that
// need not be active with SW_SHOWNOACTIVATE / SW_SHOWMINNOACTIVE.

#include <windows.h>

#include <cstdint>

namespace mistshell
{

inline constexpr wchar_t kControlClass[] = L"MistShellControl";
inline constexpr wchar_t kStateName[] = L"MistShellState.";
// Class of windows opened without an explicit class name.
inline constexpr wchar_t kDefaultWindowClass[] = L"MistShellWindow";

// A window property that the virtual-desktop stand-in reads:
// absent or 0 = on the current desktop, 1 = on another desktop,
// 2 = IsWindowOnCurrentVirtualDesktop fails for this window (E_FAIL).
inline constexpr wchar_t kDesktopProperty[] = L"Mistpane.VirtualDesktop";
// The stand-in counts every IsWindowOnCurrentVirtualDesktop question about a
// window in this property of the window (read it with GetPropW).
inline constexpr wchar_t kDesktopQueriesProperty[] = L"Mistpane.VirtualDesktopQueries";
// The next IsWindowOnCurrentVirtualDesktop question about a window with this
// property answers only after that many milliseconds, as a call into a hung
// Explorer does (the stand-in clears the property as it starts waiting).
inline constexpr wchar_t kDesktopHangProperty[] = L"Mistpane.VirtualDesktopHang";

enum class Command : ULONG_PTR {
	Quit = 1,        // no argument; the process ends at once, its windows vanish without events; no answer
	OpenWindow,      // OpenWindowArgs; answers the new HWND (0 on failure)
	CloseWindow,     // WindowArgs; destroy event, then DestroyWindow; answers 1 on success
	RenameWindow,    // RenameArgs; SetWindowTextW, then the name-change event if notify; answers 1
	ShowWindow,      // ShowArgs; ShowWindow(window, show); answers 1
	SetForeground,   // WindowArgs; answers SetForegroundWindow's result
	ClearForeground, // no argument; hands the foreground to the desktop window, where Wine keeps it while
	                 // nothing is active (it never reports no foreground window); answers the foreground window
	RaiseEvent,      // EventArgs; NotifyWinEvent as given; answers 1
	PeekStart,       // no argument; event 0x21 on the main taskbar; answers 1
	PeekEnd,         // no argument; event 0x22 on the main taskbar; answers 1
	RestartTaskbars, // no argument; destroys the taskbars, creates new ones, broadcasts "TaskbarCreated";
	                 // answers the new main taskbar
	RemoveTaskbars,  // no argument; destroys every taskbar (Explorer ended); answers 1
	SetDesktopState, // DesktopArgs; sets kDesktopProperty on one of the shell's windows; answers 1
	ResetCounts,     // no argument; zeroes the theme-change counters and the tray log; answers 1
	ArmMoment,       // MomentArgs; the next time the trigger happens, the shell plays the actions inside its
	                 // handler, before it answers the message that triggered it; answers 1
	Hang,            // HangArgs; answers 1, then the shell's only thread (its taskbars, its windows and this
	                 // channel) stops answering for that long, as a hung Explorer does
	// Monitors, in Windows' order: the display change is announced first, and Explorer makes or destroys
	// the monitor's taskbar only a moment later, while it keeps answering.
	PlugMonitor,        // HangArgs (the moment); WM_DISPLAYCHANGE to every "TrayWindow", then that much later
	                    // a new "Shell_SecondaryTrayWnd" on the last monitor (on one screen the primary: the
	                    // taskbar of a monitor no program can see yet); answers 1 at once
	UnplugMonitor,      // HangArgs (the moment); WM_DISPLAYCHANGE to every "TrayWindow", then that much later
	                    // the newest secondary taskbar is destroyed; answers 1 at once, 0 without one
	RecreatePeekButton, // no argument; destroys the main taskbar's peek button and makes a new one in its place,
	                    // as Explorer does when it rebuilds its notification area; answers the new button
	HangDesktopManager, // DesktopArgs, state = milliseconds; sets kDesktopHangProperty on the window and raises
	                    // EVENT_OBJECT_UNCLOAKED on it, so that a program asks where it is again; answers 1
	HostXamlContent,    // no argument; from now on every taskbar, made before or after, is shaped as Windows 11's
	                    // own: its face is XAML content in a child of class kXamlBridgeClass; answers 1
};

// The child window through which Windows 11's taskbar hosts its XAML face
// (the class the shell's taskbars have on builds 22000 and later; its title
// there is "DesktopWindowXamlSource").
inline constexpr wchar_t kXamlBridgeClass[] = L"Windows.UI.Composition.DesktopWindowContentBridge";

// Moments: what Explorer might do while Mistpane waits for a taskbar to
// answer (Mistpane's thread takes sent messages and events meanwhile).
enum class Moment : int32_t {
	ThemeChange = 1, // a taskbar receives WM_THEMECHANGED (Mistpane's system look, e.g. at exit)
	IconDelete = 2,  // the main taskbar receives the NIM_DELETE of a tray icon
};
enum MomentAction : uint32_t {
	kRaiseEvents = 1,        // EVENT_OBJECT_CREATE, EVENT_OBJECT_NAMECHANGE and EVENT_OBJECT_DESTROY on the main
	                         // taskbar (which stays), then a sent WM_NULL to the program's "TrayWindow" so the
	                         // events have been taken before the shell answers
	kSendTaskbarCreated = 2, // "TaskbarCreated", sent (not broadcast) to the "TrayWindow"
	kSendDisplayChange = 4,  // WM_DISPLAYCHANGE, sent to the "TrayWindow"
	kTakeLong = 8,           // after the rest, kTakeLongMs without taking any message before the shell answers
};
// Longer than a bounded send waits (500 ms), far shorter than the 5 s without
// taking messages after which Windows calls a thread hung (IsHungAppWindow's
// documentation): an Explorer that is busy, not hung. A theme change, for one,
// makes the taskbar reload its theme and redraw the whole bar.
inline constexpr DWORD kTakeLongMs = 600;

struct MomentArgs {
	Moment trigger;
	uint32_t actions; // MomentAction bits
};

struct HangArgs {
	DWORD milliseconds;
};

// Windows the shell opens.
struct OpenWindowArgs {
	wchar_t classname[128]; // empty: kDefaultWindowClass; registered on first use
	wchar_t title[128];
	int32_t show;    // ShowWindow command: SW_HIDE, SW_SHOWNORMAL, SW_SHOWMAXIMIZED, SW_SHOWMINNOACTIVE...
	int32_t monitor; // index into SharedState::monitors (0 = primary)
	uint32_t style;  // added to WS_OVERLAPPEDWINDOW (e.g. WS_MAXIMIZE for a hidden maximised window)
	uint32_t exstyle;
	int32_t foreground;    // non-zero: SetForegroundWindow after showing
	int32_t desktop_state; // initial kDesktopProperty value
	// Non-zero: a full-screen window as videos, games and slide shows make,
	// WS_POPUP (no caption, no frame) over the whole monitor, instead of
	// WS_OVERLAPPEDWINDOW | style at 400 x 300.
	int32_t full_screen;
};

struct WindowArgs {
	HWND window;
};

struct RenameArgs {
	HWND window;
	wchar_t title[128];
	int32_t notify; // non-zero: raise EVENT_OBJECT_NAMECHANGE afterwards
};

struct ShowArgs {
	HWND window;
	int32_t show;
};

struct EventArgs {
	DWORD event;
	HWND window;
	LONG object;
	LONG child;
};

struct DesktopArgs {
	HWND window;
	int32_t state;
};

inline constexpr int kMaxMonitors = 8;
inline constexpr int kMaxTaskbars = 8;
inline constexpr int kTrayLogSize = 64;
inline constexpr int kTrayRawSize = 1024;

struct TaskbarState {
	HWND window;      // "Shell_TrayWnd" for slot 0, "Shell_SecondaryTrayWnd" for the others
	HWND notify_area; // "TrayNotifyWnd" (main taskbar only)
	HWND peek_button; // "TrayShowDesktopButtonWClass" (main taskbar only)
	HMONITOR monitor;
	volatile LONG theme_changes; // WM_THEMECHANGED received
	// QueryPerformanceCounter when the latest one arrived (the counter is
	// the same in every process), written before theme_changes is counted.
	volatile LONGLONG theme_change_time;
};

// One WM_COPYDATA that Shell_NotifyIconW sent to the main taskbar. Wine's
// layout, not Windows': dwData is the NIM_* code and the data starts with
// hWnd (32 bits), uID, uFlags, uCallbackMessage, then the tip (128 WCHAR).
struct TrayRecord {
	uint32_t message; // the NIM_* code (dwData)
	uint32_t window;
	uint32_t id;
	uint32_t flags;
	uint32_t callback_message;
	wchar_t tip[128];
	uint32_t size;             // cbData
	uint8_t raw[kTrayRawSize]; // the first kTrayRawSize bytes of lpData
	// With NIF_ICON Wine appends the icon's colour bitmap after a record of
	// kTrayIconHeader bytes that ends with its width, height, planes and bits
	// per pixel, and after the mask's bits. Zero without an icon.
	uint32_t icon_width;
	uint32_t icon_height;
	uint32_t icon_bpp;
	uint32_t icon_hash;      // FNV-1a of the colour bits
	uint32_t icon_luminance; // mean luminance (0..255) of the pixels with any alpha
};
inline constexpr uint32_t kTrayIconHeader = 960;

struct SharedState {
	volatile LONG ready; // 1 once the taskbars (if any) and the control window exist
	DWORD process_id;
	int32_t monitor_count;
	RECT monitors[kMaxMonitors]; // primary first, then EnumDisplayMonitors order
	HMONITOR monitor_handles[kMaxMonitors];
	volatile LONG taskbar_generation; // counts RestartTaskbars / RemoveTaskbars
	int32_t taskbar_count;            // 0 after RemoveTaskbars or with --no-taskbars
	TaskbarState taskbars[kMaxTaskbars];
	volatile LONG moments_played;
	volatile LONG tray_count; // total records; the latest is tray[(tray_count - 1) % kTrayLogSize]
	TrayRecord tray[kTrayLogSize];
};

} // namespace mistshell
