// The colour dialog's arithmetic as tables, checked at compile time and again
// at run time for the failure message.
#include <gtest/gtest.h>

#include <string_view>

#include "colourmodel.hpp"

using namespace cpicker;

namespace
{

// Written as two one-sided comparisons, so a NaN on either side makes it false. The same absolute
// tolerance serves degrees and fractions, which is why 329.88 can stand for 360 - 60 * 128 / 255 =
// 329.882.
constexpr bool Near(double a, double b)
{
	return a - b < 0.01 && b - a < 0.01;
}

// The top byte of rgb plays no part in the comparison back: the tests mask it off and ask FromHsv
// for opacity 0x80 instead.
struct HsvCase {
	unsigned int rgb;
	Hsv hsv;
};
// Hue in degrees, saturation and brightness as fractions.
constexpr HsvCase kHsvCases[] = {
    {0xFF000000, {0, 0, 0}},
    {0xFFFFFFFF, {0, 0, 1}},
    {0xFF808080, {0, 0, 128 / 255.0}},
    {0xFFFF0000, {0, 1, 1}},
    {0xFF00FF00, {120, 1, 1}},
    {0xFF0000FF, {240, 1, 1}},
    {0xFFFFFF00, {60, 1, 1}},
    {0xFF00FFFF, {180, 1, 1}},
    {0xFFFF00FF, {300, 1, 1}},
    {0xFF336699, {210, 2 / 3.0, 0.6}},
    {0xFF800000, {0, 1, 128 / 255.0}},
    {0xFFFF0080, {329.88, 1, 1}},
    {0xFF0078D7, {206.51, 1, 215 / 255.0}},
};

constexpr bool HsvTableHolds()
{
	for (const auto &c : kHsvCases) {
		// The computed value, not the table's rounded one, goes back through FromHsv. For
		// 0xFF336699 the largest part is 153 and the smallest 51, so v = 153 / 255 = 0.6, s = 102
		// / 153 = 2/3 and h = 60 * (4 - 0.5) = 210.
		const Hsv hsv = ToHsv(c.rgb);
		if (!Near(hsv.h, c.hsv.h) || !Near(hsv.s, c.hsv.s) || !Near(hsv.v, c.hsv.v)) {
			return false;
		}
		// Back to the very same bytes, with the opacity given.
		if (FromHsv(hsv, 0x80) != ((c.rgb & 0xFFFFFFu) | 0x80000000u)) {
			return false;
		}
	}
	return true;
}
// A wrong row stops the build, and so does a ToHsv or FromHsv that can no longer be evaluated at
// compile time.
static_assert(HsvTableHolds());

TEST(ColourModel, RgbAndHsvConvertBothWays)
{
	// EXPECT checks carry on after a failure, so one run reports every bad row, with its colour in
	// hex.
	for (const auto &c : kHsvCases) {
		const Hsv hsv = ToHsv(c.rgb);
		EXPECT_NEAR(hsv.h, c.hsv.h, 0.01) << std::hex << c.rgb;
		EXPECT_NEAR(hsv.s, c.hsv.s, 0.01) << std::hex << c.rgb;
		EXPECT_NEAR(hsv.v, c.hsv.v, 0.01) << std::hex << c.rgb;
		EXPECT_EQ(FromHsv(hsv, 0x80), (c.rgb & 0xFFFFFFu) | 0x80000000u) << std::hex << c.rgb;
	}
	// Every grey and every colour of a coarse grid comes back exactly.
	for (unsigned int r = 0; r < 256; r += 15) {
		// The steps 15, 17 and 51 all divide 255, so each channel reaches both 0 and 255: 18 * 16
		// * 6 = 1728 colours.
		for (unsigned int g = 0; g < 256; g += 17) {
			for (unsigned int b = 0; b < 256; b += 51) {
				const unsigned int colour = 0xFF000000u | (r << 16) | (g << 8) | b;
				EXPECT_EQ(FromHsv(ToHsv(colour), 0xFF), colour) << std::hex << colour;
			}
		}
	}
}

struct FromHsvCase {
	Hsv hsv;
	unsigned int alpha, expected;
};
// Out-of-range parts are brought into range; the hue wraps around.
constexpr FromHsvCase kFromHsvCases[] = {
    {{360, 1, 1}, 0xFF, 0xFFFF0000},   {{-120, 1, 1}, 0x00, 0x000000FF},  {{720 + 120, 1, 1}, 0x10, 0x1000FF00},
    {{0, 2, 1}, 0xFF, 0xFFFF0000},     {{0, -1, 1}, 0xFF, 0xFFFFFFFF},    {{0, 1, 3}, 0xFF, 0xFFFF0000},
    {{120, 1, 0.5}, 0x80, 0x80008000}, {{200, 0.5, 0}, 0x42, 0x42000000}, {{90, 0, 0.5}, 0xFF, 0xFF808080},
};
// Results must match to the bit. Hue -120 wraps to 240, pure blue, and brightness 0.5 gives 127.5,
// which has to round up to 0x80.
constexpr bool FromHsvTableHolds()
{
	for (const auto &c : kFromHsvCases) {
		if (FromHsv(c.hsv, c.alpha) != c.expected) {
			return false;
		}
	}
	return true;
}
static_assert(FromHsvTableHolds());

TEST(ColourModel, OutOfRangeHsvIsBroughtIntoRange)
{
	for (const auto &c : kFromHsvCases) {
		// The message prints the input parts because the expected colour does not identify a row:
		// three of them give 0xFFFF0000.
		EXPECT_EQ(FromHsv(c.hsv, c.alpha), c.expected) << c.hsv.h << " " << c.hsv.s << " " << c.hsv.v;
	}
}

// When colour is false, expected still counts: it is the value the output must hold after the
// refusal.
struct HexCase {
	std::wstring_view text;
	bool colour;
	unsigned int expected; // with the current colour 0x80102030
};
// Its opacity is neither 0x00 nor 0xFF, so six digits that keep it, 336699 giving 0x80336699,
// can't be mistaken for a fixed default.
constexpr unsigned int kCurrent = 0x80102030;
constexpr HexCase kHexCases[] = {
    // What config.cfg takes keeps the opacity in force.
    {L"336699", true, 0x80336699},
    {L"#336699", true, 0x80336699},
    {L"#aBcDeF", true, 0x80ABCDEF},
    {L"  #336699  ", true, 0x80336699},
    // Eight digits carry their own opacity.
    {L"C0405060", true, 0xC0405060},
    {L"#c0405060", true, 0xC0405060},
    {L"0xC0405060", true, 0xC0405060},
    {L"0X00000000", true, 0x00000000},
    {L"FFFFFFFF", true, 0xFFFFFFFF},
    // Anything else is not a colour.
    {L"", false, kCurrent},
    {L"#", false, kCurrent},
    {L"3366", false, kCurrent},
    {L"#33669", false, kCurrent},
    {L"3366990", false, kCurrent},
    {L"C04050607", false, kCurrent},
    {L"GG0000", false, kCurrent},
    {L"33 66 99", false, kCurrent},
    {L"##336699", false, kCurrent},
    {L"0x336699", true, 0x80336699},
    {L"#-33669", false, kCurrent},
    {L"\uFF13\uFF13\uFF16\uFF16\uFF19\uFF19", false, kCurrent}, // full-width digits
};
constexpr bool HexTableHolds()
{
	for (const auto &c : kHexCases) {
		// Starts as the current colour, so a refused text passes only if the output still holds
		// that value afterwards.
		unsigned int colour = kCurrent;
		if (ParseHex(c.text, kCurrent, colour) != c.colour || colour != c.expected) {
			return false;
		}
	}
	return true;
}
static_assert(HexTableHolds());

TEST(ColourModel, HexTextsGoodAndBad)
{
	for (const auto &c : kHexCases) {
		unsigned int colour = kCurrent;
		EXPECT_EQ(ParseHex(c.text, kCurrent, colour), c.colour) << testing::PrintToString(std::wstring(c.text));
		EXPECT_EQ(colour, c.expected) << testing::PrintToString(std::wstring(c.text));
	}
}

constexpr bool FormatTableHolds()
{
	constexpr struct {
		unsigned int colour;
		std::wstring_view text;
	} cases[] = {
	    {0x00000000, L"00000000"}, {0xC0405060, L"C0405060"}, {0x0A0B0C0D, L"0A0B0C0D"}, {0xFFFFFFFF, L"FFFFFFFF"}};
	for (const auto &c : cases) {
		// FormatHex returns a temporary that lives until the end of this condition, so the view on
		// its text must not be kept beyond it.
		if (std::wstring_view(FormatHex(c.colour).text) != c.text) {
			return false;
		}
		unsigned int back = 0;
		// With 0 as the current colour, an opacity not read from the text would come back as 0 and
		// fail on 0xC0405060.
		if (!ParseHex(FormatHex(c.colour).text, 0, back) || back != c.colour) {
			return false;
		}
	}
	return true;
}
// The formatting table is local to the function and has no run-time twin, so a failure here does
// not name the row.
static_assert(FormatTableHolds());

struct PercentCase {
	unsigned int alpha, percent;
};
// 0..255 and the per cent shown beside it; each per cent typed gives the
// opacity that shows that per cent again.
constexpr PercentCase kPercentCases[] = {{0, 0},    {1, 0},    {2, 1},     {3, 1},    {127, 50},
                                         {128, 50}, {191, 75}, {254, 100}, {255, 100}};
constexpr bool PercentTableHolds()
{
	for (const auto &c : kPercentCases) {
		if (OpacityPercent(c.alpha) != c.percent) {
			return false;
		}
	}
	// Only this direction can round-trip: 127 and 128 both show 50, so an opacity cannot be
	// recovered from its per cent.
	for (unsigned int percent = 0; percent <= 100; ++percent) {
		if (OpacityPercent(OpacityFromPercent(percent)) != percent) {
			return false;
		}
	}
	// The ends are pinned separately because the loop would also accept 1 for 0 per cent and 254
	// for 100. Values above 100 are held at 255.
	return OpacityFromPercent(0) == 0 && OpacityFromPercent(100) == 255 && OpacityFromPercent(250) == 255;
}
static_assert(PercentTableHolds());

TEST(ColourModel, OpacityInPerCentAndBack)
{
	for (const auto &c : kPercentCases) {
		EXPECT_EQ(OpacityPercent(c.alpha), c.percent) << c.alpha;
	}
	for (unsigned int percent = 0; percent <= 100; ++percent) {
		EXPECT_EQ(OpacityPercent(OpacityFromPercent(percent)), percent);
	}
	EXPECT_EQ(OpacityFromPercent(250), 255u);
}

} // namespace
