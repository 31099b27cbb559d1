#include "tray/tray.hpp"

#include <string>
#include <unordered_map>

#include "app/blacklistmatch.hpp"
#include "cpicker.hpp"
#include "app/runtimestate.hpp"
#include "app/taskbars.hpp"
#include "config/blacklist.hpp"
#include "config/config.hpp"
#include "config/configfile.hpp"
#include "config/looks.hpp"
#include "config/paths.hpp"
#include "diagnostics/errorreporting.hpp"
#include "diagnostics/msplog.hpp"
#include "menuids.h"
#include "tray/autostartitem.hpp"
#include "platform/colorpicker.hpp"
#include "platform/win32.hpp"
#include "tray/editorthreads.hpp"
#include "tray/traycontextmenu.hpp"
#include "windows/menuitem.hpp"
#include "windows/messagewindow.hpp"

namespace
{
using swca::ACCENT;
using AccentItems = std::unordered_map<ACCENT, unsigned>;
using BoolEffect = TrayContextMenu::BoolBindingEffect;

// A look's five accent items follow each other, from its "normal" one.
AccentItems AccentRadio(unsigned normal)
{
	return {{ACCENT::Normal, normal},
	        {ACCENT::Clear, normal + 1},
	        {ACCENT::Opaque, normal + 2},
	        {ACCENT::Blur, normal + 3},
	        {ACCENT::Fluent, normal + 4}};
}

const std::unordered_map<Config::PEEK, unsigned> peek_items = {{Config::PEEK::Show, IDM_PEEK_SHOW},
                                                               {Config::PEEK::Dynamic, IDM_PEEK_DYNAMIC},
                                                               {Config::PEEK::Hide, IDM_PEEK_HIDE}};

// A field of the settings as the menu binds it: read from the settings in
// force, stored as a change of them.
template <typename T> Bound<T> Setting(const Config::Field<T> &field)
{
	return {[field] { return Config::ValueOf(field); },
	        [field](T value) { Config::Change([&](Settings &settings) { field(settings) = value; }); }};
}

void EnableItem(HMENU menu, unsigned item, bool enabled)
{
	EnableMenuItem(menu, item, MF_BYCOMMAND | (enabled ? MF_ENABLED : MF_GRAYED));
}

// A colour only means something while its mode is on and its accent is not
// the system's own look.
bool ColourApplies(const TASKBAR_APPEARANCE &appearance)
{
	return appearance.ACCENT != ACCENT::Normal;
}

// The box comes once the file is written, and says what happened.
void ShowSavedBox(const std::wstring &file, const SaveResult &result)
{
	// The box waits for the user; the main thread must not.
	StartCommandThread([file, result] { ShowSaveResult(file, result); },
	                   L"Failed to start the saved-settings box thread.");
}

// Windows asks before it logs off, shuts down or restarts us for an update;
// for the last it restarts us afterwards if we ask.
LRESULT QueryEndSession(WPARAM, LPARAM lParam)
{
	if (lParam & ENDSESSION_CLOSEAPP) {
		ErrorHandle(RegisterApplicationRestart(nullptr, 0), ErrorLevel::Log,
		            L"Failed to register for application restart.");
	}
	return TRUE;
}

// The session may end without the message loop ending, so the settings are
// saved here; the taskbars are left alone, Explorer is going away too. Open
// colour dialogs are closed first, unconfirmed, as at exit: the file gets the
// colour in force before them, never an unconfirmed preview.
LRESULT EndSession(ConfigFile &config, WPARAM wParam, LPARAM lParam)
{
	if (!((lParam & ENDSESSION_CLOSEAPP) && !wParam)) {
		win32::ClosePickers();
		config.SaveAtExit();
	}
	return 0;
}

LRESULT Refresh(WPARAM, LPARAM)
{
	RefreshHandlesSoon();
	return 0;
}

// A look's switch, colour and accent items; while its switch is off, its
// accent items are greyed.
void BindLook(TrayContextMenu &menu, const LookRow &row)
{
	const Look which = row.look;
	const Bound<bool> enabled = Setting<bool>([which](Settings &s) -> bool & { return s.look(which).ENABLED; });
	if (row.switch_item) {
		menu.BindBool(row.switch_item, enabled, BoolEffect::Toggle);
	}
	// Going back to the regular look while peeking is part of the
	// maximised-window look.
	if (which == Look::Maximised) {
		menu.BindBool(IDM_MAXIMISED_REGULAR_ON_PEEK, enabled, BoolEffect::ControlsEnabled);
		menu.BindBool(IDM_MAXIMISED_REGULAR_ON_PEEK,
		              Setting<bool>([](Settings &s) -> bool & { return s.DYNAMIC_REGULAR_ON_PEEK; }),
		              BoolEffect::Toggle);
	}
	const AccentItems items = AccentRadio(row.normal_item);
	menu.BindColor(row.color_item, [which](Settings &s) -> COLOR & { return s.look(which).APPEARANCE.COLOR; });
	menu.BindEnum(Setting<ACCENT>([which](Settings &s) -> ACCENT & { return s.look(which).APPEARANCE.ACCENT; }), items);
	if (row.switch_item) {
		for (const auto &[accent, item] : items) {
			menu.BindBool(item, enabled, BoolEffect::ControlsEnabled);
		}
	}
}

// The commands' threads share the files: a command thread may still run
// when the tray is gone.
void BindMenu(TrayContextMenu &menu, const Paths &paths, const std::shared_ptr<ConfigFile> &config,
              const std::shared_ptr<BlacklistFile> &blacklist, EXITREASON &exit_reason)
{
	// The colour dialogs keep the last colours chosen beside the settings.
	CPickerKeepRecentIn(paths.config_folder.c_str());
	for (const LookRow &row : kLookRows) {
		BindLook(menu, row);
	}

	menu.BindEnum(Setting<Config::PEEK>([](Settings &s) -> Config::PEEK & { return s.PEEK_MODE; }), peek_items);
	menu.BindBool(IDM_PEEK_ONLY_MAIN, Setting<bool>([](Settings &s) -> bool & { return s.PEEK_ONLY_MAIN; }),
	              BoolEffect::Toggle);

	menu.RegisterContextMenuCallback(IDM_OPEN_LOG, StartLogEditor);
	menu.BindBool(IDM_VERBOSE, Setting<bool>([](Settings &s) -> bool & { return s.VERBOSE; }), BoolEffect::Toggle);

	menu.RegisterContextMenuCallback(IDM_SAVE_SETTINGS, [config] { ShowSavedBox(config->path(), config->Save()); });
	menu.RegisterContextMenuCallback(IDM_LOAD_SETTINGS, [config] { config->Read(); });
	menu.RegisterContextMenuCallback(IDM_EDIT_SETTINGS, [config] {
		// The editor shows what is in force now; it reloads once closed.
		config->Save();
		StartConfigEditor(config);
	});
	// Commands that may show a box or wait for the shell run on a thread of
	// their own (see StartCommandThread).
	menu.RegisterContextMenuCallback(IDM_RESET_SETTINGS, [paths, config] {
		StartCommandThread(
		    [paths, config] {
			    // A failed copy (reported) left the file as it was: nothing to read.
			    if (ApplyStock(paths, L"config.cfg")) {
				    config->Read();
			    }
		    },
		    L"Failed to start the settings reset thread.");
	});
	menu.RegisterContextMenuCallback(IDM_LOAD_BLACKLIST, [blacklist] { blacklist->Read(); });
	menu.RegisterContextMenuCallback(IDM_EDIT_BLACKLIST, [blacklist] { StartBlacklistEditor(blacklist); });
	menu.RegisterContextMenuCallback(IDM_RESET_BLACKLIST, [paths, blacklist] {
		StartCommandThread(
		    [paths, blacklist] {
			    if (ApplyStock(paths, L"dynamic-ws-exclude.csv")) {
				    blacklist->Read();
			    }
		    },
		    L"Failed to start the blacklist reset thread.");
	});
	menu.RegisterContextMenuCallback(IDM_REFRESH_HANDLES, RefreshHandlesSoon);
	menu.RegisterContextMenuCallback(IDM_CLEAR_BLACKLIST_CACHE, ClearBlacklistCache);
	menu.RegisterContextMenuCallback(IDM_EXIT_NO_SAVE,
	                                 [&exit_reason] { ExitApp(exit_reason, EXITREASON::UserActionNoSave); });
	// The check takes over from us through the handover and starts the
	// program again when it is done.
	menu.RegisterContextMenuCallback(IDM_CHECK, [] {
		StartCommandThread(
		    [] {
			    if (!win32::StartThisProgram(L"--check")) {
				    LastErrorHandle(ErrorLevel::Error, ReportText(IDS_CHECK_NOT_STARTED));
			    }
		    },
		    L"Failed to start the check's thread.");
	});
	menu.RegisterContextMenuCallback(
	    IDM_AUTOSTART, [] { StartCommandThread(Autostart::Toggle, L"Failed to start the start-at-sign-in thread."); });
	menu.RegisterContextMenuCallback(IDM_TIPS, [] {
		StartCommandThread([] { win32::OpenLink(MISTPANE_TIPS_URL); }, L"Failed to start the tips page thread.");
	});
	menu.RegisterContextMenuCallback(IDM_EXIT, [&exit_reason] { ExitApp(exit_reason, EXITREASON::UserAction); });

	menu.RegisterCustomRefresh(RefreshMenu);
}
} // namespace

Tray::Tray(HINSTANCE instance, const Paths &paths, std::shared_ptr<ConfigFile> config,
           std::shared_ptr<BlacklistFile> blacklist, EXITREASON &exit_reason)
    : window_(L"TrayWindow", L"Mistpane", instance, MAKEINTRESOURCEW(101))
{
	MessageWindow &window = window_;

	// A second instance sends this to take over from us, and so does a check.
	window.RegisterCallback(RegisterWindowMessageW(L"NewMSPInstance"), [&exit_reason](WPARAM why, LPARAM) {
		return ExitApp(exit_reason, why == kHandOverForCheck ? EXITREASON::CheckStepsIn : EXITREASON::NewInstance);
	});
	window.RegisterCallback(WM_DISPLAYCHANGE, [](WPARAM, LPARAM) {
		OnDisplayChange();
		return LRESULT(0);
	});
	// Filed before the icon's own handler: on an Explorer restart the taskbars
	// are found again before the icon is added back.
	window.RegisterCallback(RegisterWindowMessageW(L"TaskbarCreated"), Refresh);
	// Explorer runs unelevated: an elevated Mistpane would not hear it start again.
	win32::AllowMessageFromLowerIntegrity(window.window(), RegisterWindowMessageW(L"TaskbarCreated"));
	// Answered, so closing the window never destroys it: it ends the program.
	window.RegisterCallback(WM_CLOSE,
	                        [&exit_reason](WPARAM, LPARAM) { return ExitApp(exit_reason, EXITREASON::UserAction); });
	window.RegisterCallback(WM_QUERYENDSESSION, QueryEndSession);
	window.RegisterCallback(WM_ENDSESSION,
	                        [config](WPARAM wParam, LPARAM lParam) { return EndSession(*config, wParam, lParam); });

	// Read once: the icon does not come or go until the next start.
	if (Config::Current()->NO_TRAY) {
		return;
	}

	TrayContextMenu &menu =
	    menu_.emplace(window, MAKEINTRESOURCEW(102), MAKEINTRESOURCEW(IDM_TRAY_MENU), instance, MAKEINTRESOURCEW(103));
	// Items the system build lacks go once, from this menu's own copy.
	if (!win32::IsAtLeastBuild(kFluentBuild)) {
		for (const LookRow &row : kLookRows) {
			RemoveMenu(menu.menu(), row.acrylic_item(), MF_BYCOMMAND);
		}
		if (!SetMenuItemText(menu.menu(), IDM_TIMELINE_POPUP, ShownText(IDS_TASK_VIEW).c_str())) {
			LastErrorHandle(ErrorLevel::Log, L"Failed to set text of the timeline menu item.");
		}
	}
	BindMenu(menu, paths, config, blacklist, exit_reason);
}

void RefreshMenu(HMENU menu)
{
	Autostart::RefreshItem(menu);

	const std::wstring log_path = Log::GetFilePath();
	EnableItem(menu, IDM_OPEN_LOG, !log_path.empty());
	// While the first line is still creating the file, there is no error yet.
	const unsigned log_text = !log_path.empty()                       ? IDS_LOG_OPEN
	                          : Log::GetState() == Log::State::Failed ? IDS_LOG_FAILED
	                                                                  : IDS_LOG_EMPTY;
	if (!SetMenuItemText(menu, IDM_OPEN_LOG, ShownText(log_text).c_str())) {
		LastErrorHandle(ErrorLevel::Log, L"Failed to set text of the log menu item.");
	}

	const std::shared_ptr<const Settings> settings = Config::Current();
	for (const LookRow &row : kLookRows) {
		const Config::LOOK_SETTINGS &look = settings->look(row.look);
		EnableItem(menu, row.color_item, look.ENABLED && ColourApplies(look.APPEARANCE));
	}

	EnableItem(menu, IDM_PEEK_ONLY_MAIN, settings->PEEK_MODE == Config::PEEK::Dynamic);
}
