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

// Layout at 96 DPI, in client coordinates; scaled by the window's DPI.
constexpr int kClientWidth = 414, kClientHeight = 216;
constexpr RECT kSwatch = {12, 12, 100, 162};
constexpr int kRowTop = 12, kRowPitch = 30, kRowHeight = 26;
constexpr int kLabelLeft = 112, kLabelWidth = 84;
constexpr int kSliderLeft = 196, kSliderWidth = 160, kThumbLength = 18;
constexpr int kNumberLeft = 362, kNumberWidth = 40, kFieldHeight = 22;
constexpr int kHexTop = 136, kHexWidth = 96;
constexpr int kButtonTop = 178, kButtonWidth = 80, kButtonHeight = 26, kButtonGap = 8;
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

// "AARRGGBB", optionally after "#" or "0x", blanks around it allowed.
bool ParseHex(const wchar_t *text, unsigned int &colour)
{
	while (*text == L' ') {
		++text;
	}
	if (*text == L'#') {
		++text;
	} else if (text[0] == L'0' && (text[1] == L'x' || text[1] == L'X')) {
		text += 2;
	}
	unsigned int value = 0;
	int digits = 0;
	for (; *text && *text != L' '; ++text, ++digits) {
		const wchar_t c = *text;
		unsigned int digit;
		if (c >= L'0' && c <= L'9') {
			digit = c - L'0';
		} else if (c >= L'A' && c <= L'F') {
			digit = c - L'A' + 10;
		} else if (c >= L'a' && c <= L'f') {
			digit = c - L'a' + 10;
		} else {
			return false;
		}
		value = (value << 4) | digit;
	}
	while (*text == L' ') {
		++text;
	}
	if (digits != 8 || *text) {
		return false;
	}
	colour = value;
	return true;
}

// A decimal 0..255; larger numbers are clamped. False for anything else.
bool ParseChannel(const wchar_t *text, unsigned int &value, bool &clamped)
{
	if (!*text) {
		return false;
	}
	unsigned long number = 0;
	for (; *text; ++text) {
		if (*text < L'0' || *text > L'9') {
			return false;
		}
		number = std::min(number * 10 + static_cast<unsigned long>(*text - L'0'), 1000ul);
	}
	clamped = number > 255;
	value = static_cast<unsigned int>(std::min(number, 255ul));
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
	wchar_t text[16];
	swprintf(text, 16, L"%08X", colour);
	SetWindowTextW(field, text);
}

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

} // namespace

PickerDialog::PickerDialog(unsigned int &colour, HWND owner) noexcept
    : colour_(colour), initial_(std::atomic_ref<unsigned int>(colour).load(std::memory_order_relaxed)),
      current_(initial_), owner_(owner)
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

LRESULT PickerDialog::Handle(UINT message, WPARAM wparam, LPARAM lparam)
{
	switch (message) {
	case WM_CREATE: {
		const UINT dpi = Dpi().dpi_for_window ? Dpi().dpi_for_window(window_) : 0;
		ApplyDpi(dpi ? dpi : 96);
		if (!CreateControls()) {
			return -1;
		}
		Layout();
		SetColour(current_, nullptr);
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
		if (lparam) {
			OnScroll(reinterpret_cast<HWND>(lparam));
		}
		return 0;
	case WM_COMMAND:
		OnCommand(LOWORD(wparam), HIWORD(wparam), reinterpret_cast<HWND>(lparam));
		return 0;
	case WM_DRAWITEM:
		if (wparam == static_cast<WPARAM>(kSwatchId)) {
			DrawSwatch(*reinterpret_cast<const DRAWITEMSTRUCT *>(lparam));
			return TRUE;
		}
		break;
	case DM_GETDEFID:
		return DefaultId();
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

bool PickerDialog::CreateControls()
{
	const auto create = [this](const wchar_t *window_class, const wchar_t *text, DWORD style, DWORD ex_style, int id) {
		return CreateWindowExW(ex_style, window_class, text, WS_CHILD | WS_VISIBLE | style, 0, 0, 0, 0, window_,
		                       reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)), Module(), nullptr);
	};

	// Creation order is the Tab order: each channel's slider, then its number.
	for (int channel = 0; channel < kChannelCount; ++channel) {
		label_[channel] = create(WC_STATICW, Text(kChannelLabel[channel]).c_str(), SS_LEFT | SS_CENTERIMAGE, 0, -1);
		slider_[channel] =
		    create(TRACKBAR_CLASSW, L"", WS_TABSTOP | WS_GROUP | TBS_HORZ | TBS_NOTICKS | TBS_FIXEDLENGTH | TBS_BOTH, 0,
		           kSliderId[channel]);
		number_[channel] = create(WC_EDITW, L"", WS_TABSTOP | WS_GROUP | ES_NUMBER | ES_AUTOHSCROLL, WS_EX_CLIENTEDGE,
		                          kNumberId[channel]);
		if (!label_[channel] || !slider_[channel] || !number_[channel]) {
			return false;
		}
		SendMessageW(slider_[channel], TBM_SETRANGE, FALSE, MAKELPARAM(0, 255));
		SendMessageW(slider_[channel], TBM_SETPAGESIZE, 0, 16);
		SendMessageW(slider_[channel], TBM_SETLINESIZE, 0, 1);
		SendMessageW(number_[channel], EM_LIMITTEXT, 3, 0);
	}
	label_[kChannelCount] = create(WC_STATICW, Text(IDS_PICKER_HEX).c_str(), SS_LEFT | SS_CENTERIMAGE, 0, -1);
	hex_ = create(WC_EDITW, L"", WS_TABSTOP | WS_GROUP | ES_UPPERCASE | ES_AUTOHSCROLL, WS_EX_CLIENTEDGE, kHexId);
	swatch_ = create(WC_STATICW, L"", SS_OWNERDRAW, 0, kSwatchId);
	ok_ =
	    create(WC_BUTTONW, Text(IDS_PICKER_OK).c_str(), WS_TABSTOP | WS_GROUP | BS_DEFPUSHBUTTON | BS_NOTIFY, 0, IDOK);
	cancel_ = create(WC_BUTTONW, Text(IDS_PICKER_CANCEL).c_str(), WS_TABSTOP | BS_PUSHBUTTON | BS_NOTIFY, 0, IDCANCEL);
	if (!label_[kChannelCount] || !hex_ || !swatch_ || !ok_ || !cancel_) {
		return false;
	}
	SendMessageW(hex_, EM_LIMITTEXT, 12, 0);
	for (HWND child = GetWindow(window_, GW_CHILD); child; child = GetWindow(child, GW_HWNDNEXT)) {
		SendMessageW(child, WM_SETFONT, reinterpret_cast<WPARAM>(font_.get()), FALSE);
	}
	return true;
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
	for (int channel = 0; channel < kChannelCount; ++channel) {
		const int top = kRowTop + channel * kRowPitch;
		place(label_[channel], kLabelLeft, top, kLabelWidth, kRowHeight);
		place(slider_[channel], kSliderLeft, top, kSliderWidth, kRowHeight);
		SendMessageW(slider_[channel], TBM_SETTHUMBLENGTH, Scale(kThumbLength), 0);
		place(number_[channel], kNumberLeft, top + (kRowHeight - kFieldHeight) / 2, kNumberWidth, kFieldHeight);
	}
	place(label_[kChannelCount], kLabelLeft, kHexTop, kLabelWidth, kRowHeight);
	place(hex_, kSliderLeft, kHexTop + (kRowHeight - kFieldHeight) / 2, kHexWidth, kFieldHeight);
	place(swatch_, kSwatch.left, kSwatch.top, kSwatch.right - kSwatch.left, kSwatch.bottom - kSwatch.top);
	const int cancel_left = kClientWidth - 12 - kButtonWidth;
	place(ok_, cancel_left - kButtonGap - kButtonWidth, kButtonTop, kButtonWidth, kButtonHeight);
	place(cancel_, cancel_left, kButtonTop, kButtonWidth, kButtonHeight);
}

void PickerDialog::SetColour(unsigned int colour, HWND source)
{
	current_ = colour;
	// One 32-bit store: the program's worker reads this word while we edit.
	std::atomic_ref<unsigned int>(colour_).store(colour, std::memory_order_relaxed);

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
	if (hex_ != source) {
		SetHex(hex_, colour);
	}
	updating_ = false;
	InvalidateRect(swatch_, nullptr, FALSE);
}

void PickerDialog::OnCommand(int id, int code, HWND control)
{
	if (id == IDOK && code == BN_CLICKED) {
		Close(true);
	} else if (id == IDCANCEL && code == BN_CLICKED) {
		Close(false);
	} else if (id == static_cast<int>(kCloseCommand) && !control) {
		Close(false);
	} else if (id == kHexId && code == EN_CHANGE) {
		OnHexChanged();
	} else if (id == kHexId && code == EN_KILLFOCUS) {
		ShowCurrent(hex_);
	} else if (control == cancel_ && (code == BN_SETFOCUS || code == BN_KILLFOCUS)) {
		// Enter presses the focused button, so that one wears the default frame.
		const bool on_cancel = code == BN_SETFOCUS;
		SendMessageW(ok_, BM_SETSTYLE, on_cancel ? BS_PUSHBUTTON : BS_DEFPUSHBUTTON, TRUE);
		SendMessageW(cancel_, BM_SETSTYLE, on_cancel ? BS_DEFPUSHBUTTON : BS_PUSHBUTTON, TRUE);
	} else {
		for (int channel = 0; channel < kChannelCount; ++channel) {
			if (id != kNumberId[channel]) {
				continue;
			}
			if (code == EN_CHANGE) {
				OnNumberChanged(channel);
			} else if (code == EN_KILLFOCUS) {
				ShowCurrent(number_[channel]);
			}
		}
	}
}

void PickerDialog::OnScroll(HWND slider)
{
	for (int channel = 0; channel < kChannelCount; ++channel) {
		if (slider_[channel] == slider) {
			const auto position = static_cast<unsigned int>(SendMessageW(slider, TBM_GETPOS, 0, 0));
			SetColour(WithChannel(current_, channel, position), slider);
		}
	}
}

void PickerDialog::OnNumberChanged(int channel)
{
	if (updating_) {
		return;
	}
	wchar_t text[16] = {};
	GetWindowTextW(number_[channel], text, 16);
	unsigned int value;
	bool clamped = false;
	// Empty or half-typed text changes nothing yet; leaving the field shows
	// the value in force again.
	if (!ParseChannel(text, value, clamped)) {
		return;
	}
	if (clamped) {
		updating_ = true;
		SetNumber(number_[channel], value);
		SendMessageW(number_[channel], EM_SETSEL, 3, 3);
		updating_ = false;
	}
	SetColour(WithChannel(current_, channel, value), number_[channel]);
}

void PickerDialog::OnHexChanged()
{
	if (updating_) {
		return;
	}
	wchar_t text[16] = {};
	GetWindowTextW(hex_, text, 16);
	unsigned int colour;
	if (ParseHex(text, colour)) {
		SetColour(colour, hex_);
	}
}

void PickerDialog::ShowCurrent(HWND field)
{
	updating_ = true;
	if (field == hex_) {
		SetHex(hex_, current_);
	} else {
		for (int channel = 0; channel < kChannelCount; ++channel) {
			if (number_[channel] == field) {
				SetNumber(field, ChannelOf(current_, channel));
			}
		}
	}
	updating_ = false;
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
	const COLORREF light = Blend(current_, 0xFF), dark = Blend(current_, 0xC0);
	const auto brush = static_cast<HBRUSH>(GetStockObject(DC_BRUSH));
	for (int y = 0; y < height - strip; y += cell) {
		for (int x = 0; x < width; x += cell) {
			SetDCBrushColor(target, ((x / cell + y / cell) % 2) ? dark : light);
			const RECT square = {left + x, top + y, left + std::min(x + cell, width),
			                     top + std::min(y + cell, height - strip)};
			FillRect(target, &square, brush);
		}
	}
	SetDCBrushColor(target, RGB(ChannelOf(current_, Red), ChannelOf(current_, Green), ChannelOf(current_, Blue)));
	const RECT opaque = {left, top + height - strip, left + width, top + height};
	FillRect(target, &opaque, brush);
	const RECT whole = {left, top, left + width, top + height};
	FrameRect(target, &whole, GetSysColorBrush(COLOR_BTNSHADOW));

	if (bitmap) {
		BitBlt(item.hDC, item.rcItem.left, item.rcItem.top, width, height, memory.get(), 0, 0, SRCCOPY);
		SelectObject(memory.get(), previous);
	}
}

void PickerDialog::Close(bool confirmed)
{
	if (closed_ || !window_) {
		return;
	}
	confirmed_ = confirmed;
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
