#include "app/taskbars.hpp"

#include <mutex>
#include <vector>

#include "app/detection.hpp"
#include "app/runtimestate.hpp"
#include "app/swca.hpp"
#include "app/windowstate.hpp"
#include "config/config.hpp"
#include "diagnostics/msplog.hpp"

void RefreshHandles()
{
	EngineState *engine = CurrentEngine();
	if (!engine) {
		return;
	}
	if (Config::Load(Config::VERBOSE)) {
		// Before the lock: the log never waits for the worker.
		Log::OutputMessage(L"Refreshing taskbar handles.");
	}

	std::lock_guard lock(engine->taskbars_mutex);
	auto &taskbars = engine->taskbars;
	Window &main_taskbar = engine->main_taskbar;
	taskbars.clear();
	main_taskbar = Window::Find(L"Shell_TrayWnd");
	taskbars.insert_or_assign(MonitorFromWindow(main_taskbar, MONITOR_DEFAULTTOPRIMARY),
	                          TaskbarEntry{main_taskbar, &Config::REGULAR_APPEARANCE});
	// A later window replaces an earlier one on the same monitor, the main
	// taskbar's entry included.
	for (const Window secondary : WindowFindIterator(L"Shell_SecondaryTrayWnd", L"")) {
		taskbars.insert_or_assign(MonitorFromWindow(secondary, MONITOR_DEFAULTTOPRIMARY),
		                          TaskbarEntry{secondary, &Config::REGULAR_APPEARANCE});
	}
	// Monitors may have come or gone with the taskbars: every window again.
	WindowState::RequestFullScan();
}

void OnTaskbarEvent(DWORD, const Window &window, LONG, LONG, DWORD, DWORD)
{
	if (!IsWindow(window)) {
		return;
	}
	const auto classname = window.classname();
	if (*classname == L"Shell_TrayWnd" || *classname == L"Shell_SecondaryTrayWnd") {
		RefreshHandles();
	}
}

void RestoreTaskbars()
{
	// Each taskbar with whether it shows the system look already; without an
	// engine nothing is known, and each is asked.
	std::vector<std::pair<Window, bool>> windows;
	if (EngineState *engine = CurrentEngine()) {
		std::lock_guard lock(engine->taskbars_mutex);
		for (const auto &[monitor, entry] : engine->taskbars) {
			windows.emplace_back(entry.window, engine->normal_applied[entry.window]);
		}
	}
	TogglePeek(true);
	for (auto &[window, asked] : windows) {
		SetWindowBlur(window, swca::ACCENT::Normal, 0, asked);
	}
}
