#pragma once
#include <windows.h>

#include <string>

// Whether this run has the identity of its application package, and where it
// keeps its files in either case. Installed as a package, Windows hands us
// its data folders; started any other way (from a zip or a build folder) we
// use the user's own application-data folders instead. Nothing in between:
// the two never mix within a run.
//
// Any thread. Nothing here reports: the log asks for its folder with its
// lock held. Failures are thrown as WinRtError with their HRESULT.

// What Windows answers an unpackaged process that asks for its package's
// data: APPMODEL_ERROR_NO_PACKAGE (15700) as an HRESULT.
inline constexpr HRESULT kNoPackageIdentity = static_cast<HRESULT>(0x80073D54);

enum class AppDataFolder : int { Temporary = 0, Roaming = 1 };

// The full path of the running package's temporary or roaming folder.
// Windows Runtime errors are thrown as WinRtError; another kind throws
// std::invalid_argument.
std::wstring GetAppDataFolder(AppDataFolder kind);

// True inside the package. Asked of the application-data service once per
// process; any failure other than "no package" is thrown, and the next call
// asks again.
bool HasPackageIdentity();

// The per-user roaming folder that holds the settings folder: the package's
// roaming folder, or %APPDATA% without a package.
std::wstring RoamingDataFolder();

// The folder the log files go in: the package's temporary folder, or
// %LOCALAPPDATA%\Mistpane\Logs without a package. Its parent exists on
// return, as a package's does (creating it is best effort: the log reports
// the folder it cannot create).
std::wstring LogFolder();
