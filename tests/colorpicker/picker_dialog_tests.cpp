#include <gtest/gtest.h>
#include <windows.h>
#include <commctrl.h>

#include <atomic>

#include "cpicker.hpp"
#include "pickercontrols.hpp"
#include "pickerdriver.hpp"

using namespace cpicker;

namespace
{

unsigned int Read(unsigned int &colour)
{
	return std::atomic_ref<unsigned int>(colour).load();
}

// The referenced colour follows every edit while the dialog is open, and every
// other field shows the new colour.
TEST(ColourDialog, EditsReachTheColourWhileOpen)
{
	unsigned int colour = 0x80102030;
	DialogThread dialog(colour);
	ASSERT_NE(dialog.window(), nullptr);

	struct Edit {
		const char *what;
		std::function<void()> act;
		unsigned int expected;
	};
	const Edit edits[] = {
	    {"red typed", [&] { Type(dialog.control(kNumberId[Red]), L"200"); }, 0x80C82030},
	    {"green slider to its end", [&] { PressKey(dialog.control(kSliderId[Green]), VK_END); }, 0x80C8FF30},
	    {"blue slider one step", [&] { PressKey(dialog.control(kSliderId[Blue]), VK_RIGHT); }, 0x80C8FF31},
	    {"opacity over 255 is clamped", [&] { Type(dialog.control(kNumberId[Opacity]), L"300"); }, 0xFFC8FF31},
	    {"hex with #", [&] { Type(dialog.control(kHexId), L"#11223344"); }, 0x11223344},
	    {"hex in lower case, 0x", [&] { Type(dialog.control(kHexId), L"0xa1b2c3d4"); }, 0xA1B2C3D4},
	    {"hex too short changes nothing", [&] { Type(dialog.control(kHexId), L"12345"); }, 0xA1B2C3D4},
	    {"hex not hex changes nothing", [&] { Type(dialog.control(kHexId), L"GG000000"); }, 0xA1B2C3D4},
	    {"emptied number changes nothing", [&] { Type(dialog.control(kNumberId[Green]), L""); }, 0xA1B2C3D4},
	    {"opacity slider to zero", [&] { PressKey(dialog.control(kSliderId[Opacity]), VK_HOME); }, 0x00B2C3D4},
	};
	for (const auto &edit : edits) {
		edit.act();
		EXPECT_EQ(Read(colour), edit.expected) << edit.what;
	}

	// The last valid colour everywhere except the field being edited.
	EXPECT_EQ(SendMessageW(dialog.control(kSliderId[Red]), TBM_GETPOS, 0, 0), 0xB2);
	EXPECT_EQ(SendMessageW(dialog.control(kSliderId[Green]), TBM_GETPOS, 0, 0), 0xC3);
	EXPECT_EQ(TextOf(dialog.control(kNumberId[Red])), L"178");
	EXPECT_EQ(TextOf(dialog.control(kNumberId[Opacity])), L"0");
	EXPECT_EQ(TextOf(dialog.control(kNumberId[Blue])), L"212");
	// Fields left empty or half-typed show the colour in force once the user
	// moves on.
	const HWND window = dialog.window();
	ASSERT_TRUE(TabTo(window, dialog.control(kNumberId[Green])));
	ASSERT_TRUE(TabTo(window, dialog.control(kSliderId[Blue])));
	EXPECT_EQ(TextOf(dialog.control(kNumberId[Green])), L"195");
	ASSERT_TRUE(TabTo(window, dialog.control(IDOK)));
	EXPECT_EQ(TextOf(dialog.control(kHexId)), L"00B2C3D4");

	// Clamped while typing, the field shows what was taken.
	Type(dialog.control(kNumberId[Green]), L"999");
	EXPECT_EQ(TextOf(dialog.control(kNumberId[Green])), L"255");
	EXPECT_EQ(Read(colour), 0x00B2FFD4u);
}

struct CloseCase {
	const char *how;
	void (*close)(const DialogThread &);
	bool keeps_edit;
};

// Every way out: only OK and Enter keep the edit, everything else puts the
// starting colour back. Each returns S_OK.
TEST(ColourDialog, OnlyConfirmingKeepsTheEdit)
{
	const CloseCase cases[] = {
	    {"OK clicked", [](const DialogThread &d) { SendMessageW(d.control(IDOK), BM_CLICK, 0, 0); }, true},
	    {"Enter", [](const DialogThread &d) { PostKey(d.control(kSliderId[Red]), VK_RETURN); }, true},
	    {"Cancel clicked", [](const DialogThread &d) { SendMessageW(d.control(IDCANCEL), BM_CLICK, 0, 0); }, false},
	    {"Escape", [](const DialogThread &d) { PostKey(d.control(kHexId), VK_ESCAPE); }, false},
	    {"window closed", [](const DialogThread &d) { PostMessageW(d.window(), WM_SYSCOMMAND, SC_CLOSE, 0); }, false},
	    {"close command", [](const DialogThread &d) { SendMessageW(d.window(), WM_COMMAND, kCloseCommand, 0); }, false},
	};
	for (const auto &c : cases) {
		unsigned int colour = 0x80102030;
		DialogThread dialog(colour);
		ASSERT_NE(dialog.window(), nullptr) << c.how;
		Type(dialog.control(kHexId), L"C0405060");
		ASSERT_EQ(Read(colour), 0xC0405060u) << c.how;

		c.close(dialog);
		ASSERT_TRUE(dialog.Finished()) << c.how;
		EXPECT_EQ(dialog.result(), S_OK) << c.how;
		EXPECT_EQ(Read(colour), c.keeps_edit ? 0xC0405060u : 0x80102030u) << c.how;
	}
}

// A colour someone else put into the setting while the dialog was open (a
// reload, "还原默认设置", another dialog) is not the dialog's to take back:
// closing without confirming restores the start only over its own preview.
TEST(ColourDialog, ClosingUnconfirmedLeavesAColourPutThereMeanwhile)
{
	const CloseCase cases[] = {
	    {"Cancel clicked", [](const DialogThread &d) { SendMessageW(d.control(IDCANCEL), BM_CLICK, 0, 0); }, false},
	    {"Escape", [](const DialogThread &d) { PostKey(d.control(kHexId), VK_ESCAPE); }, false},
	    {"close command", [](const DialogThread &d) { SendMessageW(d.window(), WM_COMMAND, kCloseCommand, 0); }, false},
	};
	for (const bool edited : {true, false}) {
		for (const auto &c : cases) {
			SCOPED_TRACE(edited ? "after an edit" : "without an edit");
			unsigned int colour = 0x80102030;
			DialogThread dialog(colour);
			ASSERT_NE(dialog.window(), nullptr) << c.how;
			if (edited) {
				Type(dialog.control(kHexId), L"C0405060");
			}
			std::atomic_ref<unsigned int>(colour).store(0xFF0A0B0C);
			c.close(dialog);
			ASSERT_TRUE(dialog.Finished()) << c.how;
			EXPECT_EQ(Read(colour), 0xFF0A0B0Cu) << c.how;
		}
	}
}

// Tab walks slider, number, next slider... down to the buttons; Enter on the
// focused Cancel button cancels instead of confirming.
TEST(ColourDialog, KeyboardReachesEveryControlInOrder)
{
	unsigned int colour = 0x80102030;
	DialogThread dialog(colour);
	const HWND window = dialog.window();
	ASSERT_NE(window, nullptr);
	EXPECT_TRUE(PumpUntil([&] { return FocusOf(window) == dialog.control(kSliderId[Red]); }, kPatience));

	const int order[] = {kNumberId[Red],
	                     kSliderId[Green],
	                     kNumberId[Green],
	                     kSliderId[Blue],
	                     kNumberId[Blue],
	                     kSliderId[Opacity],
	                     kNumberId[Opacity],
	                     kHexId,
	                     IDOK,
	                     IDCANCEL};
	for (const int id : order) {
		PostKey(FocusOf(window), VK_TAB);
		EXPECT_TRUE(PumpUntil([&] { return FocusOf(window) == dialog.control(id); }, kPatience)) << "control " << id;
	}
	PressKey(dialog.control(kSliderId[Blue]), VK_END);
	ASSERT_EQ(Read(colour), 0x801020FFu);

	PostKey(dialog.control(IDCANCEL), VK_RETURN);
	ASSERT_TRUE(dialog.Finished());
	EXPECT_EQ(Read(colour), 0x80102030u);
}

// The swatch as the dialog paints it, read back from a bitmap of our own.
struct SwatchPixels {
	COLORREF light, dark, strip;
};
SwatchPixels PaintSwatch(HWND swatch)
{
	RECT client;
	GetClientRect(swatch, &client);
	const HDC screen = GetDC(nullptr);
	const HDC memory = CreateCompatibleDC(screen);
	const HBITMAP bitmap = CreateCompatibleBitmap(screen, client.right, client.bottom);
	const HGDIOBJ previous = SelectObject(memory, bitmap);
	SendMessageW(swatch, WM_PRINTCLIENT, reinterpret_cast<WPARAM>(memory), PRF_CLIENT);
	// Inside the frame: the first checker square, the one beside it, and the
	// strip along the bottom.
	const SwatchPixels pixels = {GetPixel(memory, 3, 3), GetPixel(memory, 11, 3),
	                             GetPixel(memory, client.right / 2, client.bottom - 4)};
	SelectObject(memory, previous);
	DeleteObject(bitmap);
	DeleteDC(memory);
	ReleaseDC(nullptr, screen);
	return pixels;
}

// The colour shows over a light and a dark square in proportion to its
// opacity; the strip below shows it without transparency.
TEST(ColourDialog, SwatchShowsTheOpacityOverACheckerboard)
{
	const struct {
		const wchar_t *colour;
		SwatchPixels expected;
	} cases[] = {
	    {L"00FF0000", {RGB(255, 255, 255), RGB(192, 192, 192), RGB(255, 0, 0)}},
	    {L"FF0000FF", {RGB(0, 0, 255), RGB(0, 0, 255), RGB(0, 0, 255)}},
	    {L"8000FF00", {RGB(127, 255, 127), RGB(96, 224, 96), RGB(0, 255, 0)}},
	};
	unsigned int colour = 0;
	DialogThread dialog(colour);
	ASSERT_NE(dialog.window(), nullptr);
	for (const auto &c : cases) {
		Type(dialog.control(kHexId), c.colour);
		const SwatchPixels seen = PaintSwatch(dialog.control(kSwatchId));
		EXPECT_EQ(seen.light, c.expected.light) << std::hex << seen.light;
		EXPECT_EQ(seen.dark, c.expected.dark) << std::hex << seen.dark;
		EXPECT_EQ(seen.strip, c.expected.strip) << std::hex << seen.strip;
	}
}

TEST(ColourDialog, FailsWithANegativeResultWhenNoWindowCanBeMade)
{
	unsigned int colour = 0x12345678;
	{
		// An owner that is no window.
		CColourPicker picker(colour, reinterpret_cast<HWND>(static_cast<INT_PTR>(0x7FFF0000)));
		EXPECT_LT(picker.CreateColourPicker(), 0);
	}
	{
		const RefusePickerWindows refuse;
		ASSERT_TRUE(refuse.hooked());
		CColourPicker picker(colour, nullptr);
		EXPECT_LT(picker.CreateColourPicker(), 0);
	}
	EXPECT_EQ(colour, 0x12345678u);
}

// With an owner the dialog is modal to it: the owner takes no input until
// the dialog has closed.
TEST(ColourDialog, DisablesItsOwnerWhileOpen)
{
	const HWND owner = CreateWindowExW(0, L"STATIC", L"owner", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0, 0, 200, 100,
	                                   nullptr, nullptr, nullptr, nullptr);
	ASSERT_NE(owner, nullptr);
	unsigned int colour = 0;
	{
		DialogThread dialog(colour, owner);
		ASSERT_NE(dialog.window(), nullptr);
		EXPECT_EQ(GetWindow(dialog.window(), GW_OWNER), owner);
		EXPECT_FALSE(IsWindowEnabled(owner));
		PostKey(dialog.control(kSliderId[Red]), VK_ESCAPE);
		ASSERT_TRUE(dialog.Finished());
	}
	EXPECT_TRUE(IsWindowEnabled(owner));
	DestroyWindow(owner);
}

} // namespace
