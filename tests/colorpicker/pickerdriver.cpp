/*
 * Finds, types into and steers a colour dialog that runs on a thread of its own, while the test
 * thread keeps pumping messages. DialogThread publishes its thread's id, WaitForPicker finds the
 * window by it, and the key helpers then act on the controls. PumpUntil waits end after kPatience,
 * so a dialog that never comes gives null.
 */
#include "pickerdriver.hpp"

#include <commctrl.h>

#include "cpicker.hpp"
#include "pickercontrols.hpp"

namespace
{
BOOL CALLBACK FindPicker(HWND window, LPARAM found)
{
	if (IsWindowVisible(window) && TextOf(window) == cpicker::kTitle) {
		*reinterpret_cast<HWND *>(found) = window;
		return FALSE;
	}
	return TRUE;
}
} // namespace

HWND WaitForPicker(DWORD thread)
{
	HWND found = nullptr;
	PumpUntil(
	    [&] {
		    EnumThreadWindows(thread, FindPicker, reinterpret_cast<LPARAM>(&found));
		    return found != nullptr;
	    },
	    kPatience);
	return found;
}

std::wstring TextOf(HWND window)
{
	wchar_t text[256] = {};
	GetWindowTextW(window, text, 256);
	return text;
}

void Type(HWND field, const std::wstring &text)
{
	SendMessageW(field, EM_SETSEL, 0, -1);
	// An empty text brings no character to overwrite the selection, so a backspace deletes it.
	if (text.empty()) {
		SendMessageW(field, WM_CHAR, VK_BACK, 1);
	}
	for (const wchar_t c : text) {
		SendMessageW(field, WM_CHAR, c, 1);
	}
}

void PostKey(HWND control, WPARAM key)
{
	// Bits 16 to 23 carry the scan code: for Tab, 0x0F, the key goes down with 0x000F0001 and up
	// with 0xC00F0001.
	const UINT scan = MapVirtualKeyW(static_cast<UINT>(key), MAPVK_VK_TO_VSC);
	PostMessageW(control, WM_KEYDOWN, key, 1 | (scan << 16));
	PostMessageW(control, WM_KEYUP, key, 1 | (scan << 16) | 0xC0000000);
}

void PressKey(HWND control, WPARAM key)
{
	SendMessageW(control, WM_KEYDOWN, key, 1);
	SendMessageW(control, WM_KEYUP, key, 0xC0000001);
}

HWND FocusOf(HWND dialog)
{
	GUITHREADINFO info = {};
	info.cbSize = sizeof(info);
	GetGUIThreadInfo(GetWindowThreadProcessId(dialog, nullptr), &info);
	return info.hwndFocus;
}

bool ThreadEnds(HANDLE thread)
{
	return PumpUntil([thread] { return WaitForSingleObject(thread, 0) == WAIT_OBJECT_0; }, kPatience);
}

bool TabTo(HWND dialog, HWND target)
{
	for (int presses = 0; presses < 16; ++presses) {
		const HWND from = FocusOf(dialog);
		if (from == target) {
			return true;
		}
		PostKey(from, VK_TAB);
		// The posted key is handled later, on the dialog's thread; without this wait the next Tab
		// could go to the same control again.
		if (!PumpUntil([&] { return FocusOf(dialog) != from; }, kPatience)) {
			return false;
		}
	}
	return FocusOf(dialog) == target;
}

// The new thread uses the atomics at once, so thread_ must stay the last member declared. The
// colour is held by reference and must outlive the run.
DialogThread::DialogThread(unsigned int &colour, HWND owner)
    : thread_([this, &colour, owner] {
	      id_ = GetCurrentThreadId();
	      CColourPicker picker(colour, owner);
	      result_ = picker.CreateColourPicker();
	      done_ = true;
      })
{
	PumpUntil([this] { return id_ != 0; }, kPatience);
}

DialogThread::~DialogThread()
{
	if (!done_) {
		HWND window = nullptr;
		EnumThreadWindows(id_, FindPicker, reinterpret_cast<LPARAM>(&window));
		if (window) {
			SendMessageW(window, WM_COMMAND, cpicker::kCloseCommand, 0);
		}
	}
	thread_.join();
}

HWND DialogThread::window() const
{
	return WaitForPicker(id_);
}

bool DialogThread::Finished() const
{
	return PumpUntil([this] { return done_.load(); }, kPatience);
}

namespace
{
LRESULT CALLBACK RefusePicker(int code, WPARAM wparam, LPARAM lparam)
{
	if (code == HCBT_CREATEWND) {
		const auto *create = reinterpret_cast<CBT_CREATEWNDW *>(lparam)->lpcs;
		// A window name can be an ordinal in place of a pointer, which must not be read as a
		// string.
		if (!(create->style & WS_CHILD) && !IS_INTRESOURCE(create->lpszName) && create->lpszName &&
		    std::wstring(create->lpszName) == cpicker::kTitle) {
			return 1;
		}
	}
	return CallNextHookEx(nullptr, code, wparam, lparam);
}
} // namespace

RefusePickerWindows::RefusePickerWindows()
    : hook_(SetWindowsHookExW(WH_CBT, RefusePicker, nullptr, GetCurrentThreadId()))
{
}

RefusePickerWindows::~RefusePickerWindows()
{
	if (hook_) {
		UnhookWindowsHookEx(hook_);
	}
}
