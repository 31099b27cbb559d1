#include "app/taskbars.hpp"

// Placeholder until taskbar discovery lands.
void RefreshHandles() {}
