#include "platform/colorpicker.hpp"

// Placeholders until the colour picker lands.
namespace win32 {
unsigned long PickColor(unsigned int &) { return 0; }
void ClosePickers() {}
} // namespace win32
