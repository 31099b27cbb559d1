#include "config/paths.hpp"

#include <windows.h>
#include <pathcch.h>

#include <mutex>

#include "diagnostics/autofree.hpp"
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
             const wchar_t *message)
{
	AutoFree::Local<wchar_t> buffer;
	const HRESULT hr = PathAllocCombine(folder.c_str(), name.c_str(), PATHCCH_ALLOW_LONG_PATHS, buffer.put());
	if (!ErrorHandle(hr, level, message)) {
		return false;
	}
	combined = buffer.get();
	return true;
}

} // namespace

void GetPaths()
{
	std::wstring roaming;
	try {
		roaming = RoamingDataFolder();
	} catch (const WinRtError &error) {
		ErrorHandle(error.code(), ErrorLevel::Fatal, L"获取应用程序文件夹路径失败！");
		return;
	}

	std::wstring folder, file, exclude;
	if (Combine(roaming, L"Mistpane", folder, ErrorLevel::Fatal, L"无法合并 AppData 文件夹和应用程序名称！") &&
	    Combine(folder, kConfigFileName, file, ErrorLevel::Fatal, L"无法合并配置文件夹和配置文件！") &&
	    Combine(folder, kExcludeFileName, exclude, ErrorLevel::Fatal, L"无法合并配置文件夹和排除文件！")) {
		config_folder = std::move(folder);
		config_file = std::move(file);
		exclude_file = std::move(exclude);
	}
}

bool ApplyStock(const std::wstring &file)
{
	std::wstring exe_folder = win32::GetExeLocation();
	exe_folder.erase(exe_folder.find_last_of(L"/\\") + 1);

	std::wstring stock, target;
	if (!Combine(exe_folder, file, stock, ErrorLevel::Error, L"无法合并可执行文件文件夹和配置文件！") ||
	    !Combine(config_folder, file, target, ErrorLevel::Error, L"无法合并配置文件夹和配置文件！")) {
		return false;
	}

	if (!win32::IsDirectory(config_folder) && !CreateDirectoryW(config_folder.c_str(), nullptr)) {
		LastErrorHandle(ErrorLevel::Error, L"创建配置文件目录失败！");
		return false;
	}
	if (!CopyFileW(stock.c_str(), target.c_str(), FALSE)) {
		LastErrorHandle(ErrorLevel::Error, L"复制默认配置文件失败！");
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
		std::lock_guard guard(lock);
		again = said == folder;
		said = folder;
	}
	const std::wstring message = L"设置文件夹的位置上是一个文件，设置无法读取或保存，请将它移走：" + folder;
	if (again) {
		ErrorHandle(HRESULT_FROM_WIN32(ERROR_DIRECTORY), ErrorLevel::Log, message.c_str());
	} else {
		HeldErrorHandle(boxes, HRESULT_FROM_WIN32(ERROR_DIRECTORY), message.c_str());
	}
}

void CheckFirstRun()
{
	if (GetFileAttributesW(config_folder.c_str()) != INVALID_FILE_ATTRIBUTES && !win32::IsDirectory(config_folder)) {
		// No first run: the user's settings may be one rename away.
		HeldBoxes boxes;
		ReportFileInPlaceOfFolder(config_folder, boxes);
		boxes.Show();
		return;
	}
	if (!win32::IsDirectory(config_folder)) {
		const std::wstring text =
		    L"欢迎使用 Mistpane!\n\n"
		    L"您可以使用任务栏图标来调整任务栏外观。如果您擅长，还可以直接编辑位于以下位置的配置文件: \"" +
		    config_folder + L"\"";
		MessageBoxW(nullptr, text.c_str(), L"Mistpane", MB_ICONINFORMATION | MB_SETFOREGROUND);
	}
	if (!win32::FileExists(config_file)) {
		ApplyStock(kConfigFileName);
	}
	if (!win32::FileExists(exclude_file)) {
		ApplyStock(kExcludeFileName);
	}
}
