#include "diagnostics/packageidentity.hpp"

#include <shlobj.h>

#include "diagnostics/msplog.hpp"
#include "diagnostics/winrterror.hpp"

namespace
{

std::wstring KnownFolder(REFKNOWNFOLDERID id)
{
	PWSTR path = nullptr;
	const HRESULT hr = SHGetKnownFolderPath(id, KF_FLAG_DEFAULT, nullptr, &path);
	std::wstring result = SUCCEEDED(hr) && path ? path : L"";
	CoTaskMemFree(path);
	ThrowIfFailed(hr);
	return result;
}

} // namespace

bool HasPackageIdentity()
{
	// Decided by the call that needs the package, never guessed from where
	// the executable lies: a packaged app can be started from any folder.
	static const bool packaged = [] {
		try {
			GetAppDataFolder(AppDataFolder::Roaming);
			return true;
		} catch (const WinRtError &error) {
			if (error.code() == kNoPackageIdentity) {
				return false;
			}
			throw;
		}
	}();
	return packaged;
}

std::wstring RoamingDataFolder()
{
	return HasPackageIdentity() ? GetAppDataFolder(AppDataFolder::Roaming) : KnownFolder(FOLDERID_RoamingAppData);
}

std::wstring LogFolder()
{
	if (HasPackageIdentity()) {
		return GetAppDataFolder(AppDataFolder::Temporary);
	}
	const std::wstring ours = KnownFolder(FOLDERID_LocalAppData) + L"\\Mistpane";
	CreateDirectoryW(ours.c_str(), nullptr);
	return ours + L"\\Logs";
}
