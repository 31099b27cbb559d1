#include "app/taskbars.hpp"

#include <chrono>
#include <mutex>
#include <string_view>
#include <vector>

#include "app/peekbutton.hpp"
#include "app/runtimestate.hpp"
#include "app/swca.hpp"
#include "app/windowstate.hpp"
#include "config/config.hpp"
#include "diagnostics/msplog.hpp"

namespace
{
// How long the crash path waits for a worker iteration that may be applying a
// look right now. Bounded: the crashing thread may be the worker, holding the
// engine lock itself.
constexpr auto kIterationSettleLimit = std::chrono::seconds(1);
} // namespace

void RebuildTaskbarMap(EngineState &engine)
{
	auto &taskbars = engine.taskbars;
	Window &main_taskbar = engine.main_taskbar;
	taskbars.clear();
	main_taskbar = Window::Find(L"Shell_TrayWnd");
	const HMONITOR main_monitor = MonitorFromWindow(main_taskbar, MONITOR_DEFAULTTOPRIMARY);
	taskbars.insert_or_assign(main_monitor, TaskbarEntry{main_taskbar, Look::Regular});
	std::vector<HWND> known = {main_taskbar.handle()};
	// A secondary taskbar whose monitor is gone maps to the primary one, and
	// during an unplug Windows announces the display change before Explorer
	// destroys that taskbar: it never takes the main taskbar's entry. Among
	// secondaries, a later window replaces an earlier one on the same monitor.
	for (const Window secondary : WindowFindIterator(L"Shell_SecondaryTrayWnd", L"")) {
		const HMONITOR monitor = MonitorFromWindow(secondary, MONITOR_DEFAULTTOPRIMARY);
		if (monitor != main_monitor) {
			taskbars.insert_or_assign(monitor, TaskbarEntry{secondary, Look::Regular});
			known.push_back(secondary.handle());
		}
	}
	WindowState::KnowTaskbars(std::move(known));
	// Monitors may have come or gone with the taskbars: every window again.
	WindowState::RequestFullScan();
}

namespace
{
void LogRefresh()
{
	if (Config::Current()->VERBOSE) {
		// Before the lock: the log never waits for the worker.
		Log::OutputMessage(L"Refreshing taskbar handles.");
	}
}
} // namespace

void RefreshHandles(EngineState &engine)
{
	LogRefresh();
	std::lock_guard lock(engine.taskbars_mutex);
	RebuildTaskbarMap(engine);
}

void RefreshHandlesSoon()
{
	// Called from window procedures (a display change, the menu's refresh)
	// and the taskbar hook's callback, none of which can be handed the engine.
	EngineState *engine = CurrentEngine();
	if (!engine) {
		return;
	}
	LogRefresh();
	std::unique_lock lock(engine->taskbars_mutex, std::try_to_lock);
	if (!lock) {
		// The worker is in an iteration, perhaps in a call to a hung Explorer
		// that holds it for as long as Explorer hangs: it rebuilds the map
		// itself, at the start of its next one.
		WindowState::RequestRefresh();
		return;
	}
	RebuildTaskbarMap(*engine);
}

void OnDisplayChange()
{
	RefreshHandlesSoon();
	WindowState::RequestRefresh(kDisplaySettleTime);
}

void OnTaskbarEvent(const Window &window)
{
	// Asked directly rather than through the class cache: nearly every
	// window created is no taskbar and never asked about again. A gone
	// window has no class; a longer name cut to the buffer matches neither.
	wchar_t name[32];
	const int length = GetClassNameW(window, name, 32);
	const std::wstring_view classname(name, length > 0 ? static_cast<size_t>(length) : 0);
	if (classname == L"Shell_TrayWnd" || classname == L"Shell_SecondaryTrayWnd") {
		RefreshHandlesSoon();
	} else if (classname.empty()) {
		// Gone already: the worker rebuilds the map if it was one of its taskbars.
		WindowState::RefreshIfTaskbar(window);
	}
}

void RestoreTaskbars(EngineState *engine)
{
	// Each taskbar with whether it shows the system look already; without an
	// engine nothing is known, and each is asked.
	std::vector<std::pair<Window, bool>> windows;
	Window main_taskbar = NullWindow;
	if (engine) {
		std::lock_guard lock(engine->taskbars_mutex);
		for (const auto &[monitor, entry] : engine->taskbars) {
			windows.emplace_back(entry.window, engine->normal_applied[entry.window]);
		}
		main_taskbar = engine->main_taskbar;
	}
	// Without an engine there is no main taskbar and so no button.
	if (engine) {
		TogglePeek(*engine, true, main_taskbar);
	}
	for (auto &[window, asked] : windows) {
		SetWindowBlur(window, swca::ACCENT::Normal, 0, asked);
	}
}

void RestoreTaskbarsWithoutEngine()
{
	const Window main_taskbar = Window::Find(L"Shell_TrayWnd");
	ShowPeekButtonAgain(main_taskbar);
	std::vector<Window> windows;
	if (main_taskbar) {
		windows.push_back(main_taskbar);
	}
	for (const Window secondary : WindowFindIterator(L"Shell_SecondaryTrayWnd", L"")) {
		windows.push_back(secondary);
	}
	for (const Window &window : windows) {
		// Nothing known: each is asked for the system look.
		bool asked = false;
		SetWindowBlur(window, swca::ACCENT::Normal, 0, asked);
	}
}

void RestoreTaskbarsAtTheEnd()
{
	FreezeLooks();
	// A worker iteration that looked at the flag before it was set may still
	// apply a look; the worker holds the engine lock for a whole iteration,
	// so once the lock is free the last look has gone out. An iteration that
	// begins later sees the flag and applies nothing. The crash filter cannot
	// be handed the engine: it is reached in place.
	if (EngineState *engine = CurrentEngine()) {
		const auto until = std::chrono::steady_clock::now() + kIterationSettleLimit;
		while (std::chrono::steady_clock::now() < until) {
			if (engine->taskbars_mutex.try_lock()) {
				engine->taskbars_mutex.unlock();
				break;
			}
			Sleep(10);
		}
	}
	RestoreTaskbarsWithoutEngine();
}
