#include "main/run.hpp"

#include <roapi.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/decision.hpp"
#include "app/detection.hpp"
#include "app/runtimestate.hpp"
#include "app/taskbars.hpp"
#include "config/blacklist.hpp"
#include "config/config.hpp"
#include "config/configfile.hpp"
#include "config/paths.hpp"
#include "diagnostics/crashguard.hpp"
#include "diagnostics/errorreporting.hpp"
#include "diagnostics/handles.hpp"
#include "diagnostics/msplog.hpp"
#include "platform/autostart.hpp"
#include "platform/colorpicker.hpp"
#include "platform/explorer.hpp"
#include "platform/hardening.hpp"
#include "platform/win32.hpp"
#include "platform/windows11.hpp"
#include "tray/editorthreads.hpp"
#include "main/takeover.hpp"
#include "windows/window.hpp"

namespace
{

// How long the exit waits for the worker to stop. An iteration takes a few
// milliseconds and a pause at most 255; a worker still busy after this waits
// in a call to a hung Explorer (or in a send to a hung taskbar that gives up
// later), and the exit goes on without it.
constexpr auto kWorkerStopLimit = std::chrono::milliseconds(300);

// The exit's steps, timed, so that where an exit's time goes can be read: with
// VERBOSE, one log line at the end ("Exit steps"), with the performance
// counter at the exit's start (the same clock in every process, so the
// benchmark sets it beside the WM_CLOSE it posted and the process's end).
class ExitSteps
{
public:
	ExitSteps()
	{
		QueryPerformanceCounter(&start_);
		last_ = start_;
	}
	void Mark(const wchar_t *step)
	{
		LARGE_INTEGER now;
		QueryPerformanceCounter(&now);
		line_ += L" " + std::wstring(step) + L"=" + Millis(now.QuadPart - last_.QuadPart);
		last_ = now;
	}
	void Log() const
	{
		if (Config::Current()->VERBOSE) {
			Log::OutputMessage(L"Exit steps (ms), started at counter " + std::to_wstring(start_.QuadPart) + L":" +
			                   line_ + L" total=" + Millis(last_.QuadPart - start_.QuadPart));
		}
	}

private:
	static std::wstring Millis(LONGLONG ticks)
	{
		LARGE_INTEGER frequency;
		QueryPerformanceFrequency(&frequency);
		wchar_t text[32];
		swprintf(text, 32, L"%.2f", 1000.0 * static_cast<double>(ticks) / static_cast<double>(frequency.QuadPart));
		return text;
	}
	LARGE_INTEGER start_, last_;
	std::wstring line_;
};

// How long the start waits for the startup task's answers. The task answers
// within milliseconds; one that does not is taken as unknown.
constexpr DWORD kStartupTaskWait = 5000;

// The startup task's state as it is now, once it has answered.
std::optional<Autostart::StartupTaskState> ReadStartupState()
{
	struct Answer {
		EventHandle ready{CreateEventW(nullptr, TRUE, FALSE, nullptr)};
		std::atomic<Autostart::StartupTaskState> state = Autostart::StartupTaskState::Disabled;
	};
	// Shared: an answer that comes after the wait gave up still has a home.
	const auto answer = std::make_shared<Answer>();
	if (!answer->ready) {
		LastErrorHandle(ErrorLevel::Log, L"Failed to create an event for the startup task's answer.");
		return std::nullopt;
	}
	Autostart::GetStartupState([answer](Autostart::StartupTaskState state) {
		answer->state.store(state);
		SetEvent(answer->ready.get());
	});
	if (win32::WaitPumping(answer->ready.get(), kStartupTaskWait) != WAIT_OBJECT_0) {
		return std::nullopt;
	}
	return answer->state.load();
}

// Turns start at sign-in off when it is on. True only when it was on and the
// task says afterwards that it is off; a failed change has shown its own box.
bool TurnOffStartAtSignIn()
{
	if (ReadStartupState() != Autostart::StartupTaskState::Enabled) {
		return false;
	}
	const auto done = std::make_shared<EventHandle>(CreateEventW(nullptr, TRUE, FALSE, nullptr));
	if (!*done) {
		LastErrorHandle(ErrorLevel::Log, L"Failed to create an event for the startup task's answer.");
		return false;
	}
	Autostart::SetStartupState(Autostart::StartupTaskState::Disabled,
	                           [done](std::exception_ptr) { SetEvent(done->get()); });
	if (win32::WaitPumping(done->get(), kStartupTaskWait) != WAIT_OBJECT_0) {
		return false;
	}
	return ReadStartupState() == Autostart::StartupTaskState::Disabled;
}

// Windows 11's own taskbar shows none of the looks (platform/windows11.hpp):
// rather than run for nothing, the start says so in one box and ends. Start
// at sign-in is turned off with it, or the box would greet the user at every
// sign-in. False when the main taskbar takes a look (or there is none yet).
bool RefuseXamlHostedTaskbar()
{
	const HWND taskbar = FindWindowW(L"Shell_TrayWnd", nullptr);
	if (!IsXamlHostedTaskbar(taskbar)) {
		return false;
	}
	const UiText refusal = ReportText(IDS_WINDOWS11_TASKBAR);
	Log::OutputMessage(L"The taskbar hosts XAML content (Windows 11): no look would show. " + refusal.logged);
	std::wstring shown = refusal.shown;
	if (TurnOffStartAtSignIn()) {
		const UiText off = ReportText(IDS_WINDOWS11_AUTOSTART_OFF);
		Log::OutputMessage(off.logged);
		shown += L"\n\n" + off.shown;
	}
	MessageBoxW(nullptr, shown.c_str(), ShownText(IDS_APP_NAME).c_str(), MB_OK | MB_ICONINFORMATION | MB_SETFOREGROUND);
	return true;
}

} // namespace

Run::LogCloser::~LogCloser()
{
	Log::Close();
}

Run::Run(HINSTANCE instance)
{
	// Before anything asks about a window.
	caches_.emplace();

	win32::HardenProcess();
	ErrorHandle(RoInitialize(RO_INIT_MULTITHREADED), ErrorLevel::Fatal, ReportText(IDS_ERR_WINDOWS_RUNTIME));

	if (!TakeOver().ours) {
		// A newer start takes over: leave without reading or writing anything.
		exit_reason_ = EXITREASON::NewInstance;
		stepped_aside_ = true;
		return;
	}
	// Once the start is ours: a crash from here on gives the taskbars their
	// normal look back, and this start says whether the previous one crashed.
	CrashGuard::Install(RestoreTaskbarsAtTheEnd);
	CrashGuard::ReportPreviousCrash();

	if (RefuseXamlHostedTaskbar()) {
		// Nothing was read, applied or shown in the tray: nothing to save or restore.
		stepped_aside_ = true;
		return;
	}

	// Settings: where they live, first-run provisioning, then both files.
	paths_ = GetPaths();
	// The one object of each file: everyone who reads or saves it shares it.
	config_file_ = std::make_shared<ConfigFile>(paths_.config_file);
	blacklist_file_ = std::make_shared<BlacklistFile>(paths_.exclude_file);
	// Their boxes, the welcome first, wait for the look and the icon (see below).
	HeldBoxes boxes;
	CheckFirstRun(paths_, boxes);
	config_file_->RemoveStraySave();
	TellWhereTheLastSaveWent(boxes);
	config_file_->Read(&boxes);
	blacklist_file_->Read(&boxes);

	// After the settings are read: NO_TRAY decides whether there is an icon.
	tray_.emplace(instance, paths_, config_file_, blacklist_file_, exit_reason_);

	// The map is filled before anything reads it.
	engine_.emplace();
	// The one engine of the process: nothing else makes one.
	EngineState &engine = *engine_->get();
	RefreshHandles(engine);
	hooks_.emplace(WindowTracking::Needs::Of(Switches::FromSettings(*Config::Current())));
	tray_->message_window().RegisterCallback(WindowTracking::FollowMessage(), [this](WPARAM needs, LPARAM) {
		if (hooks_) {
			hooks_->Follow(WindowTracking::Needs::FromBits(needs));
		}
		return LRESULT(0);
	});
	engine.hook_owner = tray_->window();
	// Before the first look: high contrast, a locked session or a display
	// that is off already count for it.
	system_watch_.emplace(tray_->message_window());

	// The first look goes on as soon as the map is filled: the two watches
	// below take the time of a thread and a service each, and a Start menu
	// found open is in the next iteration's choice.
	worker_.emplace(engine);

	start_menu_.emplace(engine.start_visible);
	// A new Explorer: the objects of the old one are dead. The tray's own
	// handlers have found the new taskbars and added the icon by then.
	tray_->message_window().RegisterCallback(RegisterWindowMessageW(L"TaskbarCreated"), [this](WPARAM, LPARAM) {
		Log::OutputMessage(L"Explorer started again; asking its Start-menu and virtual-desktop services again.");
		explorer::NoteRestart();
		if (hooks_) {
			hooks_->FollowExplorer();
		}
		if (start_menu_) {
			start_menu_->Reconnect();
		}
		// An Explorer that came after us may bring Windows 11's own taskbar,
		// which shows none of the looks: said once, and the program ends as
		// at an exit from the menu.
		if (!refused_ && RefuseXamlHostedTaskbar()) {
			refused_ = true;
			ExitApp(exit_reason_, EXITREASON::UserAction);
		}
		return 0;
	});
	settings_watch_.emplace(tray_->message_window(), paths_.config_folder,
	                        std::vector<FollowedFile *>{config_file_.get(), blacklist_file_.get()});

	// What the settings files said at start, once the look and the icon are
	// up, on a thread of its own: a box waits for the user, and neither the
	// start nor the worker waits for it.
	if (!boxes.empty()) {
		StartCommandThread([boxes]() mutable { boxes.Show(); }, L"Failed to start the settings box thread.");
	}
}

void Run::MessageLoop()
{
	if (stepped_aside_) {
		return;
	}
	MSG message;
	BOOL got;
	while ((got = GetMessageW(&message, nullptr, 0, 0)) != 0) {
		if (got == -1) {
			// A last error of 0 is no failure: nothing is reported, ask again.
			LastErrorHandle(ErrorLevel::Fatal, ReportText(IDS_ERR_GET_MESSAGE));
			continue;
		}
		TranslateMessage(&message);
		DispatchMessageW(&message);
	}
}

Run::~Run()
{
	ExitSteps steps;
	// Explorer's taskbar thread gets several sends below (the worker's last
	// one too); once it leaves an answer check unanswered, none of the others
	// waits for it again.
	win32::GiveUpOnHungThreadsForGood();
	// The worker's last steps and its thread's end go on beside the steps up
	// to the save, none of which touches the engine or waits for the worker;
	// the restore waits for it.
	if (worker_) {
		worker_->BeginStop();
	}
	// The registrations that services outside the process keep for us go as
	// their documentation asks: the session's and the power notifications
	// before their window, the Start menu's sink with its service.
	system_watch_.reset();
	start_menu_.reset();
	steps.Mark(L"watches");

	// Every open colour dialog is closed and its thread awaited before the
	// settings it edits are saved.
	win32::ClosePickers();
	steps.Mark(L"pickers");

	// A new instance took over and keeps the settings it just read; the exit
	// without saving leaves the file as the user last wrote it.
	const bool save_and_restore = !stepped_aside_ && exit_reason_ != EXITREASON::NewInstance;
	if (save_and_restore && exit_reason_ != EXITREASON::UserActionNoSave) {
		config_file_->SaveAtExit();
	}
	steps.Mark(L"save");
	// A worker still in its call after the limit holds the engine lock and
	// uses the window caches; the process's end ends it.
	const bool worker_stopped = !worker_ || worker_->Stop(kWorkerStopLimit);
	steps.Mark(L"worker");
	if (save_and_restore) {
		// A check puts its own looks on the taskbars, and the start after it
		// ours again: a restore in between would only flash.
		if (exit_reason_ != EXITREASON::CheckStepsIn) {
			if (worker_stopped) {
				RestoreTaskbars(engine_ ? engine_->get() : nullptr);
			} else {
				RestoreTaskbarsWithoutEngine();
			}
		}
		steps.Mark(L"restore");
	}
	// The notification area keeps the icon of a process that has gone until
	// the mouse passes over it: it is taken off before the end.
	if (tray_) {
		tray_->RemoveIcon();
	}
	steps.Mark(L"icon");
	steps.Log();

	// What is left is the process's own, and the system takes all of it back
	// when the process ends: the hooks, the settings watch's thread and
	// folder handles, the windows, the menu, the icons' images and the
	// memory. Taking it down piece by piece cost 4 of the exit's 11 ms under
	// Wine (the watch's thread 1.4, the tray window and menu 2.1, the hooks
	// 0.4), and changes nothing anyone can see: a program that ends need not
	// tidy the house being pulled down. The log is closed last, so every line
	// of the exit is in it.
	Log::Close();
	ExitProcess(0);
}
