#include "app/run.hpp"

#include <roapi.h>

#include "app/detection.hpp"
#include "app/runtimestate.hpp"
#include "app/taskbars.hpp"
#include "config/blacklist.hpp"
#include "config/configfile.hpp"
#include "config/paths.hpp"
#include "diagnostics/errorreporting.hpp"
#include "diagnostics/msplog.hpp"
#include "platform/colorpicker.hpp"
#include "platform/hardening.hpp"

Run::LogCloser::~LogCloser()
{
	Log::Close();
}

Run::Run(HINSTANCE instance)
{
	// Before anything asks about a window.
	windows_.emplace();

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
	tray_.emplace(instance);

	// The map is filled before anything reads it.
	RefreshHandles();
	peek_hook_.emplace(0x21, 0x22, OnPeekEvent);
	taskbar_hook_.emplace(EVENT_OBJECT_CREATE, EVENT_OBJECT_DESTROY, OnTaskbarEvent);
	window_hooks_.emplace();

	start_menu_.emplace(start_visible);
	settings_watch_.emplace();
	worker_.emplace();
}

void Run::MessageLoop()
{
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
}

Run::~Run()
{
	worker_.reset();
	settings_watch_.reset();
	start_menu_.reset();

	// Every open colour dialog is closed and its thread awaited before the
	// settings it edits are saved.
	win32::ClosePickers();

	// A new instance took over and keeps the settings it just read; the exit
	// without saving leaves the file as the user last wrote it.
	if (exit_reason != EXITREASON::NewInstance) {
		if (exit_reason != EXITREASON::UserActionNoSave) {
			SaveConfigFileAtExit(config_file);
		}
		RestoreTaskbars();
	}

	window_hooks_.reset();
	taskbar_hook_.reset();
	peek_hook_.reset();
	tray_.reset();
	windows_.reset();
	// log_ closes the log as the last member to go.
}
