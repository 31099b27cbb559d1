#pragma once
#include <windows.h>

#include <string>

#include "colourmodel.hpp"
#include "pickercontrols.hpp"
#include "uniqueowner.hpp"

namespace cpicker
{

// The dialog's GDI objects and device contexts. The library has no log, so a
// failed release is not reported; there is nothing the dialog could do.
inline int ReleaseScreenDc(HDC dc) noexcept
{
	return ReleaseDC(nullptr, dc);
}
using Font = UniqueOwner<HFONT, DeleteObject, owner::IgnoreFailure>;
using Bitmap = UniqueOwner<HBITMAP, DeleteObject, owner::IgnoreFailure>;
using MemoryDc = UniqueOwner<HDC, DeleteDC, owner::IgnoreFailure>;
using ScreenDc = UniqueOwner<HDC, ReleaseScreenDc, owner::IgnoreFailure>;

// One open colour dialog. Everything here runs on the thread that called
// Run: the window, its controls and the message loop belong to it.
//
// The edited colour is shared with other threads; it is only ever read and
// written whole, through std::atomic_ref.
class PickerDialog
{
public:
	PickerDialog(unsigned int &colour, HWND owner) noexcept;
	PickerDialog(const PickerDialog &) = delete;
	PickerDialog &operator=(const PickerDialog &) = delete;

	// Shows the dialog and pumps this thread's messages until it has closed.
	HRESULT Run();

private:
	static LRESULT CALLBACK WindowProc(HWND window, UINT message, WPARAM wparam, LPARAM lparam);
	static LRESULT CALLBACK FieldProc(HWND window, UINT message, WPARAM wparam, LPARAM lparam);
	LRESULT Handle(UINT message, WPARAM wparam, LPARAM lparam);
	LRESULT HandleField(UINT message, WPARAM wparam, LPARAM lparam);

	bool CreateControls();
	void ApplyDpi(UINT dpi);
	void Layout();
	int Scale(int value) const noexcept { return MulDiv(value, dpi_, 96); }

	// Makes `colour` the current one: writes it out, then brings every control
	// except `source` (the one the user is typing in or dragging) up to date.
	// The hue, saturation and brightness follow the colour unless `hsv` gives
	// them (an edit of those), so a grey keeps the hue the user had.
	void SetColour(unsigned int colour, HWND source, const Hsv *hsv = nullptr);
	void SetHsv(const Hsv &hsv, HWND source);
	void OnCommand(int id, int code, HWND control);
	void OnScroll(HWND slider);
	void OnNumberChanged(HWND field);
	void OnHexChanged();
	void ShowCurrent(HWND field);
	void ShowHexError(bool shown);
	void DrawSwatch(const DRAWITEMSTRUCT &item) const;
	void DrawColourButton(const DRAWITEMSTRUCT &item) const;
	void PaintField();
	void FieldAt(int x, int y);
	void Close(bool confirmed);
	LRESULT DefaultId() const;

	// The swatches: the accent colours as the system reports them, the presets
	// and the recent colours (read when the dialog opens).
	void LoadSwatches();
	// 0 when the button has no colour (an empty recent slot, an accent shade
	// the system does not report); otherwise 0xFF000000 | the colour, or the
	// whole recent colour.
	unsigned int SwatchColour(int id) const;

	// The eyedropper: while it is on, the colour under the pointer is shown
	// live; a click or Enter takes it, Escape or a lost capture puts back the
	// colour from before. Arrow keys move the pointer by a pixel.
	void StartEyedropper();
	void SampleScreen();
	void StopEyedropper(bool take);
	// True when the message was the eyedropper's (keys while it is on).
	bool EyedropperKey(const MSG &message);

	unsigned int &colour_;
	const unsigned int initial_;
	unsigned int current_;
	Hsv hsv_;
	HWND owner_;
	bool owner_disabled_ = false;

	HWND window_ = nullptr;
	HWND subject_ = nullptr;
	HWND field_label_ = nullptr;
	HWND field_ = nullptr;
	HWND brightness_ = nullptr;
	HWND eyedropper_ = nullptr;
	HWND slider_[kChannelCount] = {};
	HWND number_[kChannelCount] = {};
	HWND label_[kChannelCount + 1] = {};
	HWND percent_ = nullptr;
	HWND percent_sign_ = nullptr;
	HWND hsv_label_[kHsvCount] = {};
	HWND hsv_number_[kHsvCount] = {};
	HWND hsv_unit_[kHsvCount] = {};
	HWND hex_ = nullptr;
	HWND hex_error_ = nullptr;
	HWND swatch_ = nullptr;
	HWND row_label_[3] = {};
	HWND accent_[kAccentCount] = {};
	HWND preset_[kPresetCount] = {};
	HWND recent_[kRecentCount] = {};
	HWND ok_ = nullptr;
	HWND cancel_ = nullptr;
	HWND last_focus_ = nullptr;

	unsigned int accent_colours_[kAccentCount] = {};
	unsigned int recent_colours_[kRecentCount] = {};

	bool picking_ = false;
	unsigned int before_picking_ = 0;
	bool field_dragging_ = false;

	UINT dpi_ = 96;
	Font font_;
	// Set while the dialog itself rewrites its fields, so their change
	// notifications are not taken for user input.
	bool updating_ = false;
	bool confirmed_ = false;
	bool closed_ = false;
};

// The recent colours kept for the program (see CPickerKeepRecentIn): read and
// written whole under a lock of their own, so several open dialogs never mix
// their lists. Any thread.
void ReadRecent(unsigned int (&colours)[kRecentCount]);
void AddRecent(unsigned int colour);
// The name given for that colour, empty when none was.
std::wstring NameOf(const unsigned int &colour);

} // namespace cpicker

namespace cpicker
{
// Windows' accent colour and its shades, darkest first, as 0xFFRRGGBB: as
// UISettings reports them, or else the colorization colour alone in the
// middle; 0 for each one the system does not give. Any thread.
void SystemAccent(unsigned int (&colours)[kAccentCount]);
} // namespace cpicker
