#include "pickerdialog.hpp"

#include <commctrl.h>

#include <algorithm>
#include <atomic>
#include <cwchar>
#include <string>
#include <utility>

#include "pickertextids.h"

extern "C" IMAGE_DOS_HEADER __ImageBase;

namespace cpicker
{
namespace
{

constexpr wchar_t kClassName[] = L"MistpaneColourPicker";
constexpr DWORD kStyle = WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX | WS_CLIPCHILDREN;
constexpr DWORD kExStyle = WS_EX_DLGMODALFRAME | WS_EX_CONTROLPARENT | WS_EX_APPWINDOW;

constexpr unsigned kChannelLabel[kChannelCount] = {IDS_PICKER_RED, IDS_PICKER_GREEN, IDS_PICKER_BLUE,
                                                   IDS_PICKER_OPACITY};
constexpr unsigned kHsvLabel[kHsvCount] = {IDS_PICKER_HUE, IDS_PICKER_SATURATION, IDS_PICKER_BRIGHTNESS};
constexpr unsigned kHsvMaximum[kHsvCount] = {359, 100, 100};
constexpr const wchar_t *kHsvUnit[kHsvCount] = {L"\u00B0", L"%", L"%"};
constexpr unsigned kRowLabel[3] = {IDS_PICKER_ACCENT, IDS_PICKER_PRESETS, IDS_PICKER_RECENT};

// A few colours that suit a taskbar, opaque; choosing one keeps the opacity
// the user set.
constexpr unsigned int kPresets[kPresetCount] = {0xFF000000, 0xFF202020, 0xFF3A3A3A, 0xFFFFFFFF,
                                                 0xFF0063B1, 0xFF107C10, 0xFFC30052, 0xFFFF8C00};

constexpr UINT_PTR kPickTimer = 1;
constexpr UINT kPickInterval = 30; // ms: the screen under a still pointer changes too

// Layout at 96 DPI, in client coordinates; scaled by the window's DPI.
constexpr int kClientWidth = 688, kClientHeight = 376;
constexpr RECT kSubject = {12, 10, 676, 30};
constexpr RECT kFieldLabel = {12, 32, 204, 50};
constexpr RECT kField = {12, 54, 204, 214};
constexpr RECT kBrightnessSlider = {208, 50, 236, 218};
constexpr RECT kSwatch = {246, 54, 326, 164};
constexpr RECT kEyedropper = {246, 174, 366, 200};
constexpr int kRowTop = 50, kRowPitch = 28, kRowHeight = 26;
constexpr int kLabelLeft = 376, kLabelWidth = 84;
constexpr int kSliderLeft = 460, kSliderWidth = 120, kThumbLength = 18;
constexpr int kNumberLeft = 584, kNumberWidth = 40, kFieldHeight = 22;
constexpr int kPercentLeft = 628, kPercentWidth = 36, kUnitWidth = 16;
constexpr int kHsvTop = 168;
constexpr int kHexTop = 252, kHexWidth = 96, kHexErrorLeft = 560, kHexErrorWidth = 120;
constexpr int kSwatchRowTop = 232, kSwatchRowPitch = 30, kRowLabelWidth = 110, kSwatchLeft = 126;
constexpr int kSwatchSize = 24, kSwatchPitch = 28;
constexpr int kButtonTop = 338, kButtonWidth = 80, kButtonHeight = 26, kButtonGap = 8;
constexpr int kCheckerCell = 8, kOpaqueStrip = 20;

HINSTANCE Module()
{
	return reinterpret_cast<HINSTANCE>(&__ImageBase);
}

// A text of this library's own table, in the language Windows picked for
// the user interface (the process chose it at start).
std::wstring Text(unsigned id)
{
	const wchar_t *units = nullptr;
	const int length = LoadStringW(Module(), id, reinterpret_cast<wchar_t *>(&units), 0);
	return length > 0 && units ? std::wstring(units, static_cast<size_t>(length)) : std::wstring();
}

HRESULT LastError()
{
	const DWORD error = GetLastError();
	return error ? HRESULT_FROM_WIN32(error) : E_FAIL;
}

// The per-monitor DPI calls appeared in Windows 10 1607. Looked up at run time
// so that the library, which the program imports, still loads without them.
struct DpiApi {
	UINT(WINAPI *dpi_for_window)(HWND) = nullptr;
	BOOL(WINAPI *adjust_rect)(RECT *, DWORD, BOOL, DWORD, UINT) = nullptr;
	BOOL(WINAPI *system_parameters)(UINT, UINT, void *, UINT, UINT) = nullptr;

	DpiApi()
	{
		if (const HMODULE user32 = GetModuleHandleW(L"user32.dll")) {
			Resolve(user32, "GetDpiForWindow", dpi_for_window);
			Resolve(user32, "AdjustWindowRectExForDpi", adjust_rect);
			Resolve(user32, "SystemParametersInfoForDpi", system_parameters);
		}
	}
	template <typename F> static void Resolve(HMODULE module, const char *name, F &slot)
	{
		slot = reinterpret_cast<F>(reinterpret_cast<void *>(GetProcAddress(module, name)));
	}
};

const DpiApi &Dpi()
{
	static const DpiApi api;
	return api;
}

unsigned int ChannelOf(unsigned int colour, int channel)
{
	return (colour >> kChannelShift[channel]) & 0xFFu;
}

unsigned int WithChannel(unsigned int colour, int channel, unsigned int value)
{
	const int shift = kChannelShift[channel];
	return (colour & ~(0xFFu << shift)) | ((value & 0xFFu) << shift);
}

// A decimal 0..maximum; larger numbers are clamped. False for anything else.
bool ParseNumber(const wchar_t *text, unsigned int maximum, unsigned int &value, bool &clamped)
{
	if (!*text) {
		return false;
	}
	unsigned long number = 0;
	for (; *text; ++text) {
		if (*text < L'0' || *text > L'9') {
			return false;
		}
		number = std::min(number * 10 + static_cast<unsigned long>(*text - L'0'), 100000ul);
	}
	clamped = number > maximum;
	value = static_cast<unsigned int>(std::min<unsigned long>(number, maximum));
	return true;
}

void SetNumber(HWND field, unsigned int value)
{
	wchar_t text[16];
	swprintf(text, 16, L"%u", value);
	SetWindowTextW(field, text);
}

void SetHex(HWND field, unsigned int colour)
{
	SetWindowTextW(field, FormatHex(colour).text);
}

// The hue and saturation field's class; its window belongs to one dialog.
constexpr wchar_t kFieldClassName[] = L"MistpaneHueSaturationField";

COLORREF Blend(unsigned int colour, unsigned int backdrop)
{
	const unsigned int alpha = ChannelOf(colour, Opacity);
	const auto mix = [&](int channel) {
		return static_cast<BYTE>((ChannelOf(colour, channel) * alpha + backdrop * (255 - alpha) + 127) / 255);
	};
	return RGB(mix(Red), mix(Green), mix(Blue));
}

// Trackbars live in comctl32; without it the sliders fail to appear and
// creating the window reports that. The first dialog loads it, not the
// program's start: nothing else needs it. It stays loaded; the program's
// manifest picks version 6, as for an import.
//
// Called only once this thread has registered a class and asked for a
// cursor and a monitor. comctl32's DllMain registers its classes while the
// loader lock is held. Wine 8 registers the system classes lazily, at the
// first USER call of the process, under a one-time lock of its own, and
// loads their cursors from user32's resources, which takes the loader lock.
// A first USER call on another thread while comctl32 loads here would then
// wait for the loader lock while this thread waits for that registration: a
// deadlock (seen with a test whose main thread first enumerated windows
// while a dialog started). This thread's own calls finish or await that
// set-up before it takes the loader lock. Windows registers the system
// classes when user32 attaches to the process, so the order cannot cross.
void LoadCommonControls()
{
	const INITCOMMONCONTROLSEX controls = {sizeof(controls), ICC_BAR_CLASSES | ICC_STANDARD_CLASSES};
	if (const HMODULE comctl = LoadLibraryExW(L"comctl32.dll", nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32)) {
		using Init = BOOL(WINAPI *)(const INITCOMMONCONTROLSEX *);
		if (const auto init =
		        reinterpret_cast<Init>(reinterpret_cast<void *>(GetProcAddress(comctl, "InitCommonControlsEx")))) {
			init(&controls);
		}
	}
}

bool InRange(int id, int first, int count)
{
	return id >= first && id < first + count;
}

bool IsColourButton(int id)
{
	return InRange(id, kAccentSwatchId, kAccentCount) || InRange(id, kPresetSwatchId, kPresetCount) ||
	       InRange(id, kRecentSwatchId, kRecentCount);
}

// The colour drawn over a light and dark checkerboard, which shows its
// opacity.
void FillChecked(HDC dc, const RECT &area, unsigned int colour, int cell)
{
	const COLORREF light = Blend(colour, 0xFF), dark = Blend(colour, 0xC0);
	const auto brush = static_cast<HBRUSH>(GetStockObject(DC_BRUSH));
	for (int y = area.top; y < area.bottom; y += cell) {
		for (int x = area.left; x < area.right; x += cell) {
			SetDCBrushColor(dc, (((x - area.left) / cell + (y - area.top) / cell) % 2) ? dark : light);
			const RECT square = {x, y, std::min<int>(x + cell, area.right), std::min<int>(y + cell, area.bottom)};
			FillRect(dc, &square, brush);
		}
	}
}

COLORREF Opaque(unsigned int colour)
{
	return RGB(ChannelOf(colour, Red), ChannelOf(colour, Green), ChannelOf(colour, Blue));
}

} // namespace

PickerDialog::PickerDialog(unsigned int &colour, HWND owner) noexcept
    : colour_(colour), initial_(std::atomic_ref<unsigned int>(colour).load(std::memory_order_relaxed)),
      current_(initial_), hsv_(ToHsv(initial_)), owner_(owner)
{
}

HRESULT PickerDialog::Run()
{
	WNDCLASSEXW window_class = {};
	window_class.cbSize = sizeof(window_class);
	window_class.lpfnWndProc = WindowProc;
	window_class.hInstance = Module();
	window_class.hCursor = LoadCursorW(nullptr, IDC_ARROW);
	window_class.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1);
	window_class.lpszClassName = kClassName;
	// Every dialog thread tries; the first one wins, the class is per process.
	if (!RegisterClassExW(&window_class) && GetLastError() != ERROR_CLASS_ALREADY_EXISTS) {
		return LastError();
	}
	WNDCLASSEXW field_class = {};
	field_class.cbSize = sizeof(field_class);
	field_class.style = CS_HREDRAW | CS_VREDRAW;
	field_class.lpfnWndProc = FieldProc;
	field_class.hInstance = Module();
	field_class.hCursor = LoadCursorW(nullptr, IDC_CROSS);
	field_class.lpszClassName = kFieldClassName;
	if (!RegisterClassExW(&field_class) && GetLastError() != ERROR_CLASS_ALREADY_EXISTS) {
		return LastError();
	}

	// Open on the monitor the user is working on (the tray menu was just
	// clicked there), so the window starts with that monitor's DPI.
	HMONITOR monitor;
	if (owner_) {
		monitor = MonitorFromWindow(owner_, MONITOR_DEFAULTTONEAREST);
	} else {
		POINT cursor = {};
		GetCursorPos(&cursor);
		monitor = MonitorFromPoint(cursor, MONITOR_DEFAULTTONEAREST);
	}
	MONITORINFO info = {};
	info.cbSize = sizeof(info);
	RECT work = {0, 0, 800, 600};
	if (GetMonitorInfoW(monitor, &info)) {
		work = info.rcWork;
	}

	LoadCommonControls();
	LoadSwatches();

	if (!CreateWindowExW(kExStyle, kClassName, Text(IDS_PICKER_TITLE).c_str(), kStyle, work.left, work.top, 100, 100,
	                     owner_, nullptr, Module(), this)) {
		return LastError();
	}

	RECT frame = {0, 0, Scale(kClientWidth), Scale(kClientHeight)};
	if (!Dpi().adjust_rect || !Dpi().adjust_rect(&frame, kStyle, FALSE, kExStyle, dpi_)) {
		AdjustWindowRectEx(&frame, kStyle, FALSE, kExStyle);
	}
	const int width = frame.right - frame.left, height = frame.bottom - frame.top;
	SetWindowPos(window_, nullptr, work.left + std::max(0L, (work.right - work.left - width) / 2),
	             work.top + std::max(0L, (work.bottom - work.top - height) / 2), width, height,
	             SWP_NOZORDER | SWP_NOACTIVATE);

	// A dialog with an owner is modal to it.
	if (owner_ && IsWindowEnabled(owner_)) {
		EnableWindow(owner_, FALSE);
		owner_disabled_ = true;
	}
	ShowWindow(window_, SW_SHOW);
	SetForegroundWindow(window_);
	SetFocus(last_focus_ ? last_focus_ : slider_[Red]);

	HRESULT result = S_OK;
	bool quit = false;
	WPARAM quit_code = 0;
	while (!closed_) {
		MSG message;
		const BOOL got = GetMessageW(&message, nullptr, 0, 0);
		if (got == -1) {
			result = LastError();
			Close(false);
			break;
		}
		if (got == 0) {
			// The thread is asked to end: close like Cancel and pass the
			// request on to the loop around ours.
			quit = true;
			quit_code = message.wParam;
			Close(false);
			break;
		}
		if (EyedropperKey(message)) {
			continue;
		}
		if (!IsDialogMessageW(window_, &message)) {
			TranslateMessage(&message);
			DispatchMessageW(&message);
		}
	}
	if (quit) {
		PostQuitMessage(static_cast<int>(quit_code));
	}
	return result;
}

LRESULT CALLBACK PickerDialog::WindowProc(HWND window, UINT message, WPARAM wparam, LPARAM lparam)
{
	auto *self = reinterpret_cast<PickerDialog *>(GetWindowLongPtrW(window, GWLP_USERDATA));
	if (message == WM_NCCREATE) {
		self = static_cast<PickerDialog *>(reinterpret_cast<const CREATESTRUCTW *>(lparam)->lpCreateParams);
		SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(self));
		self->window_ = window;
	}
	if (!self) {
		return DefWindowProcW(window, message, wparam, lparam);
	}
	const LRESULT result = self->Handle(message, wparam, lparam);
	if (message == WM_NCDESTROY) {
		SetWindowLongPtrW(window, GWLP_USERDATA, 0);
		self->window_ = nullptr;
	}
	return result;
}

LRESULT CALLBACK PickerDialog::FieldProc(HWND window, UINT message, WPARAM wparam, LPARAM lparam)
{
	auto *self = reinterpret_cast<PickerDialog *>(GetWindowLongPtrW(window, GWLP_USERDATA));
	if (message == WM_NCCREATE) {
		self = static_cast<PickerDialog *>(reinterpret_cast<const CREATESTRUCTW *>(lparam)->lpCreateParams);
		SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(self));
		self->field_ = window;
	}
	if (!self || message == WM_NCDESTROY) {
		if (message == WM_NCDESTROY) {
			SetWindowLongPtrW(window, GWLP_USERDATA, 0);
		}
		return DefWindowProcW(window, message, wparam, lparam);
	}
	return self->HandleField(message, wparam, lparam);
}

LRESULT PickerDialog::Handle(UINT message, WPARAM wparam, LPARAM lparam)
{
	switch (message) {
	case WM_CREATE: {
		const UINT dpi = Dpi().dpi_for_window ? Dpi().dpi_for_window(window_) : 0;
		ApplyDpi(dpi ? dpi : 96);
		if (!CreateControls()) {
			return -1;
		}
		ApplyDpi(dpi_);
		Layout();
		SetColour(current_, nullptr, &hsv_);
		return 0;
	}
	case WM_DPICHANGED: {
		ApplyDpi(HIWORD(wparam));
		Layout();
		const RECT &suggested = *reinterpret_cast<const RECT *>(lparam);
		SetWindowPos(window_, nullptr, suggested.left, suggested.top, suggested.right - suggested.left,
		             suggested.bottom - suggested.top, SWP_NOZORDER | SWP_NOACTIVATE);
		return 0;
	}
	case WM_HSCROLL:
	case WM_VSCROLL:
		if (lparam) {
			OnScroll(reinterpret_cast<HWND>(lparam));
		}
		return 0;
	case WM_COMMAND:
		OnCommand(LOWORD(wparam), HIWORD(wparam), reinterpret_cast<HWND>(lparam));
		return 0;
	case WM_DRAWITEM: {
		const auto &item = *reinterpret_cast<const DRAWITEMSTRUCT *>(lparam);
		if (wparam == static_cast<WPARAM>(kSwatchId)) {
			DrawSwatch(item);
			return TRUE;
		}
		if (IsColourButton(static_cast<int>(wparam))) {
			DrawColourButton(item);
			return TRUE;
		}
		break;
	}
	case WM_CTLCOLORSTATIC:
		// The note under a text that is not a colour stands out.
		if (reinterpret_cast<HWND>(lparam) == hex_error_) {
			const auto dc = reinterpret_cast<HDC>(wparam);
			SetTextColor(dc, RGB(0xC4, 0x2B, 0x1C));
			SetBkColor(dc, GetSysColor(COLOR_BTNFACE));
			return reinterpret_cast<LRESULT>(GetSysColorBrush(COLOR_BTNFACE));
		}
		break;
	case WM_SETCURSOR:
		if (picking_) {
			SetCursor(LoadCursorW(nullptr, IDC_CROSS));
			return TRUE;
		}
		break;
	case WM_MOUSEMOVE:
	case WM_TIMER:
		if (picking_) {
			SampleScreen();
		}
		return 0;
	case WM_LBUTTONDOWN:
		if (picking_) {
			StopEyedropper(true);
		}
		return 0;
	case WM_RBUTTONDOWN:
		if (picking_) {
			StopEyedropper(false);
		}
		return 0;
	case WM_CAPTURECHANGED:
		// Another window took the pointer (a menu, a switch away): no colour
		// was chosen.
		if (picking_) {
			StopEyedropper(false);
		}
		return 0;
	case DM_GETDEFID:
		return DefaultId();
	case WM_NEXTDLGCTL: {
		// IsDialogMessage moves the focus with the arrows through this
		// message, which only a dialog's own procedure answers.
		const HWND next =
		    LOWORD(lparam) ? reinterpret_cast<HWND>(wparam) : GetNextDlgTabItem(window_, GetFocus(), wparam != 0);
		if (next) {
			SetFocus(next);
		}
		return 0;
	}
	case WM_ACTIVATE:
		// Keyboard focus stays on the control the user left when the
		// window is switched away from and back to.
		if (LOWORD(wparam) == WA_INACTIVE) {
			const HWND focus = GetFocus();
			if (focus && IsChild(window_, focus)) {
				last_focus_ = focus;
			}
		} else {
			SetFocus(last_focus_ ? last_focus_ : slider_[Red]);
		}
		return 0;
	case WM_CLOSE:
		Close(false);
		return 0;
	case WM_DESTROY:
		if (picking_) {
			picking_ = false;
			KillTimer(window_, kPickTimer);
		}
		// However the window goes, only a confirmed colour stays. The start
		// goes back only over our own last preview: a colour that a reload or
		// another dialog stored meanwhile is not ours to undo.
		if (!confirmed_) {
			unsigned int ours = current_;
			std::atomic_ref<unsigned int>(colour_).compare_exchange_strong(ours, initial_, std::memory_order_relaxed);
			current_ = initial_;
		}
		if (owner_disabled_) {
			EnableWindow(owner_, TRUE);
			owner_disabled_ = false;
		}
		closed_ = true;
		// The close may have come as a sent message, which GetMessageW
		// handles without returning: wake the loop so it sees closed_.
		PostMessageW(nullptr, WM_NULL, 0, 0);
		return 0;
	}
	return DefWindowProcW(window_, message, wparam, lparam);
}

LRESULT PickerDialog::HandleField(UINT message, WPARAM wparam, LPARAM lparam)
{
	switch (message) {
	case WM_GETDLGCODE:
		return DLGC_WANTARROWS;
	case WM_PAINT:
		PaintField();
		return 0;
	case WM_ERASEBKGND:
		return TRUE;
	case WM_SETFOCUS:
	case WM_KILLFOCUS:
		InvalidateRect(field_, nullptr, FALSE);
		return 0;
	case WM_LBUTTONDOWN:
		SetFocus(field_);
		SetCapture(field_);
		field_dragging_ = true;
		FieldAt(static_cast<short>(LOWORD(lparam)), static_cast<short>(HIWORD(lparam)));
		return 0;
	case WM_MOUSEMOVE:
		if (field_dragging_) {
			FieldAt(static_cast<short>(LOWORD(lparam)), static_cast<short>(HIWORD(lparam)));
		}
		return 0;
	case WM_LBUTTONUP:
		if (field_dragging_) {
			field_dragging_ = false;
			ReleaseCapture();
		}
		return 0;
	case WM_CAPTURECHANGED:
		field_dragging_ = false;
		return 0;
	case WM_KEYDOWN: {
		// Arrows move the mark: a degree of hue across, a per cent of
		// saturation up and down; with Ctrl ten times as far.
		const double step = (GetKeyState(VK_CONTROL) < 0) ? 10 : 1;
		Hsv hsv = hsv_;
		switch (wparam) {
		case VK_LEFT:
			hsv.h = std::max(0.0, Round(hsv.h) - step);
			break;
		case VK_RIGHT:
			hsv.h = std::min(359.0, Round(hsv.h) + step);
			break;
		case VK_UP:
			hsv.s = std::min(1.0, (Round(hsv.s * 100) + step) / 100);
			break;
		case VK_DOWN:
			hsv.s = std::max(0.0, (Round(hsv.s * 100) - step) / 100);
			break;
		default:
			return DefWindowProcW(field_, message, wparam, lparam);
		}
		SetHsv(hsv, nullptr);
		return 0;
	}
	}
	return DefWindowProcW(field_, message, wparam, lparam);
}

bool PickerDialog::CreateControls()
{
	const auto create = [this](const wchar_t *window_class, const wchar_t *text, DWORD style, DWORD ex_style, int id) {
		return CreateWindowExW(ex_style, window_class, text, WS_CHILD | WS_VISIBLE | style, 0, 0, 0, 0, window_,
		                       reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)), Module(), nullptr);
	};
	const auto number = [&](int id, int digits) {
		const HWND field =
		    create(WC_EDITW, L"", WS_TABSTOP | WS_GROUP | ES_NUMBER | ES_AUTOHSCROLL, WS_EX_CLIENTEDGE, id);
		SendMessageW(field, EM_LIMITTEXT, digits, 0);
		return field;
	};

	// Creation order is the Tab order, and each label gives its access key to
	// the control after it: the look's name, the field with its brightness
	// slider, the eyedropper, each channel's slider and number (opacity also
	// in per cent), hue, saturation and brightness, the hex text, the swatch
	// rows, OK and Cancel.
	const std::wstring name = NameOf(colour_);
	subject_ = create(WC_STATICW, name.c_str(), SS_LEFT | SS_NOPREFIX | SS_ENDELLIPSIS, 0, kSubjectId);
	field_label_ = create(WC_STATICW, Text(IDS_PICKER_FIELD).c_str(), SS_LEFT | WS_GROUP, 0, -1);
	CreateWindowExW(0, kFieldClassName, L"", WS_CHILD | WS_VISIBLE | WS_TABSTOP | WS_GROUP, 0, 0, 0, 0, window_,
	                reinterpret_cast<HMENU>(static_cast<INT_PTR>(kFieldId)), Module(), this);
	brightness_ = create(TRACKBAR_CLASSW, L"",
	                     WS_TABSTOP | WS_GROUP | TBS_VERT | TBS_NOTICKS | TBS_FIXEDLENGTH | TBS_BOTH, 0, kBrightnessId);
	swatch_ = create(WC_STATICW, L"", SS_OWNERDRAW, 0, kSwatchId);
	eyedropper_ = create(WC_BUTTONW, Text(IDS_PICKER_EYEDROPPER).c_str(), WS_TABSTOP | WS_GROUP | BS_PUSHBUTTON, 0,
	                     kEyedropperId);
	if (!subject_ || !field_label_ || !field_ || !brightness_ || !swatch_ || !eyedropper_) {
		return false;
	}
	SendMessageW(brightness_, TBM_SETRANGE, FALSE, MAKELPARAM(0, 100));
	SendMessageW(brightness_, TBM_SETPAGESIZE, 0, 10);
	SendMessageW(brightness_, TBM_SETLINESIZE, 0, 1);

	for (int channel = 0; channel < kChannelCount; ++channel) {
		label_[channel] = create(WC_STATICW, Text(kChannelLabel[channel]).c_str(), SS_LEFT | SS_CENTERIMAGE, 0, -1);
		slider_[channel] =
		    create(TRACKBAR_CLASSW, L"", WS_TABSTOP | WS_GROUP | TBS_HORZ | TBS_NOTICKS | TBS_FIXEDLENGTH | TBS_BOTH, 0,
		           kSliderId[channel]);
		number_[channel] = number(kNumberId[channel], 3);
		if (!label_[channel] || !slider_[channel] || !number_[channel]) {
			return false;
		}
		SendMessageW(slider_[channel], TBM_SETRANGE, FALSE, MAKELPARAM(0, 255));
		SendMessageW(slider_[channel], TBM_SETPAGESIZE, 0, 16);
		SendMessageW(slider_[channel], TBM_SETLINESIZE, 0, 1);
	}
	percent_ = number(kPercentId, 3);
	percent_sign_ = create(WC_STATICW, L"%", SS_LEFT | SS_CENTERIMAGE | SS_NOPREFIX, 0, -1);
	for (int part = 0; part < kHsvCount; ++part) {
		hsv_label_[part] = create(WC_STATICW, Text(kHsvLabel[part]).c_str(), SS_LEFT | SS_CENTERIMAGE, 0, -1);
		hsv_number_[part] = number(kHsvNumberId[part], 3);
		hsv_unit_[part] = create(WC_STATICW, kHsvUnit[part], SS_LEFT | SS_CENTERIMAGE | SS_NOPREFIX, 0, -1);
		if (!hsv_label_[part] || !hsv_number_[part] || !hsv_unit_[part]) {
			return false;
		}
	}
	label_[kChannelCount] = create(WC_STATICW, Text(IDS_PICKER_HEX).c_str(), SS_LEFT | SS_CENTERIMAGE, 0, -1);
	hex_ = create(WC_EDITW, L"", WS_TABSTOP | WS_GROUP | ES_UPPERCASE | ES_AUTOHSCROLL, WS_EX_CLIENTEDGE, kHexId);
	hex_error_ = create(WC_STATICW, Text(IDS_PICKER_NOT_A_COLOUR).c_str(), SS_LEFT | SS_CENTERIMAGE | SS_NOPREFIX, 0,
	                    kHexErrorId);
	if (!percent_ || !percent_sign_ || !label_[kChannelCount] || !hex_ || !hex_error_) {
		return false;
	}
	ShowWindow(hex_error_, SW_HIDE);
	SendMessageW(hex_, EM_LIMITTEXT, 12, 0);

	// Each row of swatches is one group: Tab reaches its first button, the
	// arrows the others.
	const auto row = [&](int index, HWND *buttons, int count, int first_id) {
		row_label_[index] =
		    create(WC_STATICW, Text(kRowLabel[index]).c_str(), SS_LEFT | SS_CENTERIMAGE | WS_GROUP, 0, -1);
		for (int i = 0; i < count; ++i) {
			const int id = first_id + i;
			buttons[i] = create(WC_BUTTONW, L"", BS_OWNERDRAW | (i == 0 ? WS_TABSTOP | WS_GROUP : 0), 0, id);
			if (!buttons[i]) {
				return false;
			}
			EnableWindow(buttons[i], SwatchColour(id) != 0);
		}
		return row_label_[index] != nullptr;
	};
	if (!row(0, accent_, kAccentCount, kAccentSwatchId) || !row(1, preset_, kPresetCount, kPresetSwatchId) ||
	    !row(2, recent_, kRecentCount, kRecentSwatchId)) {
		return false;
	}

	ok_ =
	    create(WC_BUTTONW, Text(IDS_PICKER_OK).c_str(), WS_TABSTOP | WS_GROUP | BS_DEFPUSHBUTTON | BS_NOTIFY, 0, IDOK);
	cancel_ = create(WC_BUTTONW, Text(IDS_PICKER_CANCEL).c_str(), WS_TABSTOP | BS_PUSHBUTTON | BS_NOTIFY, 0, IDCANCEL);
	return ok_ && cancel_;
}

void PickerDialog::ApplyDpi(UINT dpi)
{
	dpi_ = dpi;
	NONCLIENTMETRICSW metrics = {};
	metrics.cbSize = sizeof(metrics);
	bool have_metrics =
	    Dpi().system_parameters && Dpi().system_parameters(SPI_GETNONCLIENTMETRICS, sizeof(metrics), &metrics, 0, dpi);
	if (!have_metrics && SystemParametersInfoW(SPI_GETNONCLIENTMETRICS, sizeof(metrics), &metrics, 0)) {
		// Those metrics are at the system DPI.
		const ScreenDc screen(GetDC(nullptr));
		const int system_dpi = screen ? GetDeviceCaps(screen.get(), LOGPIXELSY) : 96;
		metrics.lfMessageFont.lfHeight = MulDiv(metrics.lfMessageFont.lfHeight, dpi, system_dpi);
		have_metrics = true;
	}
	if (!have_metrics) {
		return; // the controls keep the system font
	}
	Font font(CreateFontIndirectW(&metrics.lfMessageFont));
	if (!font.get()) {
		return;
	}
	for (HWND child = GetWindow(window_, GW_CHILD); child; child = GetWindow(child, GW_HWNDNEXT)) {
		SendMessageW(child, WM_SETFONT, reinterpret_cast<WPARAM>(font.get()), TRUE);
	}
	font_ = std::move(font);
}

void PickerDialog::Layout()
{
	const auto place = [this](HWND control, int left, int top, int width, int height) {
		SetWindowPos(control, nullptr, Scale(left), Scale(top), Scale(width), Scale(height),
		             SWP_NOZORDER | SWP_NOACTIVATE);
	};
	const auto place_rect = [&](HWND control, const RECT &r) {
		place(control, r.left, r.top, r.right - r.left, r.bottom - r.top);
	};
	const auto centred = [](int top) { return top + (kRowHeight - kFieldHeight) / 2; };
	place_rect(subject_, kSubject);
	place_rect(field_label_, kFieldLabel);
	place_rect(field_, kField);
	place_rect(brightness_, kBrightnessSlider);
	SendMessageW(brightness_, TBM_SETTHUMBLENGTH, Scale(kThumbLength), 0);
	place_rect(swatch_, kSwatch);
	place_rect(eyedropper_, kEyedropper);
	for (int channel = 0; channel < kChannelCount; ++channel) {
		const int top = kRowTop + channel * kRowPitch;
		place(label_[channel], kLabelLeft, top, kLabelWidth, kRowHeight);
		place(slider_[channel], kSliderLeft, top, kSliderWidth, kRowHeight);
		SendMessageW(slider_[channel], TBM_SETTHUMBLENGTH, Scale(kThumbLength), 0);
		place(number_[channel], kNumberLeft, centred(top), kNumberWidth, kFieldHeight);
	}
	const int opacity_top = kRowTop + Opacity * kRowPitch;
	place(percent_, kPercentLeft, centred(opacity_top), kPercentWidth, kFieldHeight);
	place(percent_sign_, kPercentLeft + kPercentWidth + 2, opacity_top, kUnitWidth, kRowHeight);
	for (int part = 0; part < kHsvCount; ++part) {
		const int top = kHsvTop + part * kRowPitch;
		place(hsv_label_[part], kLabelLeft, top, kLabelWidth, kRowHeight);
		place(hsv_number_[part], kSliderLeft, centred(top), kNumberWidth, kFieldHeight);
		place(hsv_unit_[part], kSliderLeft + kNumberWidth + 2, top, kUnitWidth, kRowHeight);
	}
	place(label_[kChannelCount], kLabelLeft, kHexTop, kLabelWidth, kRowHeight);
	place(hex_, kSliderLeft, centred(kHexTop), kHexWidth, kFieldHeight);
	place(hex_error_, kHexErrorLeft, kHexTop, kHexErrorWidth, kRowHeight);
	HWND *rows[3] = {accent_, preset_, recent_};
	const int counts[3] = {kAccentCount, kPresetCount, kRecentCount};
	for (int index = 0; index < 3; ++index) {
		const int top = kSwatchRowTop + index * kSwatchRowPitch;
		place(row_label_[index], 12, top, kRowLabelWidth, kSwatchSize);
		for (int i = 0; i < counts[index]; ++i) {
			place(rows[index][i], kSwatchLeft + i * kSwatchPitch, top, kSwatchSize, kSwatchSize);
		}
	}
	const int cancel_left = kClientWidth - 12 - kButtonWidth;
	place(ok_, cancel_left - kButtonGap - kButtonWidth, kButtonTop, kButtonWidth, kButtonHeight);
	place(cancel_, cancel_left, kButtonTop, kButtonWidth, kButtonHeight);
}

void PickerDialog::SetColour(unsigned int colour, HWND source, const Hsv *hsv)
{
	// One 32-bit store: the program's worker reads this word while we edit.
	// Only a change is stored: a colour that a reload put there meanwhile
	// stays until the user edits again.
	if (colour != current_) {
		std::atomic_ref<unsigned int>(colour_).store(colour, std::memory_order_relaxed);
	}
	current_ = colour;
	if (hsv) {
		hsv_ = *hsv;
	} else {
		Hsv followed = ToHsv(colour);
		if (followed.v == 0) {
			followed.h = hsv_.h;
			followed.s = hsv_.s;
		} else if (followed.s == 0) {
			followed.h = hsv_.h;
		}
		hsv_ = followed;
	}

	updating_ = true;
	for (int channel = 0; channel < kChannelCount; ++channel) {
		const unsigned int value = ChannelOf(colour, channel);
		if (slider_[channel] != source) {
			SendMessageW(slider_[channel], TBM_SETPOS, TRUE, value);
		}
		if (number_[channel] != source) {
			SetNumber(number_[channel], value);
		}
	}
	if (percent_ != source) {
		SetNumber(percent_, OpacityPercent(ChannelOf(colour, Opacity)));
	}
	const unsigned int parts[kHsvCount] = {static_cast<unsigned int>(Round(hsv_.h)) % 360,
	                                       static_cast<unsigned int>(Round(hsv_.s * 100)),
	                                       static_cast<unsigned int>(Round(hsv_.v * 100))};
	for (int part = 0; part < kHsvCount; ++part) {
		if (hsv_number_[part] != source) {
			SetNumber(hsv_number_[part], parts[part]);
		}
	}
	if (brightness_ != source) {
		SendMessageW(brightness_, TBM_SETPOS, TRUE, 100 - parts[Brightness]);
	}
	if (hex_ != source) {
		SetHex(hex_, colour);
		ShowHexError(false);
	}
	updating_ = false;
	InvalidateRect(swatch_, nullptr, FALSE);
	InvalidateRect(field_, nullptr, FALSE);
}

void PickerDialog::SetHsv(const Hsv &hsv, HWND source)
{
	SetColour(FromHsv(hsv, ChannelOf(current_, Opacity)), source, &hsv);
}

void PickerDialog::OnCommand(int id, int code, HWND control)
{
	if (id == IDOK && code == BN_CLICKED) {
		Close(true);
	} else if (id == IDCANCEL && code == BN_CLICKED) {
		Close(false);
	} else if (id == static_cast<int>(kCloseCommand) && !control) {
		Close(false);
	} else if (id == kEyedropperId && code == BN_CLICKED) {
		StartEyedropper();
	} else if (IsColourButton(id) && code == BN_CLICKED) {
		if (const unsigned int colour = SwatchColour(id)) {
			// A recent colour comes back whole; the others keep the opacity.
			SetColour(InRange(id, kRecentSwatchId, kRecentCount) ? colour
			                                                     : (current_ & 0xFF000000u) | (colour & 0xFFFFFFu),
			          nullptr);
		}
	} else if (id == kHexId && code == EN_CHANGE) {
		OnHexChanged();
	} else if (id == kHexId && code == EN_KILLFOCUS) {
		ShowCurrent(hex_);
	} else if (control == cancel_ && (code == BN_SETFOCUS || code == BN_KILLFOCUS)) {
		// Enter presses the focused button, so that one wears the default frame.
		const bool on_cancel = code == BN_SETFOCUS;
		SendMessageW(ok_, BM_SETSTYLE, on_cancel ? BS_PUSHBUTTON : BS_DEFPUSHBUTTON, TRUE);
		SendMessageW(cancel_, BM_SETSTYLE, on_cancel ? BS_DEFPUSHBUTTON : BS_PUSHBUTTON, TRUE);
	} else if (control && (code == EN_CHANGE || code == EN_KILLFOCUS)) {
		if (code == EN_CHANGE) {
			OnNumberChanged(control);
		} else {
			ShowCurrent(control);
		}
	}
}

void PickerDialog::OnScroll(HWND slider)
{
	if (slider == brightness_) {
		const auto position = static_cast<int>(SendMessageW(slider, TBM_GETPOS, 0, 0));
		Hsv hsv = hsv_;
		hsv.v = (100 - std::clamp(position, 0, 100)) / 100.0;
		SetHsv(hsv, slider);
		return;
	}
	for (int channel = 0; channel < kChannelCount; ++channel) {
		if (slider_[channel] == slider) {
			const auto position = static_cast<unsigned int>(SendMessageW(slider, TBM_GETPOS, 0, 0));
			SetColour(WithChannel(current_, channel, position), slider);
		}
	}
}

void PickerDialog::OnNumberChanged(HWND field)
{
	if (updating_) {
		return;
	}
	int channel = -1, part = -1;
	unsigned int maximum = 255;
	for (int i = 0; i < kChannelCount; ++i) {
		if (number_[i] == field) {
			channel = i;
		}
	}
	for (int i = 0; i < kHsvCount; ++i) {
		if (hsv_number_[i] == field) {
			part = i;
			maximum = kHsvMaximum[i];
		}
	}
	if (field == percent_) {
		maximum = 100;
	} else if (channel < 0 && part < 0) {
		return;
	}
	wchar_t text[16] = {};
	GetWindowTextW(field, text, 16);
	unsigned int value;
	bool clamped = false;
	// Empty or half-typed text changes nothing yet; leaving the field shows
	// the value in force again.
	if (!ParseNumber(text, maximum, value, clamped)) {
		return;
	}
	if (clamped) {
		updating_ = true;
		SetNumber(field, value);
		SendMessageW(field, EM_SETSEL, 3, 3);
		updating_ = false;
	}
	if (channel >= 0) {
		SetColour(WithChannel(current_, channel, value), field);
	} else if (part >= 0) {
		Hsv hsv = hsv_;
		(part == Hue ? hsv.h : part == Saturation ? hsv.s : hsv.v) = part == Hue ? value : value / 100.0;
		SetHsv(hsv, field);
	} else {
		SetColour(WithChannel(current_, Opacity, OpacityFromPercent(value)), field);
	}
}

void PickerDialog::OnHexChanged()
{
	if (updating_) {
		return;
	}
	wchar_t text[16] = {};
	GetWindowTextW(hex_, text, 16);
	unsigned int colour;
	if (ParseHex(text, current_, colour)) {
		ShowHexError(false);
		SetColour(colour, hex_);
	} else {
		// At once, while the text is typed: an empty field is not yet wrong.
		ShowHexError(text[0] != 0);
	}
}

void PickerDialog::ShowHexError(bool shown)
{
	ShowWindow(hex_error_, shown ? SW_SHOWNA : SW_HIDE);
}

void PickerDialog::ShowCurrent(HWND field)
{
	// Any field of ours the user leaves shows the colour in force.
	if (field == hex_ || IsChild(window_, field)) {
		SetColour(current_, nullptr, &hsv_);
	}
}

void PickerDialog::DrawSwatch(const DRAWITEMSTRUCT &item) const
{
	const int width = item.rcItem.right - item.rcItem.left, height = item.rcItem.bottom - item.rcItem.top;
	if (width <= 0 || height <= 0) {
		return;
	}

	// Drawn off screen and copied in one go, so dragging a slider does not flicker.
	HDC target = item.hDC;
	int left = item.rcItem.left, top = item.rcItem.top;
	const MemoryDc memory(CreateCompatibleDC(item.hDC));
	// Released before the memory DC, once it is no longer selected into it.
	const Bitmap bitmap(memory ? CreateCompatibleBitmap(item.hDC, width, height) : nullptr);
	HGDIOBJ previous = nullptr;
	if (bitmap) {
		previous = SelectObject(memory.get(), bitmap.get());
		target = memory.get();
		left = top = 0;
	}

	// The colour over a light and dark checkerboard shows its opacity; the
	// strip underneath shows it fully opaque.
	const int cell = std::max(1, Scale(kCheckerCell));
	const int strip = std::min(Scale(kOpaqueStrip), height / 3);
	FillChecked(target, {left, top, left + width, top + height - strip}, current_, cell);
	SetDCBrushColor(target, Opaque(current_));
	const RECT opaque = {left, top + height - strip, left + width, top + height};
	FillRect(target, &opaque, static_cast<HBRUSH>(GetStockObject(DC_BRUSH)));
	const RECT whole = {left, top, left + width, top + height};
	FrameRect(target, &whole, GetSysColorBrush(COLOR_BTNSHADOW));

	if (bitmap) {
		BitBlt(item.hDC, item.rcItem.left, item.rcItem.top, width, height, memory.get(), 0, 0, SRCCOPY);
		SelectObject(memory.get(), previous);
	}
}

void PickerDialog::DrawColourButton(const DRAWITEMSTRUCT &item) const
{
	const RECT &r = item.rcItem;
	FillRect(item.hDC, &r, GetSysColorBrush(COLOR_BTNFACE));
	const unsigned int colour = SwatchColour(static_cast<int>(item.CtlID));
	RECT inner = r;
	InflateRect(&inner, -Scale(2), -Scale(2));
	if (colour) {
		FillChecked(item.hDC, inner, colour, std::max(1, Scale(6)));
		FrameRect(item.hDC, &inner, GetSysColorBrush(COLOR_BTNSHADOW));
	} else {
		// An empty place: only its outline.
		FrameRect(item.hDC, &inner, GetSysColorBrush(COLOR_BTNSHADOW));
	}
	if (item.itemState & ODS_SELECTED) {
		FrameRect(item.hDC, &inner, GetSysColorBrush(COLOR_HIGHLIGHT));
	}
	if (item.itemState & ODS_FOCUS) {
		// A ring in the text colour, two pixels wide at any DPI step.
		RECT ring = r;
		for (int i = 0; i < std::max(1, Scale(2)); ++i) {
			FrameRect(item.hDC, &ring, GetSysColorBrush(COLOR_WINDOWTEXT));
			InflateRect(&ring, -1, -1);
		}
	}
}

void PickerDialog::PaintField()
{
	PAINTSTRUCT paint;
	const HDC dc = BeginPaint(field_, &paint);
	RECT client;
	GetClientRect(field_, &client);
	const int width = client.right, height = client.bottom;
	if (width > 1 && height > 1) {
		// Hue across, saturation up, at full brightness: the brightness
		// slider beside it holds the third coordinate.
		BITMAPINFO info = {};
		info.bmiHeader.biSize = sizeof(info.bmiHeader);
		info.bmiHeader.biWidth = width;
		info.bmiHeader.biHeight = -height;
		info.bmiHeader.biPlanes = 1;
		info.bmiHeader.biBitCount = 32;
		info.bmiHeader.biCompression = BI_RGB;
		void *bits = nullptr;
		const Bitmap bitmap(CreateDIBSection(dc, &info, DIB_RGB_COLORS, &bits, nullptr, 0));
		const MemoryDc memory(bitmap ? CreateCompatibleDC(dc) : nullptr);
		if (bitmap && memory && bits) {
			auto *pixels = static_cast<unsigned int *>(bits);
			for (int y = 0; y < height; ++y) {
				const double s = 1.0 - static_cast<double>(y) / (height - 1);
				for (int x = 0; x < width; ++x) {
					pixels[y * width + x] = FromHsv({360.0 * x / width, s, 1.0}, 0) & 0xFFFFFFu;
				}
			}
			const HGDIOBJ previous = SelectObject(memory.get(), bitmap.get());
			// The mark: a ring of black and white, seen on any colour.
			const int mx = Round(hsv_.h / 360.0 * width), my = Round((1.0 - hsv_.s) * (height - 1));
			const int radius = Scale(5);
			SelectObject(memory.get(), GetStockObject(NULL_BRUSH));
			SelectObject(memory.get(), GetStockObject(BLACK_PEN));
			Ellipse(memory.get(), mx - radius - 1, my - radius - 1, mx + radius + 2, my + radius + 2);
			SelectObject(memory.get(), GetStockObject(WHITE_PEN));
			Ellipse(memory.get(), mx - radius, my - radius, mx + radius + 1, my + radius + 1);
			if (GetFocus() == field_) {
				DrawFocusRect(memory.get(), &client);
			}
			BitBlt(dc, 0, 0, width, height, memory.get(), 0, 0, SRCCOPY);
			SelectObject(memory.get(), previous);
		}
	}
	EndPaint(field_, &paint);
}

void PickerDialog::FieldAt(int x, int y)
{
	RECT client;
	GetClientRect(field_, &client);
	if (client.right < 2 || client.bottom < 2) {
		return;
	}
	Hsv hsv = hsv_;
	hsv.h = std::min(359.0, 360.0 * std::clamp(x, 0, static_cast<int>(client.right) - 1) / client.right);
	hsv.s = 1.0 - static_cast<double>(std::clamp(y, 0, static_cast<int>(client.bottom) - 1)) / (client.bottom - 1);
	SetHsv(hsv, nullptr);
}

void PickerDialog::LoadSwatches()
{
	SystemAccent(accent_colours_);
	ReadRecent(recent_colours_);
}

unsigned int PickerDialog::SwatchColour(int id) const
{
	if (InRange(id, kAccentSwatchId, kAccentCount)) {
		return accent_colours_[id - kAccentSwatchId];
	}
	if (InRange(id, kPresetSwatchId, kPresetCount)) {
		return kPresets[id - kPresetSwatchId];
	}
	if (InRange(id, kRecentSwatchId, kRecentCount)) {
		return recent_colours_[id - kRecentSwatchId];
	}
	return 0;
}

void PickerDialog::StartEyedropper()
{
	if (picking_) {
		return;
	}
	picking_ = true;
	before_picking_ = current_;
	SetCapture(window_);
	SetCursor(LoadCursorW(nullptr, IDC_CROSS));
	SetTimer(window_, kPickTimer, kPickInterval, nullptr);
	SampleScreen();
}

void PickerDialog::SampleScreen()
{
	POINT point;
	if (!GetCursorPos(&point)) {
		return;
	}
	const ScreenDc screen(GetDC(nullptr));
	if (!screen) {
		return;
	}
	const COLORREF pixel = GetPixel(screen.get(), point.x, point.y);
	if (pixel == CLR_INVALID) {
		return;
	}
	const unsigned int colour = (current_ & 0xFF000000u) | (static_cast<unsigned int>(GetRValue(pixel)) << 16) |
	                            (static_cast<unsigned int>(GetGValue(pixel)) << 8) | GetBValue(pixel);
	if (colour != current_) {
		SetColour(colour, nullptr);
	}
}

void PickerDialog::StopEyedropper(bool take)
{
	if (!picking_) {
		return;
	}
	// Cleared first: releasing the capture sends WM_CAPTURECHANGED.
	picking_ = false;
	KillTimer(window_, kPickTimer);
	if (take) {
		SampleScreen();
	}
	ReleaseCapture();
	if (!take) {
		SetColour(before_picking_, nullptr);
	}
	SetFocus(eyedropper_);
}

bool PickerDialog::EyedropperKey(const MSG &message)
{
	if (!picking_ || (message.message != WM_KEYDOWN && message.message != WM_CHAR && message.message != WM_KEYUP)) {
		return false;
	}
	if (message.message != WM_KEYDOWN) {
		return true; // nothing else reads keys while the pointer picks
	}
	POINT point = {};
	GetCursorPos(&point);
	switch (message.wParam) {
	case VK_ESCAPE:
		StopEyedropper(false);
		break;
	case VK_RETURN:
	case VK_SPACE:
		StopEyedropper(true);
		break;
	case VK_LEFT:
		SetCursorPos(point.x - 1, point.y);
		break;
	case VK_RIGHT:
		SetCursorPos(point.x + 1, point.y);
		break;
	case VK_UP:
		SetCursorPos(point.x, point.y - 1);
		break;
	case VK_DOWN:
		SetCursorPos(point.x, point.y + 1);
		break;
	default:
		break;
	}
	if (picking_) {
		SampleScreen();
	}
	return true;
}

void PickerDialog::Close(bool confirmed)
{
	if (closed_ || !window_) {
		return;
	}
	confirmed_ = confirmed;
	if (confirmed) {
		AddRecent(current_);
	}
	// Give the owner back its input before we go, so it is activated next.
	if (owner_disabled_) {
		EnableWindow(owner_, TRUE);
		owner_disabled_ = false;
	}
	DestroyWindow(window_);
}

LRESULT PickerDialog::DefaultId() const
{
	return MAKELRESULT(GetFocus() == cancel_ ? IDCANCEL : IDOK, DC_HASDEFID);
}

} // namespace cpicker
