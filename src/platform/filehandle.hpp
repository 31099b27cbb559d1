#pragma once
#include <windows.h>

#include <utility>

// Owns one kernel file handle. A failed close is only logged.
class FileHandle
{
public:
	FileHandle() noexcept = default;
	explicit FileHandle(HANDLE handle) noexcept : handle_(handle) {}
	FileHandle(FileHandle &&other) noexcept : handle_(std::exchange(other.handle_, INVALID_HANDLE_VALUE)) {}
	FileHandle &operator=(FileHandle &&other) noexcept
	{
		if (this != &other) {
			close();
			handle_ = std::exchange(other.handle_, INVALID_HANDLE_VALUE);
		}
		return *this;
	}
	FileHandle(const FileHandle &) = delete;
	FileHandle &operator=(const FileHandle &) = delete;
	~FileHandle() { close(); }

	HANDLE get() const noexcept { return handle_; }
	explicit operator bool() const noexcept { return handle_ != INVALID_HANDLE_VALUE && handle_ != nullptr; }
	// Closes now; false (and logged) when the system refused.
	bool close() noexcept;

private:
	HANDLE handle_ = INVALID_HANDLE_VALUE;
};
