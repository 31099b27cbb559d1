#pragma once
#include <string>

namespace win32
{
// False for missing paths; other errors are reported at the debug level only
// and also give false.
bool IsDirectory(const std::wstring &path);
} // namespace win32
