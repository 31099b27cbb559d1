#include "app/worker.hpp"

#include <roapi.h>

#include <chrono>
#include <cstdint>
#include <mutex>
#include <system_error>
#include <thread>

#include "app/detection.hpp"
#include "app/runtimestate.hpp"
#include "app/swca.hpp"
#include "config/config.hpp"
#include "diagnostics/errorreporting.hpp"
#include "platform/win32.hpp"

namespace
{
void PointAllAt(TASKBAR_APPEARANCE &appearance)
{
	for (auto &[monitor, entry] : taskbars) {
		entry.appearance = &appearance;
	}
}
} // namespace

void ChooseAppearances(const Window &foreground)
{
	using namespace Config;
	// Each step overrides the ones before it for the taskbars it touches:
	// Timeline > regular while peeking > Start > Cortana > maximised > regular.
	should_show_peek.store(Load(PEEK_MODE) == PEEK::Show, std::memory_order_relaxed);
	PointAllAt(REGULAR_APPEARANCE);

	if (Load(DYNAMIC_WS) || Load(PEEK_MODE) == PEEK::Dynamic) {
		EnumWindows(EnumWindowsProcess, 0);
	}
	TogglePeek(should_show_peek.load(std::memory_order_relaxed));

	const bool start = start_visible.load(std::memory_order_relaxed);
	if (foreground) {
		const auto entry = taskbars.find(MonitorFromWindow(foreground, MONITOR_DEFAULTTOPRIMARY));
		if (entry != taskbars.end()) {
			// Start and Cortana exclude each other: the search box lives in
			// the Start menu on some builds, and Start wins.
			if (Load(DYNAMIC_CORTANA) && !start && IsCortana(foreground)) {
				entry->second.appearance = &CORTANA_APPEARANCE;
			}
			if (Load(DYNAMIC_START) && start) {
				entry->second.appearance = &START_APPEARANCE;
			}
		}
	}

	if (Load(DYNAMIC_WS) && Load(DYNAMIC_REGULAR_ON_PEEK) && peek_active.load(std::memory_order_relaxed)) {
		PointAllAt(REGULAR_APPEARANCE);
	}

	if (foreground && Load(DYNAMIC_TIMELINE)) {
		static const bool at_least_17063 = win32::IsAtLeastBuild(17063);
		if (IsTimeline(foreground, at_least_17063)) {
			PointAllAt(TIMELINE_APPEARANCE);
		}
	}
}

void UpdateTaskbars()
{
	// 10 at first, so the first iteration recomputes.
	static uint8_t recompute_counter = 10;

	std::lock_guard lock(taskbars_mutex);
	if (recompute_counter < 10) {
		++recompute_counter;
	} else {
		ChooseAppearances(GetForegroundWindow());
		recompute_counter = 0;
	}

	// Every iteration, changed or not: the taskbar may have put its own look
	// back since the last one, and a settings change shows at once.
	for (const auto &[monitor, entry] : taskbars) {
		const swca::ACCENT accent = Config::Load(entry.appearance->ACCENT);
		const COLOR color = Config::Load(entry.appearance->COLOR);
		SetWindowBlur(entry.window, accent, color);
	}
}

void AppearanceWorker()
{
	ErrorHandle(RoInitialize(RO_INIT_SINGLETHREADED), ErrorLevel::Fatal, L"Initialization of Windows Runtime failed.");
	while (is_running.load(std::memory_order_relaxed)) {
		UpdateTaskbars();
		const auto pause = std::chrono::milliseconds(Config::Load(Config::SLEEP_TIME));
		if (pause.count() != 0) {
			// sleep_for measures on the steady clock.
			std::this_thread::sleep_for(pause);
		}
	}
}

WorkerThread::WorkerThread()
{
	is_running.store(true, std::memory_order_relaxed);
	try {
		thread_ = std::thread(AppearanceWorker);
	} catch (const std::system_error &error) {
		// Without the worker nothing would ever change the taskbars.
		ErrorHandle(HRESULT_FROM_WIN32(error.code().value()), ErrorLevel::Fatal, L"Failed to start the worker thread.");
	}
}

WorkerThread::~WorkerThread()
{
	is_running.store(false, std::memory_order_relaxed);
	if (thread_.joinable()) {
		thread_.join();
	}
}
