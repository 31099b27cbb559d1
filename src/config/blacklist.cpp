#include "config/blacklist.hpp"

// Placeholders until the blacklist lands: no window is blacklisted.
void ParseBlacklistFile(const std::wstring &) {}
bool IsBlacklisted(const Window &) { return false; }
void ClearBlacklistCache() {}
void ForgetBlacklisted(const Window &) {}
