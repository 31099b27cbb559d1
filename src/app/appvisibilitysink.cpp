#include "app/appvisibilitysink.hpp"

#include "app/windowstate.hpp"
#include "diagnostics/errorreporting.hpp"
#include "platform/createinstance.hpp"
#include "platform/explorer.hpp"

AppVisibilitySink::AppVisibilitySink(std::atomic<bool> &start_visible) noexcept : start_visible_(start_visible)
{
	// The marshaler holds a plain pointer to us as its outer object, so it
	// can never keep us alive.
	ErrorHandle(CoCreateFreeThreadedMarshaler(this, marshaler_.GetAddressOf()), ErrorLevel::Log,
	            L"Failed to create free-threaded marshaler for app visibility sink.");
}

HRESULT AppVisibilitySink::QueryInterface(REFIID riid, void **object) noexcept
{
	if (!object) {
		return E_POINTER;
	}
	if (riid == __uuidof(IUnknown) || riid == __uuidof(IAppVisibilityEvents) || riid == __uuidof(IAgileObject)) {
		*object = static_cast<IAppVisibilityEvents *>(this);
		AddRef();
		return S_OK;
	}
	if (riid == __uuidof(IMarshal) && marshaler_) {
		return marshaler_->QueryInterface(riid, object);
	}
	*object = nullptr;
	return E_NOINTERFACE;
}

ULONG AppVisibilitySink::AddRef() noexcept
{
	return InterlockedIncrement(&references_);
}

ULONG AppVisibilitySink::Release() noexcept
{
	const ULONG left = InterlockedDecrement(&references_);
	if (left == 0) {
		delete this;
	}
	return left;
}

HRESULT AppVisibilitySink::AppVisibilityOnMonitorChanged(HMONITOR, MONITOR_APP_VISIBILITY,
                                                         MONITOR_APP_VISIBILITY) noexcept
{
	return S_OK;
}

HRESULT AppVisibilitySink::LauncherVisibilityChange(BOOL visible) noexcept
{
	start_visible_.store(visible != FALSE, std::memory_order_relaxed);
	// Like any event: the worker's pause ends, and the look follows at once
	// instead of after it.
	WindowState::NoteChange();
	return S_OK;
}

DWORD AdviseStartMenuSink(IAppVisibility *service, std::atomic<bool> &start_visible)
{
	Microsoft::WRL::ComPtr<IAppVisibilityEvents> sink;
	// Takes over the sink's first reference (MinGW-w64's Attach would add one).
	*sink.GetAddressOf() = new AppVisibilitySink(start_visible);
	DWORD cookie = 0;
	if (!ErrorHandle(service->Advise(sink.Get(), &cookie), ErrorLevel::Log,
	                 L"Failed to register app visibility sink.")) {
		cookie = 0;
	}
	return cookie;
}

void UnadviseStartMenuSink(IAppVisibility *service, DWORD cookie)
{
	const HRESULT hr = service->Unadvise(cookie);
	// The service of an ended Explorer has forgotten the sink already.
	if (!explorer::IsGone(hr)) {
		ErrorHandle(hr, ErrorLevel::Log, L"Failed to unregister app visibility sink.");
	}
}

StartMenuWatch::StartMenuWatch(std::atomic<bool> &start_visible) : start_visible_(start_visible)
{
	Connect();
}

StartMenuWatch::~StartMenuWatch()
{
	Disconnect();
}

void StartMenuWatch::Reconnect()
{
	Disconnect();
	Connect();
}

void StartMenuWatch::Connect()
{
	service_ = create_instance<IAppVisibility>(CLSID_AppVisibility, nullptr, CLSCTX_INPROC_SERVER);
	if (!service_) {
		return;
	}
	cookie_ = AdviseStartMenuSink(service_.Get(), start_visible_);
	// An Explorer that ended with the Start menu open never said it closed.
	BOOL visible = FALSE;
	if (cookie_ && SUCCEEDED(service_->IsLauncherVisible(&visible))) {
		start_visible_.store(visible != FALSE, std::memory_order_relaxed);
	}
}

void StartMenuWatch::Disconnect()
{
	if (cookie_) {
		UnadviseStartMenuSink(service_.Get(), cookie_);
		cookie_ = 0;
	}
	service_.Reset();
}
