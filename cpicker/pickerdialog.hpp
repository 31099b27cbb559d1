#pragma once
#include <windows.h>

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
	LRESULT Handle(UINT message, WPARAM wparam, LPARAM lparam);

	bool CreateControls();
	void ApplyDpi(UINT dpi);
	void Layout();
	int Scale(int value) const noexcept { return MulDiv(value, dpi_, 96); }

	// Makes `colour` the current one: writes it out, then brings every control
	// except `source` (the one the user is typing in or dragging) up to date.
	void SetColour(unsigned int colour, HWND source);
	void OnCommand(int id, int code, HWND control);
	void OnScroll(HWND slider);
	void OnNumberChanged(int channel);
	void OnHexChanged();
	void ShowCurrent(HWND field);
	void DrawSwatch(const DRAWITEMSTRUCT &item) const;
	void Close(bool confirmed);
	LRESULT DefaultId() const;

	unsigned int &colour_;
	const unsigned int initial_;
	unsigned int current_;
	HWND owner_;
	bool owner_disabled_ = false;

	HWND window_ = nullptr;
	HWND slider_[kChannelCount] = {};
	HWND number_[kChannelCount] = {};
	HWND label_[kChannelCount + 1] = {};
	HWND hex_ = nullptr;
	HWND swatch_ = nullptr;
	HWND ok_ = nullptr;
	HWND cancel_ = nullptr;
	HWND last_focus_ = nullptr;

	UINT dpi_ = 96;
	Font font_;
	// Set while the dialog itself rewrites its fields, so their change
	// notifications are not taken for user input.
	bool updating_ = false;
	bool confirmed_ = false;
	bool closed_ = false;
};

} // namespace cpicker
