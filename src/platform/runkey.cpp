#include "platform/runkey.hpp"

#include <vector>

#include "diagnostics/handles.hpp"

namespace
{

constexpr wchar_t kRunKey[] = L"Software\\Microsoft\\Windows\\CurrentVersion\\Run";
constexpr wchar_t kApprovedKey[] = L"Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\StartupApproved\\Run";
constexpr wchar_t kValueName[] = L"Mistpane";

bool Missing(LSTATUS status)
{
	return status == ERROR_FILE_NOT_FOUND || status == ERROR_PATH_NOT_FOUND;
}

// The value's bytes, or ERROR_FILE_NOT_FOUND when it (or its key) is missing.
// RRF_RT_REG_SZ takes an expandable string too, expanded.
LSTATUS ReadValue(const wchar_t *key, DWORD types, std::vector<BYTE> &data)
{
	for (;;) {
		DWORD size = static_cast<DWORD>(data.size());
		const LSTATUS status = RegGetValueW(HKEY_CURRENT_USER, key, kValueName, types, nullptr,
		                                    data.empty() ? nullptr : data.data(), &size);
		if (status == ERROR_SUCCESS && !data.empty()) {
			data.resize(size);
			return status;
		}
		if (status != ERROR_SUCCESS && status != ERROR_MORE_DATA) {
			return status;
		}
		data.resize(size ? size : 1); // the value changed size under us: read again
	}
}

// The path a command line starts with: inside its quotes, or all of it.
std::wstring CommandPath(const std::wstring &command)
{
	if (!command.empty() && command.front() == L'"') {
		const size_t close = command.find(L'"', 1);
		return command.substr(1, close == std::wstring::npos ? std::wstring::npos : close - 1);
	}
	return command;
}

bool SamePath(const std::wstring &a, const std::wstring &b)
{
	return CompareStringOrdinal(a.c_str(), static_cast<int>(a.size()), b.c_str(), static_cast<int>(b.size()), TRUE) ==
	       CSTR_EQUAL;
}

} // namespace

namespace RunKey
{

HRESULT GetState(const std::wstring &exe, StartupTaskState &state)
{
	state = StartupTaskState::Disabled;
	std::vector<BYTE> command;
	LSTATUS status = ReadValue(kRunKey, RRF_RT_REG_SZ, command);
	if (Missing(status)) {
		return S_OK;
	}
	if (status != ERROR_SUCCESS) {
		return HRESULT_FROM_WIN32(status);
	}

	// Task Manager marks an entry it switched off with an odd first byte
	// (03 followed by the time) in a binary value; an even one, or none at
	// all, leaves it on. A mark we cannot read (another type, written by some
	// other tool) says nothing about Task Manager: the Run value alone
	// decides, so the item can still be turned off.
	std::vector<BYTE> approval;
	status = ReadValue(kApprovedKey, RRF_RT_REG_BINARY, approval);
	if (status == ERROR_SUCCESS && !approval.empty() && (approval[0] & 1) != 0) {
		state = StartupTaskState::DisabledByUser;
		return S_OK;
	}

	const std::wstring text(reinterpret_cast<const wchar_t *>(command.data()), command.size() / sizeof(wchar_t));
	if (SamePath(CommandPath(text.c_str()), exe)) {
		state = StartupTaskState::Enabled;
	}
	return S_OK;
}

HRESULT Enable(const std::wstring &exe)
{
	RegistryKey key;
	LSTATUS status =
	    RegCreateKeyExW(HKEY_CURRENT_USER, kRunKey, 0, nullptr, 0, KEY_SET_VALUE, nullptr, key.put(), nullptr);
	if (status == ERROR_SUCCESS) {
		const std::wstring command = L"\"" + exe + L"\"";
		status = RegSetValueExW(key.get(), kValueName, 0, REG_SZ, reinterpret_cast<const BYTE *>(command.c_str()),
		                        static_cast<DWORD>((command.size() + 1) * sizeof(wchar_t)));
	}
	return HRESULT_FROM_WIN32(status);
}

HRESULT Disable()
{
	RegistryKey key;
	LSTATUS status = RegOpenKeyExW(HKEY_CURRENT_USER, kRunKey, 0, KEY_SET_VALUE, key.put());
	if (status == ERROR_SUCCESS) {
		status = RegDeleteValueW(key.get(), kValueName);
	}
	return Missing(status) ? S_OK : HRESULT_FROM_WIN32(status);
}

} // namespace RunKey
