/*
 * Tells whether a path names an existing directory; a failed lookup counts as no, and causes other
 * than a missing file or path go to the debugger output.
 */
#include "diagnostics/folder.hpp"

#include <windows.h>

#include "diagnostics/errorreporting.hpp"

bool win32::IsDirectory(const std::wstring &path)
{
	const DWORD attributes = GetFileAttributesW(path.c_str());
	if (attributes != INVALID_FILE_ATTRIBUTES) {
		return attributes & FILE_ATTRIBUTE_DIRECTORY;
	}
	const DWORD error = GetLastError();
	if (error != ERROR_FILE_NOT_FOUND && error != ERROR_PATH_NOT_FOUND) {
		ErrorHandle(HRESULT_FROM_WIN32(error), ErrorLevel::Debug, L"无法检查目录是否存在。");
	}
	return false;
}
