#pragma once
#include <windows.h>

#include <string>

namespace win32
{
// Switches on the process-mitigation policies we run under, in a fixed order.
// Each policy the system refuses is logged and skipped; the rest still apply.
// Main thread, early in the run: the libraries we import are already
// loaded by then, and no unsigned library can be loaded afterwards.
void HardenProcess();

// The image-load policy word for an executable at `exe_path`: never images
// with a low mandatory label, system32 first, and no remote images unless
// the executable itself lies on a network drive (else it could not load its
// own libraries). Logs when the volume cannot be found and leaves remote
// images allowed.
DWORD ImageLoadPolicyFlags(const std::wstring &exe_path);
} // namespace win32
