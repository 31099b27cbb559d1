#include <gtest/gtest.h>
#include <windows.h>

#include <atomic>
#include <thread>

#include "config/config.hpp"
#include "pickercontrols.hpp"
#include "pickerdriver.hpp"
#include "platform/colorpicker.hpp"
#include "tray/traycontextmenu.hpp"

using namespace cpicker;

namespace
{

// A thread handle for waiting, opened while the thread surely still runs.
struct Waitable {
	explicit Waitable(DWORD id) : handle(OpenThread(SYNCHRONIZE, FALSE, id)) {}
	~Waitable()
	{
		if (handle) {
			CloseHandle(handle);
		}
	}
	bool ended() const { return WaitForSingleObject(handle, 0) == WAIT_OBJECT_0; }
	HANDLE handle;
};

TEST(ClosePickers, ClosesEveryOpenDialogAndWaitsForItsThread)
{
	unsigned int first = 0x11111111, second = 0x22222222;
	// One after the other, as a user opens them. (Under Wine two threads that
	// fill edit fields at the same moment can hang in its text shaping cache.)
	const DWORD first_id = win32::PickColor(first);
	ASSERT_NE(first_id, 0u);
	const HWND first_window = WaitForPicker(first_id);
	ASSERT_NE(first_window, nullptr);
	const DWORD second_id = win32::PickColor(second);
	ASSERT_NE(second_id, 0u);
	ASSERT_NE(first_id, second_id);
	ASSERT_NE(WaitForPicker(second_id), nullptr);
	const Waitable first_thread(first_id), second_thread(second_id);
	ASSERT_NE(first_thread.handle, nullptr);
	ASSERT_NE(second_thread.handle, nullptr);

	Type(GetDlgItem(first_window, kHexId), L"FF00FF00");
	ASSERT_EQ(std::atomic_ref<unsigned int>(first).load(), 0xFF00FF00u);

	win32::ClosePickers();
	EXPECT_TRUE(first_thread.ended());
	EXPECT_TRUE(second_thread.ended());
	// Closing at exit is no confirmation: the unconfirmed edit is undone.
	EXPECT_EQ(first, 0x11111111u);
	EXPECT_EQ(second, 0x22222222u);

	// Nothing open any more: returns straight away.
	win32::ClosePickers();
}

// Called right after PickColor, before the dialog window can exist: the new
// thread is already listed, so ClosePickers keeps looking until its window
// appears, closes it, and waits for it.
TEST(ClosePickers, CatchesADialogThatIsStillStarting)
{
	for (int round = 0; round < 5; ++round) {
		unsigned int colour = 0x33333333;
		const DWORD id = win32::PickColor(colour);
		ASSERT_NE(id, 0u);
		const Waitable thread(id);
		win32::ClosePickers();
		EXPECT_TRUE(thread.ended()) << "round " << round;
		EXPECT_EQ(colour, 0x33333333u);
	}
}

// Only a window titled exactly "Color Picker" gets the close command; with
// another title ClosePickers waits until the user closes the dialog.
TEST(ClosePickers, LeavesAWindowWithAnotherTitleToTheUser)
{
	unsigned int colour = 0x44444444;
	const DWORD id = win32::PickColor(colour);
	const Waitable thread(id);
	const HWND window = WaitForPicker(id);
	ASSERT_NE(window, nullptr);
	SetWindowTextW(window, L"color picker");

	std::atomic<bool> returned = false;
	std::thread closer([&] {
		win32::ClosePickers();
		returned = true;
	});
	Sleep(300);
	EXPECT_FALSE(returned);
	EXPECT_TRUE(IsWindow(window));

	SendMessageW(GetDlgItem(window, IDCANCEL), BM_CLICK, 0, 0);
	EXPECT_TRUE(PumpUntil([&] { return returned.load(); }, kPatience));
	closer.join();
	EXPECT_TRUE(thread.ended());
}

// What the tray's colour items do: each colour tried is published at once;
// OK keeps the choice, Cancel puts the old colour back, unless a reload put
// another there meanwhile.
TEST(PickColor, ConfirmedColourLandsInTheSettingAndCancelRestoresIt)
{
	const auto regular = [](Settings &s) -> COLOR & { return s.look(Look::Regular).APPEARANCE.COLOR; };
	const auto current = [] { return Config::Current()->look(Look::Regular).APPEARANCE.COLOR; };
	const COLOR before = current();
	ASSERT_NE(before, 0x7F123456u);
	const struct {
		int button;
		COLOR meanwhile; // put there by someone else before the close; 0: nothing
		COLOR expected;
	} cases[] = {{IDCANCEL, 0, before}, {IDOK, 0, 0x7F123456}, {IDCANCEL, 0x01020304, 0x01020304}};
	for (const auto &c : cases) {
		Config::Change([&](Settings &settings) { regular(settings) = before; });
		unsigned int cell = 0;
		const DWORD id = PickSettingColour(cell, regular);
		const Waitable thread(id);
		const HWND window = WaitForPicker(id);
		ASSERT_NE(window, nullptr);
		Type(GetDlgItem(window, kHexId), L"7F123456");
		EXPECT_TRUE(PumpUntil([&] { return current() == 0x7F123456u; }, kPatience)) << "live, button " << c.button;
		if (c.meanwhile) {
			Config::Change([&](Settings &settings) { regular(settings) = c.meanwhile; });
		}
		SendMessageW(GetDlgItem(window, c.button), BM_CLICK, 0, 0);
		ASSERT_TRUE(ThreadEnds(thread.handle));
		EXPECT_EQ(current(), c.expected) << "button " << c.button << ", meanwhile " << c.meanwhile;
	}
	Config::Change([&](Settings &settings) { regular(settings) = before; });
}

struct ErrorBoxes {
	std::wstring texts;
	int count = 0;
};

BOOL CALLBACK CloseErrorBoxes(HWND window, LPARAM boxes)
{
	if (IsWindowVisible(window) && TextOf(window) == L"Mistpane - Error") {
		auto &found = *reinterpret_cast<ErrorBoxes *>(boxes);
		found.texts += TextOf(GetDlgItem(window, 0xFFFF)) + L"\n--\n";
		++found.count;
		PostMessageW(window, WM_COMMAND, IDOK, 0);
	}
	return TRUE;
}

// A dialog that cannot open is reported to the user, after its thread has
// left the list (shutdown would not wait on the box).
TEST(PickerThreadProc, ReportsAFailedDialog)
{
	unsigned int colour = 0x55555555;
	std::atomic<bool> returned = false;
	std::thread picker([&] {
		{
			const RefusePickerWindows refuse;
			EXPECT_EQ(win32::PickerThreadProc(new win32::ColourEdit{colour, nullptr}), 0u);
		}
		returned = true;
	});

	ErrorBoxes boxes;
	EXPECT_TRUE(PumpUntil(
	    [&] {
		    EnumWindows(CloseErrorBoxes, reinterpret_cast<LPARAM>(&boxes));
		    return boxes.texts.find(L"Color picker 发生错误！") != std::wstring::npos;
	    },
	    kPatience))
	    << "boxes seen: " << boxes.count;
	EXPECT_TRUE(PumpUntil([&] { return returned.load(); }, kPatience));
	picker.join();
	EXPECT_EQ(colour, 0x55555555u);
	// Nothing left listed: this must not wait.
	win32::ClosePickers();
}

} // namespace
