/*
 * Closes the owned handle; an empty one counts as success.
 */
#include "platform/filehandle.hpp"

#include "diagnostics/errorreporting.hpp"

bool FileHandle::close() noexcept
{
	if (!*this) {
		return true;
	}
	// Emptied first, so the destructor never retries a failed close.
	const HANDLE handle = std::exchange(handle_, INVALID_HANDLE_VALUE);
	if (!CloseHandle(handle)) {
		LastErrorHandle(ErrorLevel::Log, L"Failed to close a file.");
		return false;
	}
	return true;
}
