#include "app/worker.hpp"

#include <roapi.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <unordered_set>
#include <system_error>
#include <vector>
#include <thread>

#include "app/blacklistmatch.hpp"
#include "app/decision.hpp"
#include "app/detection.hpp"
#include "app/peekbutton.hpp"
#include "app/runtimestate.hpp"
#include "app/swca.hpp"
#include "app/systemstate.hpp"
#include "app/taskbars.hpp"
#include "app/windowstate.hpp"
#include "app/windowtracking.hpp"
#include "config/config.hpp"
#include "diagnostics/crashguard.hpp"
#include "diagnostics/errorreporting.hpp"
#include "diagnostics/msplog.hpp"
#include "platform/win32.hpp"

namespace
{
EngineState::Inputs CurrentInputs(const EngineState &engine, const Settings &settings)
{
	return {Switches::FromSettings(settings), engine.start_visible.load(std::memory_order_relaxed),
	        engine.peek_active.load(std::memory_order_relaxed), blacklist_generation.load(std::memory_order_relaxed),
	        SystemState::HighContrast()};
}

// The look of a taskbar while high contrast is on: the system's own.
constexpr TASKBAR_APPEARANCE kSystemLook = {swca::ACCENT::Normal, 0};

// While battery saver is on, the looks are applied again at most this often;
// an event still shows at once.
constexpr std::chrono::milliseconds kBatterySaverPause{100};
} // namespace

void ChooseAppearances(EngineState &engine, const Settings &settings, const Window &foreground)
{
	const Switches switches = Switches::FromSettings(settings);
	Facts facts;
	if (switches.needs_windows()) {
		for (const HMONITOR monitor : WindowState::MaximisedMonitors()) {
			facts.maximised.insert(monitor);
		}
	}
	// Only asked about when a setting looks at it: without the foreground hook
	// no destroy event drops what the window caches learnt about it. Its
	// monitor counts only for a front that is classified.
	if (switches.needs_front()) {
		facts.front = ClassifyForeground(foreground);
		facts.front_monitor = foreground ? MonitorFromWindow(foreground, MONITOR_DEFAULTTOPRIMARY) : nullptr;
	}
	facts.start_open = engine.start_visible.load(std::memory_order_relaxed);
	facts.peeking = engine.peek_active.load(std::memory_order_relaxed);
	facts.high_contrast = SystemState::HighContrast();

	std::vector<TaskbarSlot> slots;
	std::vector<TaskbarEntry *> entries;
	for (auto &[monitor, entry] : engine.taskbars) {
		slots.push_back({monitor, entry.window == engine.main_taskbar});
		entries.push_back(&entry);
	}
	const Choice choice = Decide(switches, facts, slots);
	for (size_t i = 0; i < entries.size(); ++i) {
		entries[i]->look = choice.system_look ? std::nullopt : std::optional<Look>(choice.looks[i]);
	}
	engine.show_peek = choice.show_peek;
}

bool UpdateTaskbars(EngineState &engine, const Settings &settings, bool early)
{
	Window main_taskbar = NullWindow;
	bool look_at_peek_again = false;
	bool peek_due = false;
	bool show_peek = true;
	bool anything = false;
	{
		std::lock_guard lock(engine.taskbars_mutex);
		const auto now = std::chrono::steady_clock::now();
		WindowState::Changes changes = WindowState::Take(now);
		// Taskbars came or went (a monitor, Explorer): the map first; the rebuild
		// asks for the look at every window that the next iteration takes.
		if (changes.refresh) {
			RebuildTaskbarMap(engine);
		}
		const EngineState::Inputs inputs = CurrentInputs(engine, settings);
		std::optional<EngineState::Inputs> &last_inputs = engine.last_inputs;
		// A drag's moves that changed nothing the choice depends on remake
		// nothing.
		bool recompute =
		    changes.refresh || changes.others || changes.full_scan || changes.safety_net || inputs != last_inputs;

		// Asked once, and only when something may have changed it: the look at
		// the front, the choice and the covered test all need it.
		const WindowTracking::Needs hooks = WindowTracking::Needs::Of(inputs.switches);
		bool front_asked = false;
		FrontStyle front(WindowState::WhoIsInFront(
		    changes, !engine.covered.empty() || (hooks.foreground && !changes.front_announced), now, front_asked));
		const bool needs_windows = inputs.switches.needs_windows();
		if ((!last_inputs || WindowTracking::Needs::Of(last_inputs->switches) != hooks) && engine.hook_owner) {
			// The hooks live on the main thread; what no setting asks about is
			// not hooked at all.
			PostMessageW(engine.hook_owner, WindowTracking::FollowMessage(), hooks.bits(), 0);
		}
		if (needs_windows) {
			// The table is only kept while something asks about it: when the test
			// comes back on, or the blacklist changed, it starts from a full look.
			if (!last_inputs || !last_inputs->switches.needs_windows() || inputs.blacklist != last_inputs->blacklist) {
				changes.full_scan = true;
			}
			if (changes.full_scan || changes.safety_net) {
				// Renames of windows not in front went unannounced. A title is
				// read again only for a window the test gets that far with: a
				// visible maximised one, looked at anyway.
				ForgetTitles();
			}
			if (changes.full_scan) {
				WindowState::FullScan();
			} else {
				// A pass of the safety net looks at only some of the windows:
				// what the events named still counts.
				if (changes.safety_net) {
					WindowState::SafetyNetPass();
				}
				for (const HWND window : changes.destroyed) {
					WindowState::Forget(window);
				}
				// A drag's hundreds of location changes name one window: it is
				// asked about once per iteration, however many events came.
				for (const HWND window : changes.windows) {
					WindowState::Update(window);
				}
				for (const HWND window : changes.moved) {
					recompute = WindowState::Update(window, true) || recompute;
				}
			}
			// Once its process is no longer hooked, the window in front is
			// read every iteration instead (windowtracking.hpp).
			recompute = WindowState::LookAtFront(front, AnyTitleRule()) || recompute;
		} else {
			WindowState::Clear();
		}

		std::vector<std::optional<Look>> before;
		if (early) {
			for (const auto &[monitor, entry] : engine.taskbars) {
				before.push_back(entry.look);
			}
		}
		if (recompute) {
			ChooseAppearances(engine, settings, front.window());
			last_inputs = inputs;
		}
		// A taskbar that a full-screen window in front covers is seen by
		// nobody: it gets nothing until it is uncovered, and then its look at
		// once, whatever an early iteration would skip.
		std::vector<HMONITOR> monitors;
		for (const auto &[monitor, entry] : engine.taskbars) {
			monitors.push_back(monitor);
		}
		// A front not asked for again covered nothing at the last ask (a
		// covered taskbar has it asked each time). It still covers nothing
		// while its process is hooked and nothing was heard of it; and, with no
		// setting asking about the front, until the next ask (kFrontAskPeriod).
		const bool as_it_was = !front_asked && (changes.hooked_front == front.window() || !changes.front_announced);
		std::unordered_set<HMONITOR> covered;
		if (!as_it_was) {
			covered = CoveredMonitors(front, engine.main_taskbar, monitors);
		}
		engine.all_covered = !engine.taskbars.empty() && covered.size() >= engine.taskbars.size();

		// Every regular iteration, changed or not: the taskbar may have put its
		// own look back since the last one, and a settings change shows at once.
		// An early one (an event cut the pause short) applies only what it
		// changed, so the taskbars still get one call per pause.
		size_t i = 0;
		for (const auto &[monitor, entry] : engine.taskbars) {
			if (!engine.running.load(std::memory_order_relaxed)) {
				// Told to stop while in a slow send: the exit may already be
				// restoring the taskbars without us.
				break;
			}
			if (covered.contains(monitor)) {
				++i;
				continue;
			}
			if (!early || i >= before.size() || before[i] != entry.look || engine.covered.contains(monitor)) {
				// Accent and colour of one and the same record.
				const TASKBAR_APPEARANCE &appearance = entry.look ? settings.look(*entry.look).APPEARANCE : kSystemLook;
				SetWindowBlur(entry.window, appearance.ACCENT, appearance.COLOR, engine.normal_applied[entry.window]);
			}
			++i;
		}
		engine.covered = std::move(covered);
		main_taskbar = engine.main_taskbar;
		show_peek = engine.show_peek;
		// At the safety net's period: a button Explorer made again in the same
		// taskbar raises nothing we could wait for.
		look_at_peek_again = changes.full_scan || changes.safety_net || changes.refresh;
		// As often as the choice is made: a hung taskbar's button costs a
		// give-up send each time it is tried.
		peek_due = recompute || look_at_peek_again;
		anything = changes.anything;
	}
	if (peek_due && engine.running.load(std::memory_order_relaxed)) {
		TogglePeek(engine, show_peek, main_taskbar, look_at_peek_again);
	}
	return anything;
}

void AppearanceWorker(EngineState &engine)
{
	CrashGuard::ReserveStackForTheCrash();
	ErrorHandle(RoInitialize(RO_INIT_SINGLETHREADED), ErrorLevel::Fatal, ReportText(IDS_ERR_WINDOWS_RUNTIME));
	bool early = false;
	bool busy = false;
	while (engine.running.load(std::memory_order_relaxed)) {
		if (SystemState::Unseen()) {
			// Locked, disconnected or the display off: nothing is applied and
			// nothing wakes the worker until someone can see the taskbars
			// again, when it applies every look at once.
			WindowState::PauseUntil(SystemState::SeenEvent());
			early = busy = false;
			continue;
		}
		// One snapshot per iteration: everything it applies, and its pause,
		// come from the same settings.
		const std::shared_ptr<const Settings> settings = Config::Current();
		if (engine.all_covered && FrontStillCovers(WindowState::NothingNewInFront())) {
			// Every taskbar is behind the same full-screen window: nothing
			// anyone sees can change until it goes or moves, so only that is
			// looked at; the events wait until then.
			WindowState::Pause(std::chrono::milliseconds(settings->SLEEP_TIME));
			continue;
		}
		const bool noted = UpdateTaskbars(engine, *settings, early);
		auto pause = std::chrono::milliseconds(settings->SLEEP_TIME);
		if (SystemState::BatterySaver()) {
			pause = std::max(pause, kBatterySaverPause);
		}
		early = false;
		if (engine.all_covered && pause.count() != 0) {
			// Every taskbar is behind a full-screen window: no event can change
			// what anyone sees, so none cuts the pause short; the next
			// iteration still looks whether the window has gone.
			WindowState::Pause(pause);
			busy = false;
		} else if (pause.count() != 0) {
			// An event ends the pause early, so a change shows about a
			// millisecond after it. Once per burst, though: while the events
			// go on (a drag), every pause is slept out in full, until one
			// passes without any.
			busy = busy ? noted : false;
			if (busy) {
				WindowState::Pause(pause);
			} else {
				early = busy = WindowState::WaitForNote(pause);
			}
		}
	}
}

WorkerThread::WorkerThread(EngineState &engine) : engine_(engine)
{
	engine_.running.store(true, std::memory_order_relaxed);
	try {
		thread_ = std::thread(AppearanceWorker, std::ref(engine_));
	} catch (const std::system_error &error) {
		// Without the worker nothing would ever change the taskbars.
		ErrorHandle(HRESULT_FROM_WIN32(error.code().value()), ErrorLevel::Fatal, ReportText(IDS_ERR_WORKER_THREAD));
	}
}

WorkerThread::~WorkerThread()
{
	engine_.running.store(false, std::memory_order_relaxed);
	WindowState::StopWaits();
	win32::JoinPumping(thread_);
}

void WorkerThread::BeginStop()
{
	engine_.running.store(false, std::memory_order_relaxed);
	// Woken from its pause, a pause slept out in full included, so that only
	// a call that hangs keeps it.
	WindowState::StopWaits();
}

bool WorkerThread::Stop(std::chrono::milliseconds limit)
{
	BeginStop();
	if (win32::JoinPumping(thread_, static_cast<DWORD>(limit.count()))) {
		return true;
	}
	thread_.detach();
	Log::OutputMessage(L"The worker did not stop in time: a call to Explorer hangs.");
	return false;
}
