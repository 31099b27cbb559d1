#include "config/paths.hpp"

// Placeholders until the settings storage lands.
void GetPaths() {}
void ApplyStock(const std::wstring &) {}
void CheckFirstRun() {}
