#pragma once
#include <windows.h>
#include <shobjidl.h>
#include <wrl/client.h>

#include <atomic>

// Keeps a flag equal to the Start menu's visibility, as the shell's
// app-visibility service reports it, and wakes the worker with a note at each
// report. Agile (free-threaded marshaler): the shell calls it on a thread of
// its own choosing, at any time, and it only stores the flag and notes the
// change (WindowState::NoteChange, which any thread may call; without an
// engine the note is dropped).
class AppVisibilitySink final : public IAppVisibilityEvents
{
public:
	// The flag is not owned and must outlive the sink. Starts with one reference.
	explicit AppVisibilitySink(std::atomic<bool> &start_visible) noexcept;
	AppVisibilitySink(const AppVisibilitySink &) = delete;
	AppVisibilitySink &operator=(const AppVisibilitySink &) = delete;

	// IUnknown, IAppVisibilityEvents, IAgileObject and IMarshal; nothing else.
	HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void **object) noexcept override;
	ULONG STDMETHODCALLTYPE AddRef() noexcept override;
	ULONG STDMETHODCALLTYPE Release() noexcept override;

	HRESULT STDMETHODCALLTYPE AppVisibilityOnMonitorChanged(HMONITOR monitor, MONITOR_APP_VISIBILITY previous,
	                                                        MONITOR_APP_VISIBILITY current) noexcept override;
	HRESULT STDMETHODCALLTYPE LauncherVisibilityChange(BOOL visible) noexcept override;

private:
	~AppVisibilitySink() = default;

	LONG references_ = 1;
	std::atomic<bool> &start_visible_;
	// The system's free-threaded marshaler, aggregated: it answers IMarshal.
	Microsoft::WRL::ComPtr<IUnknown> marshaler_;
};

// Registers a sink bound to `start_visible` with the shell's service; the
// service keeps the only reference. Returns the cookie, 0 when it refused
// (that is logged).
DWORD AdviseStartMenuSink(IAppVisibility *service, std::atomic<bool> &start_visible);
// Takes the sink registered with `cookie` off the service; logs a failure,
// but not that of an ended Explorer's service, which has dropped it already.
void UnadviseStartMenuSink(IAppVisibility *service, DWORD cookie);

// The run's Start-menu watch: the shell's service with our sink registered,
// taken off again by the destructor. Without the service (or when it refuses
// the sink) the flag stays false, the Start menu closed, until Reconnect.
// Main thread.
class StartMenuWatch
{
public:
	explicit StartMenuWatch(std::atomic<bool> &start_visible);
	~StartMenuWatch();
	StartMenuWatch(const StartMenuWatch &) = delete;
	StartMenuWatch &operator=(const StartMenuWatch &) = delete;

	// A new Explorer announced itself: the old service's sink is dead (or, if
	// that Explorer still runs, taken off), so the service is made again and a
	// new sink advised; the flag takes the Start menu's state from it.
	void Reconnect();

private:
	void Connect();
	void Disconnect();

	std::atomic<bool> &start_visible_;
	Microsoft::WRL::ComPtr<IAppVisibility> service_;
	DWORD cookie_ = 0;
};
