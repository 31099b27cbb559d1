#include "config/paths.hpp"

#include <windows.h>
#include <pathcch.h>

#include <mutex>

#include "diagnostics/handles.hpp"
#include "diagnostics/errorreporting.hpp"
#include "diagnostics/msplog.hpp"
#include "diagnostics/packageidentity.hpp"
#include "diagnostics/winrterror.hpp"
#include "platform/win32.hpp"

namespace
{

const wchar_t kConfigFileName[] = L"config.cfg";
const wchar_t kExcludeFileName[] = L"dynamic-ws-exclude.csv";

// False (and reported at `level`) when the shell could not combine them.
bool Combine(const std::wstring &folder, const std::wstring &name, std::wstring &combined, ErrorLevel level,
             unsigned message)
{
	LocalBlock<wchar_t> buffer;
	const HRESULT hr = PathAllocCombine(folder.c_str(), name.c_str(), PATHCCH_ALLOW_LONG_PATHS, buffer.put());
	if (!ErrorHandle(hr, level, ReportText(message))) {
		return false;
	}
	combined = buffer.get();
	return true;
}

} // namespace

Paths GetPaths()
{
	std::wstring roaming;
	try {
		roaming = RoamingDataFolder();
	} catch (const WinRtError &error) {
		ErrorHandle(error.code(), ErrorLevel::Fatal, ReportText(IDS_ERR_APPDATA_FOLDER));
		return {};
	}

	Paths paths;
	if (Combine(roaming, L"Mistpane", paths.config_folder, ErrorLevel::Fatal, IDS_ERR_COMBINE_APPDATA) &&
	    Combine(paths.config_folder, kConfigFileName, paths.config_file, ErrorLevel::Fatal, IDS_ERR_COMBINE_CONFIG) &&
	    Combine(paths.config_folder, kExcludeFileName, paths.exclude_file, ErrorLevel::Fatal,
	            IDS_ERR_COMBINE_EXCLUDE)) {
		return paths;
	}
	return {};
}

bool ApplyStock(const Paths &paths, const std::wstring &file)
{
	std::wstring exe_folder = win32::GetExeLocation();
	exe_folder.erase(exe_folder.find_last_of(L"/\\") + 1);

	std::wstring stock, target;
	if (!Combine(exe_folder, file, stock, ErrorLevel::Error, IDS_ERR_COMBINE_EXE_CONFIG) ||
	    !Combine(paths.config_folder, file, target, ErrorLevel::Error, IDS_ERR_COMBINE_CONFIG)) {
		return false;
	}

	if (!win32::IsDirectory(paths.config_folder) && !CreateDirectoryW(paths.config_folder.c_str(), nullptr)) {
		LastErrorHandle(ErrorLevel::Error, ReportText(IDS_ERR_CREATE_CONFIG_FOLDER));
		return false;
	}
	// The user's file is kept beside it before the stock one takes its place,
	// so a reset chosen by mistake can be undone by hand; only the newest
	// copy is kept. Without that copy nothing is replaced.
	if (win32::FileExists(target)) {
		const std::wstring backup = target + L".bak";
		if (!CopyFileW(target.c_str(), backup.c_str(), FALSE)) {
			LastErrorHandle(ErrorLevel::Error, ReportText(IDS_ERR_KEEP_COPY, {backup}));
			return false;
		}
		Log::OutputMessage(L"Kept a copy of " + target + L" as " + backup +
		                   L" before putting the default one in its place.");
	}
	if (!CopyFileW(stock.c_str(), target.c_str(), FALSE)) {
		LastErrorHandle(ErrorLevel::Error, ReportText(IDS_ERR_COPY_STOCK));
		return false;
	}
	return true;
}

void ReportFileInPlaceOfFolder(const std::wstring &folder, HeldBoxes &boxes)
{
	// The folder last said so, and its lock: never held around the report.
	static std::mutex lock;
	static std::wstring said;
	bool again;
	{
		// Test and update share one lock, so of two threads reporting the same folder only one
		// sees it as new.
		std::lock_guard guard(lock);
		again = said == folder;
		said = folder;
	}
	const UiText message = ReportText(IDS_SETTINGS_FOLDER_IS_FILE, {folder});
	if (again) {
		ErrorHandle(HRESULT_FROM_WIN32(ERROR_DIRECTORY), ErrorLevel::Log, message);
	} else {
		HeldErrorHandle(boxes, HRESULT_FROM_WIN32(ERROR_DIRECTORY), message);
	}
}

void CheckFirstRun(const Paths &paths, HeldBoxes &later)
{
	if (GetFileAttributesW(paths.config_folder.c_str()) != INVALID_FILE_ATTRIBUTES &&
	    !win32::IsDirectory(paths.config_folder)) {
		// No first run: the user's settings may be one rename away.
		ReportFileInPlaceOfFolder(paths.config_folder, later);
		return;
	}
	if (!win32::IsDirectory(paths.config_folder)) {
		// Held for after the icon: the welcome tells the user where to find it.
		later.Inform(ShownText(IDS_WELCOME, {paths.config_folder}));
	}
	if (!win32::FileExists(paths.config_file)) {
		ApplyStock(paths, kConfigFileName);
	}
	if (!win32::FileExists(paths.exclude_file)) {
		ApplyStock(paths, kExcludeFileName);
	}
}
