// The floor of the benchmark: what any program that keeps a taskbar's look
// must do at Mistpane's cadence, and nothing else. It hands the first
// taskbar the stock regular accent and sleeps 10 ms, the way the worker
// sleeps, forever.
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
		std::this_thread::sleep_for(std::chrono::milliseconds(10));
	}
}
