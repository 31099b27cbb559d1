#pragma once
#include <string>

// Set once by GetPaths at start; main thread only afterwards.
inline std::wstring config_folder;
inline std::wstring config_file;
inline std::wstring exclude_file;

void GetPaths();
// Copies the stock file of that name from beside the executable into the
// settings folder, creating the folder if needed.
void ApplyStock(const std::wstring &file);
void CheckFirstRun();
