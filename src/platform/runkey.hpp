#pragma once
#include <windows.h>

#include <string>

#include "platform/winrtstartuptask.hpp"

// Start at sign-in for a run without a package: the value "Mistpane" in the
// current user's Run key, holding the quoted path of the executable, and the
// mark Task Manager keeps for it under Explorer\StartupApproved\Run. Plain
// registry calls, so any thread; the caller reports what fails (only a key
// that will not close is logged here, by its owner).
namespace RunKey
{
using winrt_abi::StartupTaskState;

// The state as the package's startup task would give it for `exe`:
//   no value, or a value naming another executable (the folder was moved)  Disabled
//   the value names `exe`                                                   Enabled
//   a value that Task Manager switched off                                  DisabledByUser
// Fails with the HRESULT of a registry error; a missing key or value is no
// error.
HRESULT GetState(const std::wstring &exe, StartupTaskState &state);

// Writes the value for `exe`, replacing whatever it held.
HRESULT Enable(const std::wstring &exe);

// Removes the value; a missing one is no error.
HRESULT Disable();
} // namespace RunKey
