/*
 * Ties a window class to a callback through the class atom. The constructor registers the class
 * and files the callback under its atom; the shared window procedure reads the atom from the
 * window and looks the callback up. The destructor removes that entry first, so a message arriving
 * later gets default processing.
 */
#include "windows/windowclass.hpp"

#include "windows/icon.hpp"

std::unordered_map<ATOM, WindowClass::callback_t> &WindowClass::Callbacks()
{
	// Created on first use so a class registered during static
	// initialisation finds it.
	static std::unordered_map<ATOM, callback_t> callbacks;
	return callbacks;
}

WindowClass::WindowClass(callback_t callback, const std::wstring &name, const wchar_t *icon, unsigned style,
                         HINSTANCE instance, HBRUSH brush, HCURSOR cursor)
    : name_(name)
{
	record_.cbSize = sizeof(record_);
	record_.style = style;
	record_.lpfnWndProc = RawWindowProcedure;
	record_.hInstance = instance;
	record_.hCursor = cursor;
	record_.hbrBackground = brush;
	record_.lpszClassName = name_.c_str();

	ErrorHandle(LoadIconForMetric(instance, icon, SM_CXICON, &record_.hIcon), ErrorLevel::Log,
	            L"Failed to load large window class icon.");
	ErrorHandle(LoadIconForMetric(instance, icon, SM_CXSMICON, &record_.hIconSm), ErrorLevel::Log,
	            L"Failed to load small window class icon.");

	atom_ = RegisterClassExW(&record_);
	if (!atom_) {
		LastErrorHandle(ErrorLevel::Fatal, ReportText(IDS_ERR_REGISTER_CLASS));
		return;
	}
	// The atom is known only after registration. No window of the class exists yet, so no message
	// misses its callback.
	Callbacks().try_emplace(atom_, std::move(callback));
}

WindowClass::~WindowClass()
{
	if (atom_) {
		// A stale entry would make try_emplace keep the old callback if a later class received the
		// same atom.
		Callbacks().erase(atom_);
		if (!UnregisterClassW(MAKEINTATOM(atom_), record_.hInstance)) {
			LastErrorHandle(ErrorLevel::Log, L"Failed to unregister window class.");
		}
	}
	// The icons outlive the class that refers to them, and are destroyed even when registration
	// failed.
	if (record_.hIcon && !DestroyIcon(record_.hIcon)) {
		LastErrorHandle(ErrorLevel::Log, L"Failed to destroy large window class icon.");
	}
	if (record_.hIconSm && !DestroyIcon(record_.hIconSm)) {
		LastErrorHandle(ErrorLevel::Log, L"Failed to destory small window class icon.");
	}
}

LRESULT CALLBACK WindowClass::RawWindowProcedure(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam)
{
	// Asking the window itself also routes messages sent during CreateWindowExW, before its caller
	// has the handle.
	const auto atom = static_cast<ATOM>(GetClassLongW(hwnd, GCW_ATOM));
	if (!atom) {
		LastErrorHandle(ErrorLevel::Fatal, ReportText(IDS_ERR_CLASS_ATOM));
		return DefWindowProcW(hwnd, message, wParam, lParam);
	}
	const auto &callbacks = Callbacks();
	if (const auto entry = callbacks.find(atom); entry != callbacks.end()) {
		return entry->second(Window(hwnd), message, wParam, lParam);
	}
	return DefWindowProcW(hwnd, message, wParam, lParam);
}
