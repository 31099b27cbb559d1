/*
 * Looks up activation factories in one fixed table and tells the code behind them where the
 * package's files live and whether the process counts as packaged. Both answers come from
 * environment variables read afresh on each call.
 */
#include "packageservices.hpp"

#include <shlobj.h>
#include <winstring.h>

#include <cstdlib>
#include <cwchar>

#include "standinobject.hpp"

namespace
{

using FactoryMaker = HRESULT (*)(IActivationFactory **factory);

struct ActivatableClass {
	const wchar_t *name;
	FactoryMaker make;
};

// Every runtime class this DLL serves; register.sh registers the same names.
constexpr ActivatableClass classes[] = {
    {L"Windows.Storage.ApplicationData", standin::MakeApplicationDataFactory},
    {L"Windows.ApplicationModel.StartupTask", standin::MakeStartupTaskFactory},
};

} // namespace

namespace standin
{

std::wstring PackageRoot()
{
	wchar_t override_root[MAX_PATH * 4];
	const DWORD length = GetEnvironmentVariableW(L"MISTPANE_PACKAGE_ROOT", override_root, ARRAYSIZE(override_root));
	// On success the length excludes the terminator; when the buffer is too small it is the size
	// needed, so a path of 1040 characters or more falls through to the default.
	if (length > 0 && length < ARRAYSIZE(override_root)) {
		return std::wstring(override_root, length);
	}

	PWSTR local = nullptr;
	std::wstring root;
	if (SUCCEEDED(SHGetKnownFolderPath(FOLDERID_LocalAppData, KF_FLAG_DEFAULT, nullptr, &local))) {
		root = local;
	}
	CoTaskMemFree(local);
	return root + L"\\Packages\\" MISTPANE_PACKAGE_FAMILY;
}

HRESULT PackageError()
{
	constexpr HRESULT kNoPackage = static_cast<HRESULT>(0x80073D54); // APPMODEL_ERROR_NO_PACKAGE
	wchar_t value[16];
	const DWORD length = GetEnvironmentVariableW(L"MISTPANE_UNPACKAGED", value, ARRAYSIZE(value));
	if (length == 0 || length >= ARRAYSIZE(value)) {
		return S_OK;
	}
	// Base 0 takes decimal and 0x forms: "0x80004005" comes back as E_FAIL, and "0" or text with
	// no leading number as S_OK.
	const auto number = static_cast<HRESULT>(std::wcstoul(value, nullptr, 0));
	return number == 1 ? kNoPackage : number;
}

} // namespace standin

extern "C" __declspec(dllexport) HRESULT WINAPI DllGetActivationFactory(HSTRING class_id, IActivationFactory **factory)
{
	if (!factory) {
		return E_POINTER;
	}
	*factory = nullptr;
	const wchar_t *name = WindowsGetStringRawBuffer(class_id, nullptr);
	// Names must match exactly, including case.
	for (const auto &c : classes) {
		if (name && std::wcscmp(name, c.name) == 0) {
			return c.make(factory);
		}
	}
	return CLASS_E_CLASSNOTAVAILABLE;
}

extern "C" __declspec(dllexport) HRESULT WINAPI DllCanUnloadNow()
{
	// S_FALSE keeps the DLL loaded while an object still needs its code.
	return standin::live_objects == 0 ? S_OK : S_FALSE;
}
