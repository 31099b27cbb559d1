#pragma once
#include <windows.h>
#include <dwmapi.h>

#include <cstddef>
#include <functional>
#include <memory>
#include <string>

#include "diagnostics/errorreporting.hpp"

// A plain copyable window-handle value with cached queries. The title, class
// and file name are cached process-wide per handle (each cache with its own
// lock) until the standing hooks report a name change or destruction.
class Window {
public:
	constexpr Window(HWND handle = nullptr) noexcept : handle_(handle) {}
	constexpr operator HWND() const noexcept { return handle_; }
	constexpr HWND handle() const noexcept { return handle_; }
	constexpr bool operator==(const Window &other) const noexcept = default;

	std::shared_ptr<const std::wstring> title() const;
	std::shared_ptr<const std::wstring> classname() const;
	// Base name of the owning process's image, e.g. "Explorer.exe".
	std::shared_ptr<const std::wstring> filename() const;
	// True when on the current virtual desktop, or when that cannot be told.
	bool on_current_desktop() const;
	// All zero (length 0) when the placement could not be read.
	WINDOWPLACEMENT placement() const;
	template <typename T> T get_attribute(DWMWINDOWATTRIBUTE attribute) const;

	// FindWindowExW; empty strings match anything.
	static Window Find(const std::wstring &classname = {}, const std::wstring &title = {},
	                   const Window &parent = Window(), const Window &after = Window());

	// Dropped by the standing name-change and destroy hooks.
	static void DropTitle(HWND handle);
	static void DropAll(HWND handle);

private:
	HWND handle_;
};

inline constexpr Window NullWindow{};

template <> struct std::hash<Window> {
	std::size_t operator()(const Window &w) const noexcept { return std::hash<HWND>()(w.handle()); }
};

// What a failed cloaked-attribute query yields. Wine's DWM answers E_NOTIMPL
// for it; 0 (not cloaked) keeps every window counting there.
template <typename T> T Window::get_attribute(DWMWINDOWATTRIBUTE attribute) const
{
	T value{};
	const HRESULT hr = DwmGetWindowAttribute(handle_, attribute, &value, sizeof(T));
	if (!ErrorHandle(hr, ErrorLevel::Log, L"Getting attribute of a window failed.")) {
		return T{};
	}
	return value;
}

// Walks every window FindWindowExW matches under a parent.
class WindowFindIterator {
public:
	WindowFindIterator(std::wstring classname, std::wstring title, Window parent = Window());

	class iterator {
	public:
		using value_type = Window;
		using difference_type = std::ptrdiff_t;
		iterator() = default;
		iterator(const WindowFindIterator *owner, Window current) : owner_(owner), current_(current) {}
		Window operator*() const { return current_; }
		iterator &operator++();
		bool operator==(const iterator &other) const { return current_ == other.current_; }

	private:
		const WindowFindIterator *owner_ = nullptr;
		Window current_;
	};

	iterator begin() const;
	iterator end() const { return iterator(this, NullWindow); }

private:
	std::wstring classname_, title_;
	Window parent_;
};
