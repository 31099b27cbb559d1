#include <gtest/gtest.h>
#include <windows.h>
#include <commctrl.h>

#include <atomic>
#include <string>
#include <vector>

#include "cpicker.hpp"
#include "pickercontrols.hpp"
#include "pickerdriver.hpp"
#include "testsupport.hpp"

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

	// The swatch rows are reached at their first colour; the accent row
	// only where the system reports an accent colour.
	std::vector<int> order = {kNumberId[Red],    kSliderId[Green],         kNumberId[Green],         kSliderId[Blue],
	                          kNumberId[Blue],   kSliderId[Opacity],       kNumberId[Opacity],       kPercentId,
	                          kHsvNumberId[Hue], kHsvNumberId[Saturation], kHsvNumberId[Brightness], kHexId};
	for (const int row : {kAccentSwatchId, kPresetSwatchId, kRecentSwatchId}) {
		if (IsWindowEnabled(dialog.control(row))) {
			order.push_back(row);
		}
	}
	order.insert(order.end(), {IDOK, IDCANCEL, kFieldId, kBrightnessId, kEyedropperId, kSliderId[Red]});
	for (const int id : order) {
		PostKey(FocusOf(window), VK_TAB);
		EXPECT_TRUE(PumpUntil([&] { return FocusOf(window) == dialog.control(id); }, kPatience)) << "control " << id;
	}
	// The arrows walk a row of swatches.
	ASSERT_TRUE(TabTo(window, dialog.control(kPresetSwatchId)));
	PostKey(dialog.control(kPresetSwatchId), VK_RIGHT);
	EXPECT_TRUE(PumpUntil([&] { return FocusOf(window) == dialog.control(kPresetSwatchId + 1); }, kPatience));
	ASSERT_TRUE(TabTo(window, dialog.control(IDCANCEL)));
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

bool ErrorShown(const DialogThread &dialog)
{
	return IsWindowVisible(dialog.control(kHexErrorId)) != FALSE;
}

// The hex field takes what config.cfg takes and AARRGGBB, and says at once
// when the text is not a colour; leaving it shows the colour in force.
TEST(ColourDialog, TheHexFieldSaysAtOnceWhenATextIsNotAColour)
{
	unsigned int colour = 0x80102030;
	DialogThread dialog(colour);
	ASSERT_NE(dialog.window(), nullptr);
	EXPECT_FALSE(ErrorShown(dialog));
	const struct {
		const wchar_t *text;
		unsigned int expected;
		bool error;
	} cases[] = {
	    {L"336699", 0x80336699, false},    {L"#3366", 0x80336699, true},
	    {L"#C0405060", 0xC0405060, false}, {L"GG0000", 0xC0405060, true},
	    {L"", 0xC0405060, false},          {L"#a1b2c3", 0xC0A1B2C3, false},
	    {L"C04050607", 0xC0405060, true},  {L"  00FF0000 ", 0x00FF0000, false},
	};
	for (const auto &c : cases) {
		Type(dialog.control(kHexId), c.text);
		EXPECT_EQ(Read(colour), c.expected) << testing::PrintToString(std::wstring(c.text));
		EXPECT_EQ(ErrorShown(dialog), c.error) << testing::PrintToString(std::wstring(c.text));
	}
	Type(dialog.control(kHexId), L"#33");
	ASSERT_TRUE(ErrorShown(dialog));
	ASSERT_TRUE(TabTo(dialog.window(), dialog.control(IDOK)));
	EXPECT_EQ(TextOf(dialog.control(kHexId)), L"00FF0000");
	EXPECT_FALSE(ErrorShown(dialog));
}

// Opacity in per cent beside 0..255, and hue, saturation and brightness
// beside red, green and blue: an edit in either model shows in both. A grey,
// white or black keeps the hue and saturation the user set.
TEST(ColourDialog, BothModelsAndThePerCentFollowEachEdit)
{
	unsigned int colour = 0xFF336699;
	DialogThread dialog(colour);
	ASSERT_NE(dialog.window(), nullptr);
	const HWND field = dialog.control(kFieldId);
	struct Edit {
		const char *what;
		std::function<void()> act;
		unsigned int expected;
		const wchar_t *hue, *saturation, *brightness, *percent;
	};
	const Edit edits[] = {
	    {"as opened", [] {}, 0xFF336699, L"210", L"67", L"60", L"100"},
	    {"per cent typed", [&] { Type(dialog.control(kPercentId), L"50"); }, 0x80336699, L"210", L"67", L"60", L"50"},
	    {"per cent over 100 is clamped", [&] { Type(dialog.control(kPercentId), L"250"); }, 0xFF336699, L"210", L"67",
	     L"60", L"100"},
	    {"opacity number typed", [&] { Type(dialog.control(kNumberId[Opacity]), L"191"); }, 0xBF336699, L"210", L"67",
	     L"60", L"75"},
	    {"hue typed", [&] { Type(dialog.control(kHsvNumberId[Hue]), L"120"); }, 0xBF339933, L"120", L"67", L"60",
	     L"75"},
	    {"saturation to none", [&] { Type(dialog.control(kHsvNumberId[Saturation]), L"0"); }, 0xBF999999, L"120", L"0",
	     L"60", L"75"},
	    {"brightness full", [&] { Type(dialog.control(kHsvNumberId[Brightness]), L"100"); }, 0xBFFFFFFF, L"120", L"0",
	     L"100", L"75"},
	    {"saturation full again", [&] { Type(dialog.control(kHsvNumberId[Saturation]), L"100"); }, 0xBF00FF00, L"120",
	     L"100", L"100", L"75"},
	    {"brightness slider to the bottom", [&] { PressKey(dialog.control(kBrightnessId), VK_END); }, 0xBF000000,
	     L"120", L"100", L"0", L"75"},
	    {"brightness slider to the top", [&] { PressKey(dialog.control(kBrightnessId), VK_HOME); }, 0xBF00FF00, L"120",
	     L"100", L"100", L"75"},
	    {"a degree more hue on the field", [&] { PressKey(field, VK_RIGHT); }, 0xBF00FF04, L"121", L"100", L"100",
	     L"75"},
	    {"a per cent less saturation on the field", [&] { PressKey(field, VK_DOWN); }, 0xBF03FF07, L"121", L"99",
	     L"100", L"75"},
	    {"hue over 359 is clamped", [&] { Type(dialog.control(kHsvNumberId[Hue]), L"400"); }, 0xBFFF0307, L"359", L"99",
	     L"100", L"75"},
	    {"red typed", [&] { Type(dialog.control(kNumberId[Red]), L"0"); }, 0xBF000307, L"214", L"100", L"3", L"75"},
	    {"a click at the field's top left corner",
	     [&] {
		     PostMessageW(field, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(0, 0));
		     PostMessageW(field, WM_LBUTTONUP, 0, MAKELPARAM(0, 0));
		     PumpUntil([&] { return Read(colour) == 0xBF070000; }, kPatience);
	     },
	     0xBF070000, L"0", L"100", L"3", L"75"},
	};
	for (const auto &edit : edits) {
		edit.act();
		EXPECT_EQ(Read(colour), edit.expected) << edit.what << ": " << std::hex << Read(colour);
		EXPECT_EQ(TextOf(dialog.control(kHsvNumberId[Hue])), edit.hue) << edit.what;
		EXPECT_EQ(TextOf(dialog.control(kHsvNumberId[Saturation])), edit.saturation) << edit.what;
		EXPECT_EQ(TextOf(dialog.control(kHsvNumberId[Brightness])), edit.brightness) << edit.what;
		EXPECT_EQ(TextOf(dialog.control(kPercentId)), edit.percent) << edit.what;
	}
	// The brightness slider stands with full brightness at the top.
	EXPECT_EQ(SendMessageW(dialog.control(kBrightnessId), TBM_GETPOS, 0, 0), 97);
}

// The name the program gives a colour is shown at the top of its dialogs.
TEST(ColourDialog, NamesTheLookItEdits)
{
	unsigned int named = 0x80102030, other = 0x80102030;
	CPickerNameColour(named, L"When a window is maximized");
	{
		DialogThread dialog(named);
		ASSERT_NE(dialog.window(), nullptr);
		EXPECT_EQ(TextOf(dialog.control(kSubjectId)), L"When a window is maximized");
	}
	CPickerNameColour(named, L"窗口最大化");
	{
		DialogThread dialog(named);
		ASSERT_NE(dialog.window(), nullptr);
		EXPECT_EQ(TextOf(dialog.control(kSubjectId)), L"窗口最大化");
	}
	DialogThread dialog(other);
	ASSERT_NE(dialog.window(), nullptr);
	EXPECT_EQ(TextOf(dialog.control(kSubjectId)), L"");
	EXPECT_EQ(TextOf(dialog.window()), cpicker::kTitle) << "the title stays the one the program looks for";
}

void Click(const DialogThread &dialog, int id)
{
	SendMessageW(dialog.control(id), BM_CLICK, 0, 0);
}

// A folder of its own for a case's files, removed with them.
class CaseFolder
{
public:
	CaseFolder() : path_(testsupport::ScratchFolder() + L"\\recent-" + std::to_wstring(GetTickCount64()))
	{
		CreateDirectoryW(path_.c_str(), nullptr);
	}
	~CaseFolder()
	{
		DeleteFileW(file().c_str());
		RemoveDirectoryW(path_.c_str());
	}
	CaseFolder(const CaseFolder &) = delete;
	CaseFolder &operator=(const CaseFolder &) = delete;
	const std::wstring &path() const { return path_; }
	std::wstring file() const { return path_ + L"\\" + kRecentFileName; }

private:
	std::wstring path_;
};

std::string ReadAll(const std::wstring &path)
{
	std::string bytes;
	const HANDLE file = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
	if (file == INVALID_HANDLE_VALUE) {
		return bytes;
	}
	char buffer[4096];
	DWORD read = 0;
	if (ReadFile(file, buffer, sizeof(buffer), &read, nullptr)) {
		bytes.assign(buffer, read);
	}
	CloseHandle(file);
	return bytes;
}

// The last eight colours confirmed, newest first, kept in recent-colors.txt
// in the folder the program names, so they are there after a restart: a
// dialog opened later reads them from the file. Lines that are not colours
// are skipped.
TEST(ColourDialog, RecentColoursAreKeptInTheirFileAcrossARestart)
{
	const CaseFolder folder;
	const std::wstring file = folder.file();
	testsupport::WriteFileBytes(file, "C0405060\r\nnot a colour\r\n#123456\r\n11223344\n\r\nC0405060\r\n");
	CPickerKeepRecentIn(folder.path().c_str());
	unsigned int colour = 0xFF000000;
	{
		DialogThread dialog(colour);
		ASSERT_NE(dialog.window(), nullptr);
		EXPECT_TRUE(IsWindowEnabled(dialog.control(kRecentSwatchId + 1)));
		EXPECT_FALSE(IsWindowEnabled(dialog.control(kRecentSwatchId + 2))) << "only two lines are colours";
		const struct {
			int swatch;
			unsigned int expected;
		} clicks[] = {
		    {kRecentSwatchId, 0xC0405060}, // a recent colour comes back whole
		    {kRecentSwatchId + 1, 0x11223344},
		    {kPresetSwatchId + 4, 0x110063B1}, // a preset keeps the opacity
		    {kPresetSwatchId, 0x11000000},
		};
		for (const auto &c : clicks) {
			Click(dialog, c.swatch);
			EXPECT_EQ(Read(colour), c.expected) << c.swatch;
		}
		Click(dialog, kPresetSwatchId + 4);
		Click(dialog, IDOK);
		ASSERT_TRUE(dialog.Finished());
	}
	EXPECT_EQ(ReadAll(file), "110063B1\r\nC0405060\r\n11223344\r\n");

	// A cancelled dialog adds nothing; a colour chosen again moves to the front.
	for (const bool confirm : {false, true}) {
		DialogThread dialog(colour);
		ASSERT_NE(dialog.window(), nullptr);
		EXPECT_TRUE(IsWindowEnabled(dialog.control(kRecentSwatchId + 2)));
		Click(dialog, kRecentSwatchId + 2);
		Click(dialog, confirm ? IDOK : IDCANCEL);
		ASSERT_TRUE(dialog.Finished());
	}
	EXPECT_EQ(ReadAll(file), "11223344\r\n110063B1\r\nC0405060\r\n");

	// Eight at most: the oldest goes.
	testsupport::WriteFileBytes(file, "01010101\r\n02020202\r\n03030303\r\n04040404\r\n05050505\r\n06060606\r\n"
	                                  "07070707\r\n08080808\r\n");
	{
		DialogThread dialog(colour);
		ASSERT_NE(dialog.window(), nullptr);
		EXPECT_TRUE(IsWindowEnabled(dialog.control(kRecentSwatchId + kRecentCount - 1)));
		Type(dialog.control(kHexId), L"09090909");
		Click(dialog, IDOK);
		ASSERT_TRUE(dialog.Finished());
	}
	EXPECT_EQ(ReadAll(file), "09090909\r\n01010101\r\n02020202\r\n03030303\r\n04040404\r\n"
	                         "05050505\r\n06060606\r\n07070707\r\n");
	EXPECT_EQ(GetFileAttributesW((file + L".new").c_str()), INVALID_FILE_ATTRIBUTES);
	CPickerKeepRecentIn(nullptr);
}

// Windows' accent colour in the middle of its row. Wine has no UISettings
// and its DWM reports no colour, so the dialog falls back to the colour DWM
// keeps in the user's registry, as Windows 10 stores it (0xAARRGGBB).
TEST(ColourDialog, TheAccentSwatchShowsTheSystemsColour)
{
	HKEY key = nullptr;
	ASSERT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, L"Software\\Microsoft\\Windows\\DWM", 0, nullptr, 0,
	                          KEY_SET_VALUE | KEY_QUERY_VALUE, nullptr, &key, nullptr),
	          ERROR_SUCCESS);
	DWORD before = 0, size = sizeof(before);
	const bool had = RegQueryValueExW(key, L"ColorizationColor", nullptr, nullptr, reinterpret_cast<BYTE *>(&before),
	                                  &size) == ERROR_SUCCESS;
	const DWORD accent = 0xC42B5797;
	RegSetValueExW(key, L"ColorizationColor", 0, REG_DWORD, reinterpret_cast<const BYTE *>(&accent), sizeof(accent));
	unsigned int colour = 0x80102030;
	{
		DialogThread dialog(colour);
		ASSERT_NE(dialog.window(), nullptr);
		const int middle = kAccentSwatchId + kAccentCount / 2;
		ASSERT_TRUE(IsWindowEnabled(dialog.control(middle)));
		Click(dialog, middle);
		EXPECT_EQ(Read(colour), 0x802B5797u) << std::hex << Read(colour);
	}
	if (had) {
		RegSetValueExW(key, L"ColorizationColor", 0, REG_DWORD, reinterpret_cast<const BYTE *>(&before),
		               sizeof(before));
	} else {
		RegDeleteValueW(key, L"ColorizationColor");
	}
	RegCloseKey(key);
}

// A window of one colour, for the eyedropper to look at.
class ColouredWindow
{
public:
	ColouredWindow(COLORREF colour, int left) : brush_(CreateSolidBrush(colour))
	{
		WNDCLASSW window_class = {};
		window_class.lpfnWndProc = DefWindowProcW;
		window_class.hInstance = GetModuleHandleW(nullptr);
		window_class.hbrBackground = brush_;
		name_ = L"EyedropperTarget" + std::to_wstring(left);
		window_class.lpszClassName = name_.c_str();
		RegisterClassW(&window_class);
		window_ = CreateWindowExW(WS_EX_TOPMOST | WS_EX_TOOLWINDOW, name_.c_str(), L"", WS_POPUP | WS_VISIBLE, left, 10,
		                          60, 60, nullptr, nullptr, GetModuleHandleW(nullptr), nullptr);
		UpdateWindow(window_);
	}
	~ColouredWindow()
	{
		DestroyWindow(window_);
		UnregisterClassW(name_.c_str(), GetModuleHandleW(nullptr));
		DeleteObject(brush_);
	}
	ColouredWindow(const ColouredWindow &) = delete;
	ColouredWindow &operator=(const ColouredWindow &) = delete;
	void PointAt() const { SetCursorPos(left() + 30, 40); }
	int left() const
	{
		RECT r = {};
		GetWindowRect(window_, &r);
		return r.left;
	}

private:
	HBRUSH brush_;
	std::wstring name_;
	HWND window_ = nullptr;
};

// The eyedropper shows the colour under the pointer while it moves; a click
// or Enter takes it, Escape puts back the colour from before. The opacity
// stays as it was.
TEST(ColourDialog, TheEyedropperTakesAColourFromAnywhereOnTheScreen)
{
	const ColouredWindow green(RGB(0x12, 0x9A, 0x56), 10), purple(RGB(0x3C, 0x1E, 0x78), 90);
	unsigned int colour = 0x80102030;
	DialogThread dialog(colour);
	ASSERT_NE(dialog.window(), nullptr);
	const auto start = [&] {
		PostMessageW(dialog.window(), WM_COMMAND, MAKEWPARAM(kEyedropperId, BN_CLICKED),
		             reinterpret_cast<LPARAM>(dialog.control(kEyedropperId)));
	};
	const auto shows = [&](unsigned int expected) {
		return PumpUntil([&] { return Read(colour) == expected; }, kPatience);
	};
	// Picking holds the pointer's capture; it ends with it.
	const auto picking = [&] {
		GUITHREADINFO info = {};
		info.cbSize = sizeof(info);
		GetGUIThreadInfo(dialog.id(), &info);
		return info.hwndCapture != nullptr;
	};
	const auto ends = [&] { return PumpUntil([&] { return !picking(); }, kPatience); };

	green.PointAt();
	start();
	ASSERT_TRUE(shows(0x80129A56)) << std::hex << Read(colour);
	purple.PointAt();
	EXPECT_TRUE(shows(0x803C1E78)) << "the colour follows the pointer: " << std::hex << Read(colour);
	EXPECT_TRUE(picking());
	PostKey(dialog.control(kEyedropperId), VK_RETURN);
	ASSERT_TRUE(ends());
	green.PointAt();
	Sleep(200);
	EXPECT_EQ(Read(colour), 0x803C1E78u) << "Enter took the colour and ended the picking";

	start();
	ASSERT_TRUE(shows(0x80129A56));
	PostKey(dialog.control(kEyedropperId), VK_ESCAPE);
	ASSERT_TRUE(ends());
	EXPECT_TRUE(shows(0x803C1E78)) << "Escape put back the colour from before";
	EXPECT_TRUE(IsWindow(dialog.window())) << "Escape ended the picking, not the dialog";

	purple.PointAt();
	start();
	green.PointAt();
	ASSERT_TRUE(shows(0x80129A56));
	PostMessageW(dialog.window(), WM_LBUTTONDOWN, MK_LBUTTON, 0);
	ASSERT_TRUE(ends());
	purple.PointAt();
	Sleep(200);
	EXPECT_EQ(Read(colour), 0x80129A56u) << "the click took the colour";

	Click(dialog, IDOK);
	ASSERT_TRUE(dialog.Finished());
	EXPECT_EQ(Read(colour), 0x80129A56u);
}

// Moved to a monitor of another DPI (WM_DPICHANGED, which Windows sends and
// Wine does not), the dialog takes the size Windows suggests and lays its
// controls out again at that scale.
TEST(ColourDialog, ScalesItsLayoutWhenTheMonitorsDpiChanges)
{
	unsigned int colour = 0x80102030;
	DialogThread dialog(colour);
	const HWND window = dialog.window();
	ASSERT_NE(window, nullptr);
	const auto size = [](HWND control) {
		RECT r = {};
		GetWindowRect(control, &r);
		return SIZE{r.right - r.left, r.bottom - r.top};
	};
	const int ids[] = {kFieldId, kSwatchId, kHexId, kPresetSwatchId, IDOK};
	std::vector<SIZE> before;
	for (const int id : ids) {
		before.push_back(size(dialog.control(id)));
	}
	RECT frame = {};
	GetWindowRect(window, &frame);
	RECT suggested = {frame.left, frame.top, frame.left + (frame.right - frame.left) * 3 / 2,
	                  frame.top + (frame.bottom - frame.top) * 3 / 2};
	SendMessageW(window, WM_DPICHANGED, MAKEWPARAM(144, 144), reinterpret_cast<LPARAM>(&suggested));
	RECT now = {};
	GetWindowRect(window, &now);
	EXPECT_EQ(now.right - now.left, suggested.right - suggested.left);
	EXPECT_EQ(now.bottom - now.top, suggested.bottom - suggested.top);
	for (size_t i = 0; i < std::size(ids); ++i) {
		const SIZE after = size(dialog.control(ids[i]));
		EXPECT_NEAR(after.cx, before[i].cx * 3 / 2, 1) << "control " << ids[i];
		EXPECT_NEAR(after.cy, before[i].cy * 3 / 2, 1) << "control " << ids[i];
	}
	PostKey(dialog.control(IDOK), VK_ESCAPE);
	ASSERT_TRUE(dialog.Finished());
}

} // namespace
