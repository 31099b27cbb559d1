#pragma once
#include <windows.h>

#include <functional>
#include <string>
#include <unordered_map>

#include "windows/window.hpp"

// One registered window class whose window procedure hands every message to a
// callback kept per class atom. Main thread only; not copyable (the atom is
// registered once and unregistered once).
class WindowClass
{
public:
	using callback_t = std::function<LRESULT(const Window &, unsigned, WPARAM, LPARAM)>;

	// `icon` is a resource name or MAKEINTRESOURCE id in `instance`; the class
	// still registers when it cannot be loaded.
	WindowClass(callback_t callback, const std::wstring &name, const wchar_t *icon, unsigned style = 0,
	            HINSTANCE instance = GetModuleHandleW(nullptr), HBRUSH brush = nullptr,
	            HCURSOR cursor = LoadCursorW(nullptr, IDC_ARROW));
	WindowClass(const WindowClass &) = delete;
	WindowClass &operator=(const WindowClass &) = delete;
	~WindowClass();

	ATOM atom() const noexcept { return atom_; }

	static LRESULT CALLBACK RawWindowProcedure(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);

private:
	ATOM atom_ = 0;
	WNDCLASSEXW record_ = {};
	// The record's class name points into this.
	std::wstring name_;

	static std::unordered_map<ATOM, callback_t> &Callbacks();
};
