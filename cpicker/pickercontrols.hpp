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
// The AARRGGBB field and the preview swatch. OK and Cancel are IDOK and IDCANCEL.
inline constexpr int kHexId = 1020;
inline constexpr int kSwatchId = 1021;
} // namespace cpicker
