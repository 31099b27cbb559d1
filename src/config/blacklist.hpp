#pragma once
#include <string>

#include "windows/window.hpp"

void ParseBlacklistFile(const std::wstring &path);
// True when the window matches an entry; remembered per window.
bool IsBlacklisted(const Window &window);
void ClearBlacklistCache();
// Forgets the remembered answer for one window (name change, destruction).
void ForgetBlacklisted(const Window &window);
