#include "diagnostics/packageidentity.hpp"

#include <roapi.h>
#include <shlobj.h>
#include <winstring.h>
#include <wrl/client.h>

#include <stdexcept>

#include "diagnostics/uniqueowner.hpp"
#include "diagnostics/winrterror.hpp"
#include "diagnostics/winrtstorage.hpp"

using Microsoft::WRL::ComPtr;

namespace
{

// WindowsDeleteString always answers S_OK (its documentation says so), and
// the log asks for its folder here with its lock held, where nothing may
// report: so no failure is looked for.
using UniqueHstring = UniqueOwner<HSTRING, WindowsDeleteString, owner::IgnoreFailure>;

std::wstring KnownFolder(REFKNOWNFOLDERID id)
{
	PWSTR path = nullptr;
	const HRESULT hr = SHGetKnownFolderPath(id, KF_FLAG_DEFAULT, nullptr, &path);
	std::wstring result = SUCCEEDED(hr) && path ? path : L"";
	// Freed on failure too, as the shell requires, and null is accepted; throwing first would leak
	// the buffer.
	CoTaskMemFree(path);
	ThrowIfFailed(hr);
	return result;
}

ComPtr<winrt_abi::IApplicationData> CurrentApplicationData()
{
	using winrt_abi::RuntimeClass_ApplicationData;
	HSTRING_HEADER header;
	HSTRING name;
	// The string reference borrows the constant's characters and the header, so it needs no
	// WindowsDeleteString but must not outlive either. ARRAYSIZE counts the terminator, hence the
	// minus one.
	ThrowIfFailed(WindowsCreateStringReference(RuntimeClass_ApplicationData,
	                                           ARRAYSIZE(RuntimeClass_ApplicationData) - 1, &header, &name));
	ComPtr<winrt_abi::IApplicationDataStatics> statics;
	ThrowIfFailed(RoGetActivationFactory(name, __uuidof(winrt_abi::IApplicationDataStatics),
	                                     reinterpret_cast<void **>(statics.GetAddressOf())));
	ComPtr<IInspectable> current;
	ThrowIfFailed(statics->get_Current(current.GetAddressOf()));
	ComPtr<winrt_abi::IApplicationData> data;
	ThrowIfFailed(current.As(&data));
	return data;
}
} // namespace

std::wstring GetAppDataFolder(AppDataFolder kind)
{
	// Obtained once for the process; a failure is retried by the next caller.
	static const ComPtr<winrt_abi::IApplicationData> data = CurrentApplicationData();

	ComPtr<IInspectable> folder;
	switch (kind) {
	case AppDataFolder::Temporary:
		ThrowIfFailed(data->get_TemporaryFolder(folder.GetAddressOf()));
		break;
	case AppDataFolder::Roaming:
		ThrowIfFailed(data->get_RoamingFolder(folder.GetAddressOf()));
		break;
	default:
		throw std::invalid_argument("type was not one of the known values");
	}

	ComPtr<winrt_abi::IStorageItem> item;
	ThrowIfFailed(folder.As(&item));
	UniqueHstring path;
	ThrowIfFailed(item->get_Path(path.put()));
	UINT32 length = 0;
	const wchar_t *raw = WindowsGetStringRawBuffer(path.get(), &length);
	// Copies the characters before `path` deletes the string that owns the buffer.
	return std::wstring(raw ? raw : L"", length);
}

bool HasPackageIdentity()
{
	// Decided by the call that needs the package, never guessed from where
	// the executable lies: a packaged app can be started from any folder.
	static const bool packaged = [] {
		try {
			// The folder itself is dropped; only whether the call throws matters.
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
	// CreateDirectoryW makes one level at a time, so this parent has to exist before the log
	// creates the last folder. The result is ignored because the folder normally exists already.
	CreateDirectoryW(ours.c_str(), nullptr);
	return ours + L"\\Logs";
}
