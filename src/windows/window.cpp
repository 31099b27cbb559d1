#include "windows/window.hpp"

#include <shobjidl.h>
#include <wrl/client.h>

#include <atomic>
#include <mutex>
#include <unordered_map>
#include <utility>
#include <vector>

#include "diagnostics/handles.hpp"
#include "diagnostics/msplog.hpp"
#include "platform/createinstance.hpp"
#include "platform/explorer.hpp"

namespace
{

using Text = std::shared_ptr<const std::wstring>;

// One process-wide cache per query, each behind its own lock. The lock is
// held across the system call on a miss; no code holds two of them.
struct StringCache {
	std::mutex mutex;
	std::unordered_map<HWND, Text> entries;

	template <typename Query> Text get(HWND handle, Query &&query)
	{
		std::lock_guard lock(mutex);
		if (auto it = entries.find(handle); it != entries.end()) {
			return it->second;
		}
		auto text = std::make_shared<std::wstring>();
		query(*text);
		Text shared = std::move(text);
		entries.emplace(handle, shared);
		return shared;
	}

	void drop(HWND handle)
	{
		std::lock_guard lock(mutex);
		entries.erase(handle);
	}

	void clear()
	{
		std::lock_guard lock(mutex);
		entries.clear();
	}
};

} // namespace

struct WindowCacheSet {
	StringCache title, classname, filename;
};

namespace
{
WindowCacheSet *CurrentCaches() noexcept
{
	return InPlace<WindowCacheSet>::Current();
}

// Without caches in place the query is run every time.
template <typename Query> Text Cached(StringCache WindowCacheSet::*which, HWND handle, Query &&query)
{
	if (WindowCacheSet *caches = CurrentCaches()) {
		return (caches->*which).get(handle, std::forward<Query>(query));
	}
	auto text = std::make_shared<std::wstring>();
	query(*text);
	return text;
}

void Drop(StringCache WindowCacheSet::*which, HWND handle)
{
	if (WindowCacheSet *caches = CurrentCaches()) {
		(caches->*which).drop(handle);
	}
}

// The virtual-desktop manager, made on first use and made again for each new
// Explorer: after "TaskbarCreated", or when a call says the Explorer it came
// from has ended (that is logged once, not for every window). While Explorer
// is away, and when the service is missing, every window counts as on the
// current desktop. Its lock is held across the call; only the worker (and a
// test) asks.
class DesktopManager
{
public:
	bool on_current(HWND window)
	{
		std::lock_guard lock(mutex_);
		if (const unsigned now = explorer::Generation(); !made_ || made_for_ != now) {
			made_ = true;
			made_for_ = now;
			remade_ = false;
			manager_ = Make();
		}
		if (!manager_) {
			return true;
		}
		BOOL on_current = TRUE;
		HRESULT hr = manager_->IsWindowOnCurrentVirtualDesktop(window, &on_current);
		if (explorer::IsGone(hr) && !remade_) {
			// Explorer restarted and its "TaskbarCreated" has not reached us yet.
			remade_ = true;
			Log::OutputMessage(L"The virtual-desktop manager ended with Explorer; asking the new one.");
			manager_ = Make();
			hr = manager_ ? manager_->IsWindowOnCurrentVirtualDesktop(window, &on_current) : S_OK;
		}
		if (explorer::IsGone(hr)) {
			// No Explorer to ask until the next one announces itself.
			manager_.Reset();
			return true;
		}
		// It answered: the next end of Explorer gets its own retry.
		remade_ = false;
		if (SUCCEEDED(hr)) {
			return on_current != FALSE;
		}
		ErrorHandle(hr, ErrorLevel::Log, L"Verifying if a window is on the current virtual desktop failed.");
		return true;
	}

private:
	static Microsoft::WRL::ComPtr<IVirtualDesktopManager> Make()
	{
		return create_instance<IVirtualDesktopManager>(CLSID_VirtualDesktopManager, nullptr, CLSCTX_INPROC_SERVER);
	}

	std::mutex mutex_;
	Microsoft::WRL::ComPtr<IVirtualDesktopManager> manager_;
	bool made_ = false;
	unsigned made_for_ = 0; // the Explorer generation it was made under
	bool remade_ = false;   // made again after a failed call, not yet answered
};

DesktopManager desktop_manager;

} // namespace

std::shared_ptr<const std::wstring> Window::title() const
{
	return Cached(&WindowCacheSet::title, handle_, [this](std::wstring &text) {
		SetLastError(0);
		const int length = GetWindowTextLengthW(handle_);
		if (length <= 0) {
			LastErrorHandle(ErrorLevel::Log, L"Getting title of a window failed.");
			return;
		}
		text.resize(static_cast<size_t>(length) + 1);
		SetLastError(0);
		const int copied = GetWindowTextW(handle_, text.data(), length + 1);
		if (copied <= 0) {
			text.clear();
			LastErrorHandle(ErrorLevel::Log, L"Getting title of a window failed.");
			return;
		}
		text.resize(copied);
	});
}

std::shared_ptr<const std::wstring> Window::classname() const
{
	return Cached(&WindowCacheSet::classname, handle_, [this](std::wstring &text) {
		text.resize(257);
		const int copied = GetClassNameW(handle_, text.data(), 257);
		if (copied <= 0) {
			text.clear();
			LastErrorHandle(ErrorLevel::Log, L"Getting class name of a window failed.");
			return;
		}
		text.resize(copied);
	});
}

std::shared_ptr<const std::wstring> Window::filename() const
{
	return Cached(&WindowCacheSet::filename, handle_, [this](std::wstring &text) {
		DWORD pid = 0;
		GetWindowThreadProcessId(handle_, &pid);
		const ProcessHandle process(OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, pid));
		if (!process) {
			LastErrorHandle(ErrorLevel::Log, L"Getting process handle of a window failed.");
			return;
		}
		text.resize(33000);
		DWORD size = 33000;
		if (QueryFullProcessImageNameW(process.get(), 0, text.data(), &size)) {
			text.resize(size);
			if (const auto slash = text.find_last_of(L"/\\"); slash != std::wstring::npos) {
				text.erase(0, slash + 1);
			}
		} else {
			text.clear();
			LastErrorHandle(ErrorLevel::Log, L"Getting file name of a window failed.");
		}
	});
}

bool Window::on_current_desktop() const
{
	return desktop_manager.on_current(handle_);
}

WINDOWPLACEMENT Window::placement() const
{
	WINDOWPLACEMENT result = {};
	if (!GetWindowPlacement(handle_, &result)) {
		LastErrorHandle(ErrorLevel::Log, L"Getting placement of a window failed.");
		result = {};
	}
	return result;
}

Window Window::Find(const std::wstring &classname, const std::wstring &title, const Window &parent, const Window &after)
{
	return FindWindowExW(parent, after, classname.empty() ? nullptr : classname.c_str(),
	                     title.empty() ? nullptr : title.c_str());
}

void Window::DropTitle(HWND handle)
{
	Drop(&WindowCacheSet::title, handle);
}

void Window::DropTitles()
{
	if (WindowCacheSet *caches = CurrentCaches()) {
		caches->title.clear();
	}
}

void Window::DropAll(HWND handle)
{
	Drop(&WindowCacheSet::title, handle);
	Drop(&WindowCacheSet::classname, handle);
	Drop(&WindowCacheSet::filename, handle);
}

WindowCaches::WindowCaches() = default;
WindowCaches::~WindowCaches() = default;

WindowFindIterator::WindowFindIterator(std::wstring classname, std::wstring title, Window parent)
    : classname_(std::move(classname)), title_(std::move(title)), parent_(parent)
{
}

WindowFindIterator::iterator WindowFindIterator::begin() const
{
	return iterator(this, Window::Find(classname_, title_, parent_, NullWindow));
}

WindowFindIterator::iterator &WindowFindIterator::iterator::operator++()
{
	current_ = Window::Find(owner_->classname_, owner_->title_, owner_->parent_, current_);
	return *this;
}
