#pragma once
#include "windows/eventhook.hpp"
#include "windows/window.hpp"

// The window caches and the standing hooks that keep them, and the blacklist
// verdicts, in step with the windows on screen: a name change drops the
// title, a destruction everything known about the handle. The caches are made
// first and go last, so no event can reach a cache that is gone.
//
// Main thread (the hooks deliver there). Create it before, and destroy it
// after, every thread that queries windows.
class WindowTracking
{
public:
	WindowTracking();
	WindowTracking(const WindowTracking &) = delete;
	WindowTracking &operator=(const WindowTracking &) = delete;

private:
	WindowCaches caches_;
	EventHook name_change_hook_;
	EventHook destroy_hook_;
};
