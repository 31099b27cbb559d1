#pragma once
#include <string>

namespace win32
{
// False for missing paths; other errors are reported at the debug level only
// and also give false, because the log asks this while it holds its lock.
// Here rather than with the other file helpers so the log, below them, can
// use it too.
bool IsDirectory(const std::wstring &path);
} // namespace win32
