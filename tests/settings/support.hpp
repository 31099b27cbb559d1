#pragma once
#include <windows.h>

#include <chrono>
#include <cstdint>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "settingssnapshot.hpp"

namespace testing_support
{

using testsupport::Settings;

// Collects what the program sends to the debugger, one entry per message,
// while the object lives. Wine hands it over as 8-bit text, so it is only
// exact for ASCII messages.
class LogCapture
{
public:
	LogCapture();
	LogCapture(const LogCapture &) = delete;
	LogCapture &operator=(const LogCapture &) = delete;
	~LogCapture();
	std::vector<std::wstring> lines() const;
};

// A fresh folder under the temporary folder, removed with its content.
class TempFolder
{
public:
	TempFolder();
	TempFolder(const TempFolder &) = delete;
	TempFolder &operator=(const TempFolder &) = delete;
	~TempFolder();
	const std::wstring &path() const { return path_; }
	std::wstring operator/(const std::wstring &name) const { return path_ + L"\\" + name; }

private:
	std::wstring path_;
};

void RemoveTree(const std::wstring &path);
void WriteBytes(const std::wstring &path, const std::string &bytes);
// Empty when the file cannot be read; `exists` tells the two apart.
std::string ReadBytes(const std::wstring &path, bool *exists = nullptr);
bool PathExists(const std::wstring &path);

// The stock files as committed in the source tree.
std::wstring SourceStockFile(const std::wstring &name);

// Closes every message box of this process while it lives and remembers its
// caption and text.
class BoxWatcher
{
public:
	struct Box {
		std::wstring caption, text;
	};
	BoxWatcher();
	BoxWatcher(const BoxWatcher &) = delete;
	BoxWatcher &operator=(const BoxWatcher &) = delete;
	~BoxWatcher();
	std::vector<Box> boxes() const;

private:
	struct State;
	State *state_;
	std::thread thread_;
};

// Polls `done` for up to `timeout`, pumping this thread's messages meanwhile.
template <typename F> bool WaitFor(F &&done, std::chrono::milliseconds timeout = std::chrono::seconds(10))
{
	const auto until = std::chrono::steady_clock::now() + timeout;
	while (!done()) {
		if (std::chrono::steady_clock::now() > until) {
			return false;
		}
		MSG message;
		while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
			TranslateMessage(&message);
			DispatchMessageW(&message);
		}
		Sleep(10);
	}
	return true;
}

} // namespace testing_support
