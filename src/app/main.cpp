#include <windows.h>
#include <roapi.h>

#include <thread>

#include "app/appvisibilitysink.hpp"
#include "app/detection.hpp"
#include "app/runtimestate.hpp"
#include "app/swca.hpp"
#include "app/taskbars.hpp"
#include "app/worker.hpp"
#include "config/blacklist.hpp"
#include "config/configfile.hpp"
#include "config/paths.hpp"
#include "diagnostics/errorreporting.hpp"
#include "platform/colorpicker.hpp"
#include "platform/createinstance.hpp"
#include "platform/hardening.hpp"
#include "tray/tray.hpp"
#include "windows/eventhook.hpp"
#include "windows/window.hpp"

int WINAPI wWinMain(HINSTANCE instance, HINSTANCE, LPWSTR, int)
{
	win32::HardenProcess();
	ErrorHandle(RoInitialize(RO_INIT_MULTITHREADED), ErrorLevel::Fatal, L"Initialization of Windows Runtime failed.");

	if (!win32::IsSingleInstance()) {
		// Ask the running instance to step down and take over from it. With no
		// window found the send just fails and we start anyway.
		const Window old_instance = Window::Find(L"TrayWindow", L"Mistpane");
		SendMessageW(old_instance, RegisterWindowMessageW(L"NewMSPInstance"), 0, 0);
	}

	// Settings: where they live, first-run provisioning, then both files.
	GetPaths();
	CheckFirstRun();
	ParseConfigFile(config_file);
	ParseBlacklistFile(exclude_file);

	// After the settings are read: NO_TRAY decides whether there is an icon.
	InitializeTray(instance);

	// The map is filled before anything reads it.
	RefreshHandles();
	// Both hooks deliver on this thread, inside the message loop below.
	const EventHook peek_hook(0x21, 0x22, OnPeekEvent);
	const EventHook taskbar_hook(EVENT_OBJECT_CREATE, EVENT_OBJECT_DESTROY, OnTaskbarEvent);

	// Start-menu visibility: without the shell's service the Start menu
	// counts as closed for the whole run.
	Microsoft::WRL::ComPtr<IAppVisibility> app_visibility =
	    create_instance<IAppVisibility>(CLSID_AppVisibility, nullptr, CLSCTX_INPROC_SERVER);
	DWORD app_visibility_cookie = 0;
	if (app_visibility) {
		app_visibility_cookie = AdviseStartMenuSink(app_visibility.Get(), start_visible);
	}

	std::thread worker(AppearanceWorker);

	MSG message;
	BOOL got;
	while ((got = GetMessageW(&message, nullptr, 0, 0)) != 0) {
		if (got == -1) {
			// A last error of 0 is no failure: nothing is reported, ask again.
			LastErrorHandle(ErrorLevel::Fatal, L"GetMessage failed!");
			continue;
		}
		TranslateMessage(&message);
		DispatchMessageW(&message);
	}

	is_running = false;
	worker.join();

	if (app_visibility_cookie) {
		UnadviseStartMenuSink(app_visibility.Get(), app_visibility_cookie);
	}

	// Every open colour dialog is closed and its thread awaited before the
	// settings it edits are saved.
	win32::ClosePickers();

	// A new instance took over and keeps the settings it just read; the exit
	// without saving leaves the file as the user last wrote it.
	if (exit_reason != EXITREASON::NewInstance) {
		if (exit_reason != EXITREASON::UserActionNoSave) {
			SaveConfigFile(config_file);
		}
		// The worker has ended: the map and the peek state are ours alone.
		TogglePeek(true);
		for (const auto &[monitor, entry] : taskbars) {
			SetWindowBlur(entry.window, swca::ACCENT::Normal, 0);
		}
	}

	app_visibility.Reset();
	// The hooks go in reverse order as locals: the taskbar hook, then the peek hook.
	return 0;
}
