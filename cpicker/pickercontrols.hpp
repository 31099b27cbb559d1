#pragma once

// What the colour dialog looks like from outside: its title, the command that
// closes it, and its control identifiers (for automation and accessibility).
namespace cpicker
{
// The title reads the same in every language of the dialog's string table,
// because Mistpane and the tests find the dialog by it.
inline constexpr wchar_t kTitle[] = L"Color Picker";
// WM_COMMAND with this id and lParam 0 closes the dialog as Cancel does.
inline constexpr unsigned int kCloseCommand = 1068;

// Red, green, blue, opacity: slider ids and number-field ids, in that order.
enum Channel : int { Red = 0, Green = 1, Blue = 2, Opacity = 3 };
inline constexpr int kChannelCount = 4;
inline constexpr int kSliderId[kChannelCount] = {1001, 1002, 1003, 1004};
inline constexpr int kNumberId[kChannelCount] = {1011, 1012, 1013, 1014};
// Bit position of each channel in 0xAARRGGBB.
inline constexpr int kChannelShift[kChannelCount] = {16, 8, 0, 24};
// The opacity in per cent, beside its 0..255 number.
inline constexpr int kPercentId = 1015;
// Hue (degrees), saturation and brightness (per cent) number fields.
enum HsvPart : int { Hue = 0, Saturation = 1, Brightness = 2 };
inline constexpr int kHsvCount = 3;
inline constexpr int kHsvNumberId[kHsvCount] = {1016, 1017, 1018};
// The AARRGGBB field and the preview swatch. OK and Cancel are IDOK and IDCANCEL.
inline constexpr int kHexId = 1020;
inline constexpr int kSwatchId = 1021;
// The hue (across) and saturation (up) field, the brightness slider beside it
// (0..100, full brightness at the top), the note that the hex text is not a
// colour (visible only then), the eyedropper button and the line naming the
// look the colour belongs to.
inline constexpr int kFieldId = 1022;
inline constexpr int kBrightnessId = 1023;
inline constexpr int kHexErrorId = 1024;
inline constexpr int kEyedropperId = 1025;
inline constexpr int kSubjectId = 1026;
// The swatch buttons: Windows' accent colour with its shades (darkest to
// lightest, the accent itself in the middle), the presets, and the recent
// colours (newest first). A swatch without a colour is disabled.
inline constexpr int kAccentCount = 7, kPresetCount = 8, kRecentCount = 8;
inline constexpr int kAccentSwatchId = 1100;
inline constexpr int kPresetSwatchId = 1110;
inline constexpr int kRecentSwatchId = 1120;
// The file of recent colours in the folder the program names: one AARRGGBB
// per line, newest first.
inline constexpr wchar_t kRecentFileName[] = L"recent-colors.txt";
} // namespace cpicker
