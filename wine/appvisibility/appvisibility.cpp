// Stand-in for the shell's app-visibility service (CLSID_AppVisibility),
// which Wine lacks. One service per process, as in the shell: every object
// created shares the advised sinks. The sinks are called from the service's
// own thread, never from the thread that advised them, as the shell does.
// The service belongs to the Explorer that ran when an object was made: once
// that Explorer has ended, calls on the object fail with
// RPC_S_SERVER_UNAVAILABLE and the sinks advised through it are dropped and
// never called again, as on Windows (shellinstance.hpp).
#include <windows.h>
#include <olectl.h>
#include <shobjidl.h>
#include <wrl/client.h>

#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "appvisibilitycontrol.hpp"
#include "shellinstance.hpp"
#include "standinobject.hpp"

using Microsoft::WRL::ComPtr;

namespace
{

// What a call on an object of an ended Explorer answers.
constexpr HRESULT kServerGone = HRESULT_FROM_WIN32(RPC_S_SERVER_UNAVAILABLE);

struct Sink {
	ComPtr<IAppVisibilityEvents> events;
	standin::ShellInstance shell; // of the object it was advised through
};

struct Service {
	std::mutex lock;
	std::map<DWORD, Sink> sinks;
	DWORD next_cookie = 1;
	BOOL launcher_visible = FALSE;
	std::map<HMONITOR, MONITOR_APP_VISIBILITY> monitors;
	UINT launcher_message = 0, monitor_message = 0, count_message = 0;
};

// Every Advise and Unadvise, one line each ("Advise 1", "Unadvise 1"), in
// the file a test names through its package root, so that what a program did
// can be read after it has ended.
void Record(const std::wstring &line)
{
	wchar_t root[MAX_PATH * 4];
	const DWORD length = GetEnvironmentVariableW(L"MISTPANE_PACKAGE_ROOT", root, ARRAYSIZE(root));
	if (length == 0 || length >= ARRAYSIZE(root)) {
		return;
	}
	const std::wstring path = std::wstring(root, length) + L"\\" + kAppVisibilityRecordFile;
	const HANDLE file = CreateFileW(path.c_str(), FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
	                                OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
	if (file == INVALID_HANDLE_VALUE) {
		return;
	}
	const std::string text(line.begin(), line.end());
	DWORD written = 0;
	WriteFile(file, (text + "\r\n").data(), static_cast<DWORD>(text.size() + 2), &written, nullptr);
	CloseHandle(file);
}

Service &TheService()
{
	static Service service;
	return service;
}

std::vector<ComPtr<IAppVisibilityEvents>> Snapshot(Service &service, LRESULT &count)
{
	std::scoped_lock guard(service.lock);
	std::vector<ComPtr<IAppVisibilityEvents>> sinks;
	for (auto it = service.sinks.begin(); it != service.sinks.end();) {
		if (!it->second.shell.alive()) {
			// Its Explorer has ended: nothing will ever call it again.
			it = service.sinks.erase(it);
			continue;
		}
		sinks.push_back(it->second.events);
		++it;
	}
	count = static_cast<LRESULT>(sinks.size());
	return sinks;
}

LRESULT CALLBACK ControlProc(HWND window, UINT message, WPARAM wparam, LPARAM lparam)
{
	Service &service = TheService();
	if (message != 0 && message == service.launcher_message) {
		LRESULT count;
		const BOOL visible = wparam != 0;
		{
			std::scoped_lock guard(service.lock);
			service.launcher_visible = visible;
		}
		// Called without the lock, so a sink may advise or unadvise meanwhile.
		for (auto &sink : Snapshot(service, count)) {
			sink->LauncherVisibilityChange(visible);
		}
		return count;
	}
	if (message != 0 && message == service.monitor_message) {
		LRESULT count;
		const auto monitor = reinterpret_cast<HMONITOR>(wparam);
		const auto mode = static_cast<MONITOR_APP_VISIBILITY>(lparam);
		MONITOR_APP_VISIBILITY previous;
		{
			std::scoped_lock guard(service.lock);
			auto found = service.monitors.find(monitor);
			previous = found == service.monitors.end() ? MAV_NO_APP_VISIBLE : found->second;
			service.monitors[monitor] = mode;
		}
		for (auto &sink : Snapshot(service, count)) {
			sink->AppVisibilityOnMonitorChanged(monitor, previous, mode);
		}
		return count;
	}
	if (message != 0 && message == service.count_message) {
		LRESULT count;
		Snapshot(service, count);
		return count;
	}
	return DefWindowProcW(window, message, wparam, lparam);
}

DWORD WINAPI ControlThread(void *ready)
{
	CoInitializeEx(nullptr, COINIT_MULTITHREADED);
	Service &service = TheService();
	service.launcher_message = RegisterWindowMessageW(kAppVisibilityLauncherMessage);
	service.monitor_message = RegisterWindowMessageW(kAppVisibilityMonitorMessage);
	service.count_message = RegisterWindowMessageW(kAppVisibilityCountMessage);

	WNDCLASSW window_class = {};
	window_class.lpfnWndProc = ControlProc;
	window_class.hInstance = GetModuleHandleW(nullptr);
	window_class.lpszClassName = kAppVisibilityControlClass;
	RegisterClassW(&window_class);
	const std::wstring title = std::to_wstring(GetCurrentProcessId());
	const HWND control = CreateWindowExW(0, kAppVisibilityControlClass, title.c_str(), 0, 0, 0, 0, 0, HWND_MESSAGE,
	                                     nullptr, window_class.hInstance, nullptr);
	if (control) {
		SetPropW(control, kAppVisibilityStackProperty, reinterpret_cast<NT_TIB *>(NtCurrentTeb())->StackBase);
	}
	SetEvent(static_cast<HANDLE>(ready));

	MSG message;
	while (GetMessageW(&message, nullptr, 0, 0) > 0) {
		DispatchMessageW(&message);
	}
	return 0;
}

// The control window's thread lives as long as the process.
void StartControlThread()
{
	static const bool started = [] {
		const HANDLE ready = CreateEventW(nullptr, TRUE, FALSE, nullptr);
		const HANDLE thread = CreateThread(nullptr, 0, ControlThread, ready, 0, nullptr);
		if (thread) {
			WaitForSingleObject(ready, 5000);
			CloseHandle(thread);
		}
		CloseHandle(ready);
		return thread != nullptr;
	}();
	(void)started;
}

class AppVisibility final : public standin::ComObject<IAppVisibility>
{
public:
	HRESULT STDMETHODCALLTYPE GetAppVisibilityOnMonitor(HMONITOR monitor, MONITOR_APP_VISIBILITY *mode) override
	{
		if (!mode) {
			return E_POINTER;
		}
		if (!shell_.alive()) {
			return kServerGone;
		}
		Service &service = TheService();
		std::scoped_lock guard(service.lock);
		auto found = service.monitors.find(monitor);
		*mode = found == service.monitors.end() ? MAV_NO_APP_VISIBLE : found->second;
		return S_OK;
	}
	HRESULT STDMETHODCALLTYPE IsLauncherVisible(BOOL *visible) override
	{
		if (!visible) {
			return E_POINTER;
		}
		if (!shell_.alive()) {
			return kServerGone;
		}
		Service &service = TheService();
		std::scoped_lock guard(service.lock);
		*visible = service.launcher_visible;
		return S_OK;
	}
	HRESULT STDMETHODCALLTYPE Advise(IAppVisibilityEvents *sink, DWORD *cookie) override
	{
		if (!sink || !cookie) {
			return E_INVALIDARG;
		}
		if (!shell_.alive()) {
			return kServerGone;
		}
		Service &service = TheService();
		std::scoped_lock guard(service.lock);
		*cookie = service.next_cookie++;
		service.sinks.emplace(*cookie, Sink{sink, shell_});
		Record(L"Advise " + std::to_wstring(*cookie));
		return S_OK;
	}
	HRESULT STDMETHODCALLTYPE Unadvise(DWORD cookie) override
	{
		if (!shell_.alive()) {
			Record(L"Unadvise " + std::to_wstring(cookie) + L" refused");
			return kServerGone;
		}
		ComPtr<IAppVisibilityEvents> sink;
		{
			Service &service = TheService();
			std::scoped_lock guard(service.lock);
			auto found = service.sinks.find(cookie);
			if (found == service.sinks.end()) {
				Record(L"Unadvise " + std::to_wstring(cookie) + L" refused");
				return CONNECT_E_NOCONNECTION;
			}
			Record(L"Unadvise " + std::to_wstring(cookie));
			sink = std::move(found->second.events);
			service.sinks.erase(found);
		}
		return S_OK; // the sink is released here, outside the lock
	}

private:
	const standin::ShellInstance shell_;
};

standin::StaticFactory<AppVisibility, StartControlThread> factory;

} // namespace

extern "C" __declspec(dllexport) HRESULT WINAPI DllGetClassObject(REFCLSID clsid, REFIID riid, void **object)
{
	if (!object) {
		return E_POINTER;
	}
	*object = nullptr;
	if (clsid != CLSID_AppVisibility) {
		return CLASS_E_CLASSNOTAVAILABLE;
	}
	return factory.QueryInterface(riid, object);
}

// Threads of ours run inside; never unload.
extern "C" __declspec(dllexport) HRESULT WINAPI DllCanUnloadNow()
{
	return S_FALSE;
}
