#pragma once
#include <mutex>
#include <string>

// Serialises reading and writing config.cfg; does not guard the settings.
inline std::mutex config_mutex;

void ParseConfigFile(const std::wstring &path);
void SaveConfigFile(const std::wstring &path);
