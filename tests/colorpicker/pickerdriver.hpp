#pragma once
#include <windows.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <string>
#include <thread>

#include "testsupport.hpp"

// Drives colour dialogs from the test thread the way a user would: keys,
// typing and clicks sent or posted to the dialog's own controls.

inline constexpr auto kPatience = std::chrono::seconds(10);

// Dialogs send to windows of this thread too (an owner being disabled,
// activation moving back): waits keep answering them.
using testsupport::PumpUntil;

// The visible "Color Picker" window of a thread, waiting for it to appear;
// null when none came.
HWND WaitForPicker(DWORD thread);

std::wstring TextOf(HWND window);
// Replaces the field's text keystroke by keystroke.
void Type(HWND field, const std::wstring &text);
// A key press that the dialog's own loop sees (Tab, Enter, Escape...).
void PostKey(HWND control, WPARAM key);
// A key press handled by the control itself (slider keys).
void PressKey(HWND control, WPARAM key);
// The control that has the keyboard focus on the dialog's thread.
HWND FocusOf(HWND dialog);
// Presses Tab until the target has the focus; false when it never gets it.
bool TabTo(HWND dialog, HWND target);
// True once the thread has ended, waiting up to kPatience.
bool ThreadEnds(HANDLE thread);

// While it lives, the calling thread cannot create a "Color Picker" window
// (a thread-local CBT hook refuses it), so the dialog fails to open.
class RefusePickerWindows
{
public:
	RefusePickerWindows();
	RefusePickerWindows(const RefusePickerWindows &) = delete;
	RefusePickerWindows &operator=(const RefusePickerWindows &) = delete;
	~RefusePickerWindows();
	bool hooked() const { return hook_ != nullptr; }

private:
	HHOOK hook_;
};

// One CColourPicker run on a thread of its own.
class DialogThread
{
public:
	DialogThread(unsigned int &colour, HWND owner = nullptr);
	DialogThread(const DialogThread &) = delete;
	DialogThread &operator=(const DialogThread &) = delete;
	// Closes a dialog left open by a failed test, then joins.
	~DialogThread();

	DWORD id() const { return id_; }
	// Waits for the dialog window.
	HWND window() const;
	HWND control(int id) const { return GetDlgItem(window(), id); }
	// Waits for CreateColourPicker to return; false when it did not in time.
	bool Finished() const;
	long result() const { return result_; }

private:
	std::atomic<DWORD> id_ = 0;
	std::atomic<bool> done_ = false;
	std::atomic<long> result_ = 0;
	std::thread thread_;
};
