#pragma once
#include <windows.h>

// Keeps the clipboard open for the lifetime of the object.
class ClipboardContext
{
public:
	ClipboardContext() noexcept;
	ClipboardContext(const ClipboardContext &) = delete;
	ClipboardContext &operator=(const ClipboardContext &) = delete;
	~ClipboardContext();

	explicit operator bool() const noexcept { return open_; }

private:
	bool open_;
};
