#pragma once
#include <string_view>

// The colour dialog's arithmetic, apart from any window so that tests can
// drive it with tables: 0xAARRGGBB values, their hue, saturation and
// brightness, opacity in per cent, and the hex texts the dialog takes.
namespace cpicker
{

// Hue in degrees [0, 360), saturation and brightness in [0, 1]. Kept by the
// dialog beside the RGB value, so that a grey or black does not lose the hue
// and saturation the user set.
struct Hsv {
	double h = 0, s = 0, v = 0;
};

constexpr unsigned int Channel(unsigned int colour, int shift)
{
	return (colour >> shift) & 0xFFu;
}

constexpr int Round(double value)
{
	return value < 0 ? -static_cast<int>(-value + 0.5) : static_cast<int>(value + 0.5);
}

// The hue, saturation and brightness of the colour's red, green and blue;
// its opacity does not count. A grey has hue 0 and saturation 0.
constexpr Hsv ToHsv(unsigned int colour)
{
	const double r = Channel(colour, 16) / 255.0, g = Channel(colour, 8) / 255.0, b = Channel(colour, 0) / 255.0;
	const double high = r > g ? (r > b ? r : b) : (g > b ? g : b);
	const double low = r < g ? (r < b ? r : b) : (g < b ? g : b);
	const double range = high - low;
	Hsv hsv;
	hsv.v = high;
	hsv.s = high > 0 ? range / high : 0;
	if (range > 0) {
		double h;
		if (high == r) {
			h = (g - b) / range;
		} else if (high == g) {
			h = 2 + (b - r) / range;
		} else {
			h = 4 + (r - g) / range;
		}
		h *= 60;
		hsv.h = h < 0 ? h + 360 : h;
	}
	return hsv;
}

// The colour of that hue, saturation and brightness, with `alpha` as its
// opacity (0..255). Out-of-range inputs are brought into range.
constexpr unsigned int FromHsv(Hsv hsv, unsigned int alpha)
{
	double h = hsv.h;
	while (h >= 360) {
		h -= 360;
	}
	while (h < 0) {
		h += 360;
	}
	const double s = hsv.s < 0 ? 0 : hsv.s > 1 ? 1 : hsv.s;
	const double v = hsv.v < 0 ? 0 : hsv.v > 1 ? 1 : hsv.v;
	const double sector = h / 60;
	const int i = static_cast<int>(sector);
	const double f = sector - i;
	const double p = v * (1 - s), q = v * (1 - s * f), t = v * (1 - s * (1 - f));
	double r = v, g = t, b = p;
	switch (i) {
	case 1:
		r = q, g = v, b = p;
		break;
	case 2:
		r = p, g = v, b = t;
		break;
	case 3:
		r = p, g = q, b = v;
		break;
	case 4:
		r = t, g = p, b = v;
		break;
	case 5:
		r = v, g = p, b = q;
		break;
	default:
		break;
	}
	const auto byte = [](double x) { return static_cast<unsigned int>(Round(x * 255)); };
	return ((alpha & 0xFFu) << 24) | (byte(r) << 16) | (byte(g) << 8) | byte(b);
}

// Opacity 0..255 as the per cent the dialog shows, and back.
constexpr unsigned int OpacityPercent(unsigned int alpha)
{
	return (alpha * 100 + 127) / 255;
}
constexpr unsigned int OpacityFromPercent(unsigned int percent)
{
	return ((percent > 100 ? 100 : percent) * 255 + 50) / 100;
}

// A colour in the hex field: "RRGGBB" and "#RRGGBB" as config.cfg writes them
// (the opacity stays that of `current`), or "AARRGGBB", also after "#" or
// "0x"; blanks around it are allowed, digits in either case. False for any
// other text, which changes nothing.
constexpr bool ParseHex(std::wstring_view text, unsigned int current, unsigned int &colour)
{
	while (!text.empty() && text.front() == L' ') {
		text.remove_prefix(1);
	}
	while (!text.empty() && text.back() == L' ') {
		text.remove_suffix(1);
	}
	if (text.starts_with(L'#')) {
		text.remove_prefix(1);
	} else if (text.starts_with(L"0x") || text.starts_with(L"0X")) {
		text.remove_prefix(2);
	}
	if (text.size() != 6 && text.size() != 8) {
		return false;
	}
	unsigned int value = 0;
	for (const wchar_t c : text) {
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
	colour = text.size() == 6 ? (current & 0xFF000000u) | value : value;
	return true;
}

// "AARRGGBB" in upper case, as the hex field shows a colour.
struct HexText {
	wchar_t text[9] = {};
};
constexpr HexText FormatHex(unsigned int colour)
{
	HexText hex;
	for (int i = 0; i < 8; ++i) {
		const unsigned int digit = (colour >> (28 - 4 * i)) & 0xFu;
		hex.text[i] = static_cast<wchar_t>(digit < 10 ? L'0' + digit : L'A' + digit - 10);
	}
	return hex;
}

// A shade for the preset row and the accent fallback: the colour's
// brightness scaled by `factor` (lighter above 1, towards white once full).
constexpr unsigned int Shade(unsigned int colour, double factor)
{
	const auto mix = [&](unsigned int channel) {
		const double x = factor <= 1 ? channel * factor : channel + (255 - channel) * (factor - 1);
		return static_cast<unsigned int>(Round(x < 0 ? 0 : x > 255 ? 255 : x));
	};
	return (colour & 0xFF000000u) | (mix(Channel(colour, 16)) << 16) | (mix(Channel(colour, 8)) << 8) |
	       mix(Channel(colour, 0));
}

} // namespace cpicker
