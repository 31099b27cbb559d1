#include "platform/colorpicker.hpp"

#include <algorithm>
#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "cpicker.hpp"
#include "diagnostics/errorreporting.hpp"
#include "diagnostics/handles.hpp"
#include "pickercontrols.hpp"
#include "platform/win32.hpp"
#include "windows/window.hpp"

namespace
{

// The picker lock guards only the list of running dialog threads. It is
// never held while a dialog is shown, windows are enumerated or a thread is
// awaited.
std::mutex picker_mutex;
std::vector<DWORD> picker_threads;

void Unlist(DWORD id)
{
	std::lock_guard lock(picker_mutex);
	const auto it = std::find(picker_threads.begin(), picker_threads.end(), id);
	if (it != picker_threads.end()) {
		*it = picker_threads.back();
		picker_threads.pop_back();
	}
}

// Sends the close command to the first window titled "Color Picker" and stops.
BOOL CALLBACK CloseIfPicker(HWND window, LPARAM found)
{
	if (*Window(window).title() != cpicker::kTitle) {
		return TRUE;
	}
	SendMessageW(window, WM_COMMAND, cpicker::kCloseCommand, 0);
	*reinterpret_cast<bool *>(found) = true;
	return FALSE;
}

// True when the thread had a dialog window, which has now been told to close.
bool CloseDialogOf(DWORD thread)
{
	bool found = false;
	EnumThreadWindows(thread, CloseIfPicker, reinterpret_cast<LPARAM>(&found));
	return found;
}

// A dialog thread's edit and the last colour it told of.
struct Edit {
	std::unique_ptr<win32::ColourEdit> edit;
	unsigned int told;

	void TellIfChanged(bool closing)
	{
		const unsigned int now = std::atomic_ref<unsigned int>(edit->colour).load(std::memory_order_relaxed);
		if (edit->changed && (closing || now != told)) {
			told = now;
			edit->changed(now, closing);
		}
	}
};

// The edit of this thread's dialog, for its timer: a thread timer's callback
// is handed no context, and each dialog has a thread of its own.
thread_local Edit *thread_edit = nullptr;

// The dialog writes its colour and tells nobody: its message loop, which
// dispatches this thread's timer, looks at it every 10 ms.
constexpr UINT kChangePoll = USER_TIMER_MINIMUM;

void CALLBACK LookAtColour(HWND, UINT, UINT_PTR, DWORD)
{
	if (thread_edit) {
		thread_edit->TellIfChanged(false);
	}
}

} // namespace

namespace win32
{

unsigned long PickColor(unsigned int &colour, ColourChanged changed)
{
	DWORD id = 0;
	auto edit = std::make_unique<ColourEdit>(ColourEdit{colour, std::move(changed)});
	// Suspended, so its id is in the list before it could take it out again.
	ThreadHandle thread(CreateThread(nullptr, 0, PickerThreadProc, edit.get(), CREATE_SUSPENDED, &id));
	if (!thread) {
		LastErrorHandle(ErrorLevel::Error, ReportText(IDS_ERR_PICKER_THREAD));
		return 0;
	}
	ColourEdit *const handed = edit.release(); // the thread's from here on
	{
		std::lock_guard lock(picker_mutex);
		picker_threads.push_back(id);
	}
	if (ResumeThread(thread.get()) == static_cast<DWORD>(-1)) {
		// A thread that never runs would keep its id listed and hold up
		// ClosePickers for ever; it has not run a line yet, so ending it is safe.
		LastErrorHandle(ErrorLevel::Error, ReportText(IDS_ERR_PICKER_THREAD));
		Unlist(id);
		TerminateThread(thread.get(), 0);
		delete handed;
		return 0;
	}
	return id;
}

unsigned long WINAPI PickerThreadProc(void *parameter)
{
	Edit edit{std::unique_ptr<ColourEdit>(static_cast<ColourEdit *>(parameter)), 0};
	edit.told = std::atomic_ref<unsigned int>(edit.edit->colour).load(std::memory_order_relaxed);
	thread_edit = &edit;
	const UINT_PTR timer = edit.edit->changed ? SetTimer(nullptr, 0, kChangePoll, LookAtColour) : 0;
	CColourPicker picker(edit.edit->colour, nullptr);
	const long result = picker.CreateColourPicker();
	if (timer) {
		KillTimer(nullptr, timer);
	}
	edit.TellIfChanged(true);
	thread_edit = nullptr;
	// Unlisted before any report, so shutdown never waits on an error box.
	Unlist(GetCurrentThreadId());
	ErrorHandle(result, ErrorLevel::Error, ReportText(IDS_ERR_PICKER));
	return 0;
}

void ClosePickers()
{
	std::unique_lock lock(picker_mutex);
	while (!picker_threads.empty()) {
		const DWORD id = picker_threads.front();
		// Opened while the id is still listed: the thread cannot have unlisted
		// itself and ended yet, so the id still names it and not some later
		// thread that reuses the number.
		ThreadHandle thread(OpenThread(SYNCHRONIZE, FALSE, id));
		lock.unlock();

		if (CloseDialogOf(id)) {
			if (thread) {
				WaitPumping(thread.get(), INFINITE);
			}
		} else if (thread) {
			// No dialog window yet, or it is already gone, or it has another
			// title: look again shortly instead of spinning.
			WaitPumping(thread.get(), 10);
		} else {
			SleepPumping(10);
		}

		lock.lock();
	}
}

} // namespace win32
