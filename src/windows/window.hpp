#pragma once
#include <windows.h>
#include <dwmapi.h>

#include <atomic>
#include <cstddef>
#include <functional>
#include <memory>
#include <string>

#include "diagnostics/inplace.hpp"
#include "diagnostics/errorreporting.hpp"

// A plain copyable window-handle value with cached queries. While a
// WindowCaches exists, the title, class and file name are cached
// process-wide per handle (each cache with its own lock) until the hooks
// report a name change or destruction (or the titles are all dropped);
// without one, every query asks the system.
class Window
{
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

	// Dropped on the name-change and destroy events.
	static void DropTitle(HWND handle);
	static void DropAll(HWND handle);
	// Every title: renames that nobody announced.
	static void DropTitles();

private:
	HWND handle_;
};

inline constexpr Window NullWindow{};

// The process's window caches, in place for the owner's lifetime (the run
// owner keeps the one of the program): every query of a window reaches them,
// on any thread, hook callbacks among them, none of which can be handed them.
// Create it before, and destroy it after, every thread and hook that queries
// or drops windows. Only one at a time: a second one while the first lives
// does nothing.
struct WindowCacheSet;
class WindowCaches
{
public:
	WindowCaches();
	~WindowCaches();
	WindowCaches(const WindowCaches &) = delete;
	WindowCaches &operator=(const WindowCaches &) = delete;

private:
	InPlace<WindowCacheSet> caches_;
};

template <> struct std::hash<Window> {
	std::size_t operator()(const Window &w) const noexcept { return std::hash<HWND>()(w.handle()); }
};

// A failed query yields a value-initialised T: for the cloaked attribute 0,
// "not cloaked", so the window still counts. Where the DWM does not know the
// attribute at all (E_NOTIMPL: Wine's answer for every window) the failure is
// a property of the system, not of the window; it goes to the log once and
// nowhere afterwards, instead of a report for every window on every
// recompute.
template <typename T> T Window::get_attribute(DWMWINDOWATTRIBUTE attribute) const
{
	static std::atomic<bool> not_implemented_logged = false;
	T value{};
	const HRESULT hr = DwmGetWindowAttribute(handle_, attribute, &value, sizeof(T));
	if (FAILED(hr)) {
		// Once logged, the system's answer is known: not even the debugger
		// hears it again, since formatting the report for every window on
		// every recompute costs more than the query.
		if (hr != E_NOTIMPL || !not_implemented_logged.exchange(true, std::memory_order_relaxed)) {
			ErrorHandle(hr, ErrorLevel::Log, L"Getting attribute of a window failed.");
		}
		return T{};
	}
	return value;
}

// Walks every window FindWindowExW matches under a parent.
class WindowFindIterator
{
public:
	WindowFindIterator(std::wstring classname, std::wstring title, Window parent = Window());

	class iterator
	{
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
