#pragma once
// What a user sees on the desktop, read from outside the program: top-level
// windows of a process, message boxes and their texts, the open menu, files.
#include <windows.h>

#include <chrono>
#include <cstdio>
#include <source_location>
#include <string>
#include <thread>
#include <vector>

#include "testsupport.hpp"

// Polls `done` until it holds or `timeout_ms` pass; true when it held. When
// the time runs out it prints where it was called and how long it waited, so
// the assertion that fails on it explains itself.
template <typename F>
bool WaitFor(F &&done, DWORD timeout_ms, DWORD poll_ms = 5,
             std::source_location where = std::source_location::current())
{
	const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
	for (;;) {
		if (done()) {
			return true;
		}
		if (std::chrono::steady_clock::now() >= end) {
			std::printf("WaitFor at %s:%u: the condition did not hold within %lu ms\n", where.file_name(),
			            unsigned(where.line()), timeout_ms);
			return false;
		}
		std::this_thread::sleep_for(std::chrono::milliseconds(poll_ms));
	}
}

// Top-level windows of a process with that class (and title, unless empty).
std::vector<HWND> ProcessWindows(DWORD process_id, const std::wstring &classname, const std::wstring &title = {});

std::wstring WindowText(HWND window);
std::wstring ClassName(HWND window);

// A visible message box of that process with that caption, or null.
HWND FindMessageBox(DWORD process_id, const std::wstring &caption);
// Its message text (the longest static text in it).
std::wstring MessageBoxText(HWND box);
// Presses its first push button, as a user would.
void PressButton(HWND box);

// The visible popup menus ("#32768") of a process, in z-order (top first).
std::vector<HWND> OpenMenus(DWORD process_id);
// Presses Escape on the open menu of that process: its top menu closes.
bool CloseMenu(DWORD process_id);

using testsupport::PeekTransparent;
using testsupport::PeekVisible;

// Files. Missing files read as empty.
std::string ReadBytes(const std::wstring &path);
bool WriteBytes(const std::wstring &path, const std::string &bytes);
bool Exists(const std::wstring &path);
// Removes a folder and everything in it; true when it is gone afterwards.
bool RemoveTree(const std::wstring &path);
std::vector<std::wstring> FilesIn(const std::wstring &folder);
