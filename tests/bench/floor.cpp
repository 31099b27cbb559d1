// The floor of the benchmark: what any program that keeps a taskbar's look
// must do at Mistpane's cadence, and nothing else. It hands the first
// taskbar the stock regular accent and sleeps 10 ms, forever.
//
// Two builds of it differ in the sleep alone. mistpane-floor sleeps with
// std::this_thread::sleep_for, which MinGW's thread library makes a timed
// wait on an object, as the worker's pause is; under Wine every such wait is
// a request to wineserver. mistpane-floor-sleep (FLOOR_SLEEP) calls ::Sleep,
// which Wine waits out in the process itself. On Windows both are one system
// call that puts the thread on a timer (NtWaitForSingleObject with a
// timeout, NtDelayExecution), with no other process involved, so a Windows
// machine resembles the ::Sleep floor: the extra of the other is Wine's.
#include <windows.h>

#include <chrono>
#include <cstdint>
#include <thread>

namespace
{
struct AccentPolicy {
	int32_t state, flags;
	uint32_t gradient, animation;
};
struct CompositionData {
	int32_t attribute;
	void *data;
	uint32_t size;
};
using SetAttribute = BOOL(WINAPI *)(HWND, CompositionData *);
} // namespace

int wmain()
{
	const auto set = reinterpret_cast<SetAttribute>(
	    reinterpret_cast<void *>(GetProcAddress(GetModuleHandleW(L"user32.dll"), "SetWindowCompositionAttribute")));
	HWND taskbar = nullptr;
	while (!(taskbar = FindWindowExW(nullptr, nullptr, L"Shell_TrayWnd", nullptr))) {
		Sleep(100);
	}
	for (;;) {
		AccentPolicy policy = {2, 2, 0, 0}; // clear, colour 000000, opacity 0
		CompositionData data = {19, &policy, sizeof(policy)};
		if (set) {
			set(taskbar, &data);
		}
#ifdef FLOOR_SLEEP
		Sleep(10);
#else
		std::this_thread::sleep_for(std::chrono::milliseconds(10));
#endif
	}
}
