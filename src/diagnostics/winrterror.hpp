#pragma once
#include <windows.h>

#include <exception>

// A failed Windows Runtime call, carried as an exception until the place that
// turns it into a report.
class WinRtError : public std::exception
{
public:
	explicit WinRtError(HRESULT code) noexcept : code_(code) {}
	HRESULT code() const noexcept { return code_; }
	const char *what() const noexcept override { return "Windows Runtime call failed"; }

private:
	HRESULT code_;
};

// Throws WinRtError when `hr` is a failure.
inline void ThrowIfFailed(HRESULT hr)
{
	if (FAILED(hr)) {
		throw WinRtError(hr);
	}
}
