#pragma once
// What the settings programs share: the debugger output the program logs,
// scratch folders and files, the stock files, the boxes the program shows,
// and a fixture that leaves the defaults behind.
#include <gtest/gtest.h>
#include <windows.h>

#include <chrono>
#include <cstdint>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "settingssnapshot.hpp"
#include "testsupport.hpp"

namespace testsupport
{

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

// `text` in that code page.
std::string Encode(UINT codepage, const std::wstring &text);

// The stock files as committed in the source tree.
std::wstring SourceStockFile(const std::wstring &name);
// The bytes of the stock config.cfg; fails the case when it is missing.
std::string StockConfig();
// `text` with the first `from` replaced by `to`; fails the case when `from`
// is not in it.
std::string Replace(std::string text, const std::string &from, const std::string &to);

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

// A case that changes the settings or the window list: it starts from the
// program's defaults and leaves them, and an empty window list, behind.
class SettingsFilesTest : public ::testing::Test
{
protected:
	void SetUp() override;
	void TearDown() override;

	TempFolder folder;
};

} // namespace testsupport
