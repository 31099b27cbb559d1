#include "platform/autostart.hpp"

// Placeholders until the startup task lands.
namespace Autostart {
void RefreshItem(HMENU) {}
void Toggle() {}
} // namespace Autostart
