// How long one worker iteration takes with many top-level windows: an
// iteration with nothing to look at (the usual one) and one with a full look
// at every window (start, refreshes, the safety net), with
// the window-string and blacklist caches warm and with them emptied before
// each recompute. A blacklist with one rule of each kind (matching nothing)
// makes the scan ask every visible maximised window for its strings.
// Not a test: run it by hand under Wine and read the figures.
//   engine_bench.exe [rounds] [real]
// "real" hands the records to user32's own entry point instead of discarding
// them (Wine's is a stub).
#include <windows.h>
#include <roapi.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "app/runtimestate.hpp"
#include "app/swca.hpp"
#include "app/taskbars.hpp"
#include "app/windowstate.hpp"
#include "app/worker.hpp"
#include "app/blacklistmatch.hpp"
#include "config/blacklist.hpp"

namespace
{

using Clock = std::chrono::steady_clock;

// Stands for Explorer's taskbar: one window of the class the engine looks for.
HWND MakeTaskbar()
{
	WNDCLASSW wc = {};
	wc.lpfnWndProc = DefWindowProcW;
	wc.lpszClassName = L"Shell_TrayWnd";
	RegisterClassW(&wc);
	return CreateWindowExW(WS_EX_TOPMOST | WS_EX_TOOLWINDOW, wc.lpszClassName, L"", WS_POPUP, 0, 760, 1280, 40, nullptr,
	                       nullptr, nullptr, nullptr);
}

// A desktop's worth of windows: most visible and normal, every tenth
// maximised, every fifth hidden.
std::vector<HWND> MakeWindows(int count)
{
	WNDCLASSW wc = {};
	wc.lpfnWndProc = DefWindowProcW;
	wc.lpszClassName = L"BenchWindow";
	RegisterClassW(&wc);
	std::vector<HWND> windows;
	for (int i = 0; i < count; ++i) {
		const HWND window = CreateWindowExW(0, wc.lpszClassName, L"bench", WS_OVERLAPPEDWINDOW, 50 + i % 200,
		                                    50 + i % 200, 300, 200, nullptr, nullptr, nullptr, nullptr);
		if (i % 5 != 4) {
			ShowWindow(window, i % 10 == 0 ? SW_SHOWMAXIMIZED : SW_SHOWNOACTIVATE);
		}
		windows.push_back(window);
	}
	return windows;
}

double Micros(Clock::duration d)
{
	return std::chrono::duration<double, std::micro>(d).count();
}

double Median(std::vector<double> values)
{
	std::sort(values.begin(), values.end());
	return values[values.size() / 2];
}

struct Figures {
	double apply, recompute;
};

// One round is eleven iterations: the first looks at every window, the other
// ten only apply.
Figures Measure(const std::vector<HWND> &windows, int rounds, bool cached)
{
	std::vector<double> apply, recompute;
	for (int r = 0; r < rounds; ++r) {
		if (!cached) {
			for (HWND window : windows) {
				Window::DropAll(window);
			}
			Window::DropAll(GetForegroundWindow());
			ClearBlacklistCache();
		}
		WindowState::RequestFullScan();
		auto start = Clock::now();
		UpdateTaskbars(*CurrentEngine(), *Config::Current());
		recompute.push_back(Micros(Clock::now() - start));
		for (int i = 0; i < 10; ++i) {
			start = Clock::now();
			UpdateTaskbars(*CurrentEngine(), *Config::Current());
			apply.push_back(Micros(Clock::now() - start));
		}
	}
	return {Median(apply), Median(recompute)};
}

BOOL WINAPI Discard(HWND, swca::CompositionAttributeData *)
{
	return TRUE;
}

} // namespace

int main(int argc, char **argv)
{
	RoInitialize(RO_INIT_SINGLETHREADED);
	const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 20;
	if (!(argc > 2 && !std::strcmp(argv[2], "real"))) {
		swca::SetWindowCompositionAttribute = Discard;
	}
	const char rules[] = "class,NoSuchClass\ntitle,no such title\nexename,nosuch.exe\n";
	const HANDLE file = CreateFileW(L"engine-bench.csv", GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
	DWORD written = 0;
	WriteFile(file, rules, sizeof(rules) - 1, &written, nullptr);
	CloseHandle(file);
	BlacklistFile(L"engine-bench.csv").Read();
	DeleteFileW(L"engine-bench.csv");
	MakeTaskbar();
	const Engine engine;
	RefreshHandles(*CurrentEngine());

	std::printf("windows  cached  apply-only(us)  recompute(us)  recompute/apply\n");
	std::vector<HWND> windows;
	for (int count : {10, 100, 1000}) {
		const auto more = MakeWindows(count - static_cast<int>(windows.size()));
		windows.insert(windows.end(), more.begin(), more.end());
		for (bool cached : {true, false}) {
			Measure(windows, 2, cached); // warm up
			const Figures f = Measure(windows, rounds, cached);
			std::printf("%7d  %6s  %14.1f  %13.1f  %15.1f\n", count, cached ? "yes" : "no", f.apply, f.recompute,
			            f.recompute / f.apply);
		}
	}
	return 0;
}
