#include "tray/tray.hpp"

#include <string>
#include <unordered_map>

#include "app/runtimestate.hpp"
#include "app/taskbars.hpp"
#include "config/blacklist.hpp"
#include "config/config.hpp"
#include "config/configfile.hpp"
#include "config/paths.hpp"
#include "diagnostics/errorreporting.hpp"
#include "diagnostics/msplog.hpp"
#include "menuids.h"
#include "platform/autostart.hpp"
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

const AccentItems regular_items = AccentRadio(IDM_REGULAR_NORMAL);
const AccentItems maximised_items = AccentRadio(IDM_MAXIMISED_NORMAL);
const AccentItems start_items = AccentRadio(IDM_START_NORMAL);
const AccentItems cortana_items = AccentRadio(IDM_CORTANA_NORMAL);
const AccentItems timeline_items = AccentRadio(IDM_TIMELINE_NORMAL);
const std::unordered_map<Config::PEEK, unsigned> peek_items = {{Config::PEEK::Show, IDM_PEEK_SHOW},
                                                               {Config::PEEK::Dynamic, IDM_PEEK_DYNAMIC},
                                                               {Config::PEEK::Hide, IDM_PEEK_HIDE}};

// Items only systems with acrylic (build 17063 and later) keep.
constexpr unsigned acrylic_items[] = {IDM_REGULAR_ACRYLIC, IDM_MAXIMISED_ACRYLIC, IDM_START_ACRYLIC,
                                      IDM_CORTANA_ACRYLIC, IDM_TIMELINE_ACRYLIC};

void EnableItem(HMENU menu, unsigned item, bool enabled)
{
	EnableMenuItem(menu, item, MF_BYCOMMAND | (enabled ? MF_ENABLED : MF_GRAYED));
}

// A colour only means something while its mode is on and its accent is not
// the system's own look.
bool ColourApplies(TASKBAR_APPEARANCE &appearance)
{
	return Config::Load(appearance.ACCENT) != ACCENT::Normal;
}

void ShowSavedBox()
{
	// The box waits for the user; the main thread must not.
	StartCommandThread(
	    [] { MessageBoxW(nullptr, L"Settings have been saved.", L"Mistpane", MB_ICONINFORMATION | MB_SETFOREGROUND); },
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
LRESULT EndSession(WPARAM wParam, LPARAM lParam)
{
	if (!((lParam & ENDSESSION_CLOSEAPP) && !wParam)) {
		win32::ClosePickers();
		SaveConfigFileAtExit(config_file);
	}
	return 0;
}

LRESULT Refresh(WPARAM, LPARAM)
{
	RefreshHandles();
	return 0;
}

void BindAppearance(TrayContextMenu &menu, TASKBAR_APPEARANCE &appearance, unsigned colour_item,
                    const AccentItems &items, bool *enabled_by)
{
	menu.BindColor(colour_item, appearance.COLOR);
	menu.BindEnum(appearance.ACCENT, items);
	if (enabled_by) {
		for (const auto &[accent, item] : items) {
			menu.BindBool(item, *enabled_by, BoolEffect::ControlsEnabled);
		}
	}
}

void BindMenu(TrayContextMenu &menu)
{
	BindAppearance(menu, Config::REGULAR_APPEARANCE, IDM_REGULAR_COLOR, regular_items, nullptr);

	menu.BindBool(IDM_MAXIMISED_ENABLE, Config::DYNAMIC_WS, BoolEffect::Toggle);
	menu.BindBool(IDM_MAXIMISED_REGULAR_ON_PEEK, Config::DYNAMIC_WS, BoolEffect::ControlsEnabled);
	menu.BindBool(IDM_MAXIMISED_REGULAR_ON_PEEK, Config::DYNAMIC_REGULAR_ON_PEEK, BoolEffect::Toggle);
	BindAppearance(menu, Config::MAXIMISED_APPEARANCE, IDM_MAXIMISED_COLOR, maximised_items, &Config::DYNAMIC_WS);

	menu.BindBool(IDM_START_ENABLE, Config::DYNAMIC_START, BoolEffect::Toggle);
	BindAppearance(menu, Config::START_APPEARANCE, IDM_START_COLOR, start_items, &Config::DYNAMIC_START);

	menu.BindBool(IDM_CORTANA_ENABLE, Config::DYNAMIC_CORTANA, BoolEffect::Toggle);
	BindAppearance(menu, Config::CORTANA_APPEARANCE, IDM_CORTANA_COLOR, cortana_items, &Config::DYNAMIC_CORTANA);

	menu.BindBool(IDM_TIMELINE_ENABLE, Config::DYNAMIC_TIMELINE, BoolEffect::Toggle);
	BindAppearance(menu, Config::TIMELINE_APPEARANCE, IDM_TIMELINE_COLOR, timeline_items, &Config::DYNAMIC_TIMELINE);

	menu.BindEnum(Config::PEEK_MODE, peek_items);
	menu.BindBool(IDM_PEEK_ONLY_MAIN, Config::PEEK_ONLY_MAIN, BoolEffect::Toggle);

	menu.RegisterContextMenuCallback(IDM_OPEN_LOG, StartLogEditor);
	menu.BindBool(IDM_VERBOSE, Config::VERBOSE, BoolEffect::Toggle);

	menu.RegisterContextMenuCallback(IDM_SAVE_SETTINGS, [] {
		SaveConfigFile(config_file);
		ShowSavedBox();
	});
	menu.RegisterContextMenuCallback(IDM_LOAD_SETTINGS, [] { ParseConfigFile(config_file); });
	menu.RegisterContextMenuCallback(IDM_EDIT_SETTINGS, [] {
		// The editor shows what is in force now; it reloads once closed.
		SaveConfigFile(config_file);
		StartConfigEditor();
	});
	// Commands that may show a box or wait for the shell run on a thread of
	// their own (see StartCommandThread).
	menu.RegisterContextMenuCallback(IDM_RESET_SETTINGS, [] {
		StartCommandThread(
		    [] {
			    // A failed copy (reported) left the file as it was: nothing to read.
			    if (ApplyStock(L"config.cfg")) {
				    ParseConfigFile(config_file);
			    }
		    },
		    L"Failed to start the settings reset thread.");
	});
	menu.RegisterContextMenuCallback(IDM_LOAD_BLACKLIST, [] { ParseBlacklistFile(exclude_file); });
	menu.RegisterContextMenuCallback(IDM_EDIT_BLACKLIST, StartBlacklistEditor);
	menu.RegisterContextMenuCallback(IDM_RESET_BLACKLIST, [] {
		StartCommandThread(
		    [] {
			    if (ApplyStock(L"dynamic-ws-exclude.csv")) {
				    ParseBlacklistFile(exclude_file);
			    }
		    },
		    L"Failed to start the blacklist reset thread.");
	});
	menu.RegisterContextMenuCallback(IDM_REFRESH_HANDLES, RefreshHandles);
	menu.RegisterContextMenuCallback(IDM_CLEAR_BLACKLIST_CACHE, ClearBlacklistCache);
	menu.RegisterContextMenuCallback(IDM_EXIT_NO_SAVE, [] { ExitApp(EXITREASON::UserActionNoSave); });
	menu.RegisterContextMenuCallback(
	    IDM_AUTOSTART, [] { StartCommandThread(Autostart::Toggle, L"Failed to start the start-at-sign-in thread."); });
	menu.RegisterContextMenuCallback(IDM_TIPS, [] {
		StartCommandThread([] { win32::OpenLink(MISTPANE_TIPS_URL); }, L"Failed to start the tips page thread.");
	});
	menu.RegisterContextMenuCallback(IDM_EXIT, [] { ExitApp(EXITREASON::UserAction); });

	menu.RegisterCustomRefresh(RefreshMenu);
}
} // namespace

Tray::Tray(HINSTANCE instance) : window_(L"TrayWindow", L"Mistpane", instance, MAKEINTRESOURCEW(101))
{
	MessageWindow &window = window_;

	// A second instance sends this to take over from us.
	window.RegisterCallback(RegisterWindowMessageW(L"NewMSPInstance"),
	                        [](WPARAM, LPARAM) { return ExitApp(EXITREASON::NewInstance); });
	window.RegisterCallback(WM_DISPLAYCHANGE, Refresh);
	// Filed before the icon's own handler: on an Explorer restart the taskbars
	// are found again before the icon is added back.
	window.RegisterCallback(RegisterWindowMessageW(L"TaskbarCreated"), Refresh);
	// Answered, so closing the window never destroys it: it ends the program.
	window.RegisterCallback(WM_CLOSE, [](WPARAM, LPARAM) { return ExitApp(EXITREASON::UserAction); });
	window.RegisterCallback(WM_QUERYENDSESSION, QueryEndSession);
	window.RegisterCallback(WM_ENDSESSION, EndSession);

	// Read once: the icon does not come or go until the next start.
	if (Config::Load(Config::NO_TRAY)) {
		return;
	}

	TrayContextMenu &menu = menu_.emplace(window, MAKEINTRESOURCEW(102), MAKEINTRESOURCEW(IDM_TRAY_MENU), instance);
	// Items the system build lacks go once, from this menu's own copy.
	if (!win32::IsAtLeastBuild(17063)) {
		for (const auto item : acrylic_items) {
			RemoveMenu(menu.menu(), item, MF_BYCOMMAND);
		}
		if (!SetMenuItemText(menu.menu(), IDM_TIMELINE_POPUP, L"Task View opened")) {
			LastErrorHandle(ErrorLevel::Log, L"Failed to set text of the timeline menu item.");
		}
	}
	BindMenu(menu);
}

void RefreshMenu(HMENU menu)
{
	Autostart::RefreshItem(menu);

	const std::wstring log_path = Log::GetFilePath();
	EnableItem(menu, IDM_OPEN_LOG, !log_path.empty());
	// While the first line is still creating the file, there is no error yet.
	const wchar_t *log_text = !log_path.empty()                       ? L"打开日志文件"
	                          : Log::GetState() == Log::State::Failed ? L"初始化日志文件错误"
	                                                                  : L"尚未记录任何内容";
	if (!SetMenuItemText(menu, IDM_OPEN_LOG, log_text)) {
		LastErrorHandle(ErrorLevel::Log, L"Failed to set text of the log menu item.");
	}

	EnableItem(menu, IDM_REGULAR_COLOR, ColourApplies(Config::REGULAR_APPEARANCE));
	EnableItem(menu, IDM_MAXIMISED_COLOR,
	           Config::Load(Config::DYNAMIC_WS) && ColourApplies(Config::MAXIMISED_APPEARANCE));
	EnableItem(menu, IDM_START_COLOR, Config::Load(Config::DYNAMIC_START) && ColourApplies(Config::START_APPEARANCE));
	EnableItem(menu, IDM_CORTANA_COLOR,
	           Config::Load(Config::DYNAMIC_CORTANA) && ColourApplies(Config::CORTANA_APPEARANCE));
	EnableItem(menu, IDM_TIMELINE_COLOR,
	           Config::Load(Config::DYNAMIC_TIMELINE) && ColourApplies(Config::TIMELINE_APPEARANCE));

	EnableItem(menu, IDM_PEEK_ONLY_MAIN, Config::Load(Config::PEEK_MODE) == Config::PEEK::Dynamic);
}
