#include "config/configfile.hpp"

// Placeholders until the configuration file lands.
void ParseConfigFile(const std::wstring &) {}
void SaveConfigFile(const std::wstring &) {}
