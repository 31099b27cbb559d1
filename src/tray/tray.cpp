#include "tray/tray.hpp"

#include <string>
#include <system_error>
#include <thread>
#include <unordered_map>

#include "app/runtimestate.hpp"
#include "app/taskbars.hpp"
#include "config/blacklist.hpp"
#include "config/config.hpp"
#include "config/configfile.hpp"
#include "config/paths.hpp"
#include "diagnostics/errorreporting.hpp"
#include "diagnostics/msplog.hpp"
#include "platform/autostart.hpp"
#include "platform/editorthreads.hpp"
#include "platform/win32.hpp"
#include "tray/traycontextmenu.hpp"
#include "windows/messagewindow.hpp"

namespace
{
using swca::ACCENT;
using AccentItems = std::unordered_map<ACCENT, unsigned>;
using BoolEffect = TrayContextMenu::BoolBindingEffect;

AccentItems AccentRadio(unsigned normal)
{
	return {{ACCENT::Normal, normal},
	        {ACCENT::Clear, normal + 1},
	        {ACCENT::Opaque, normal + 2},
	        {ACCENT::Blur, normal + 3},
	        {ACCENT::Fluent, normal + 4}};
}

const AccentItems regular_items = AccentRadio(40002);
const AccentItems maximised_items = AccentRadio(40010);
const AccentItems start_items = AccentRadio(40017);
const AccentItems cortana_items = AccentRadio(40024);
const AccentItems timeline_items = AccentRadio(40032);
const std::unordered_map<Config::PEEK, unsigned> peek_items = {
    {Config::PEEK::Show, 40037}, {Config::PEEK::Dynamic, 40038}, {Config::PEEK::Hide, 40039}};

// Items only systems with acrylic (build 17063 and later) keep.
constexpr unsigned acrylic_items[] = {40006, 40014, 40021, 40028, 40036};
constexpr unsigned timeline_popup = 40029;
constexpr unsigned log_item = 40041;

void SetItemText(HMENU menu, unsigned item, const wchar_t *text)
{
	MENUITEMINFOW info = {};
	info.cbSize = sizeof(info);
	info.fMask = MIIM_STRING;
	info.dwTypeData = const_cast<wchar_t *>(text);
	SetMenuItemInfoW(menu, item, FALSE, &info);
}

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
	try {
		std::thread([] {
			MessageBoxW(nullptr, L"Settings have been saved.", L"Mistpane", MB_ICONINFORMATION | MB_SETFOREGROUND);
		}).detach();
	} catch (const std::system_error &) {
		ErrorHandle(HRESULT_FROM_WIN32(ERROR_NOT_ENOUGH_MEMORY), ErrorLevel::Log,
		            L"Failed to start the saved-settings box thread.");
	}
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
// saved here; the taskbars are left alone, Explorer is going away too.
LRESULT EndSession(WPARAM wParam, LPARAM lParam)
{
	if (!((lParam & ENDSESSION_CLOSEAPP) && !wParam)) {
		SaveConfigFile(config_file);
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
	BindAppearance(menu, Config::REGULAR_APPEARANCE, 40001, regular_items, nullptr);

	menu.BindBool(40007, Config::DYNAMIC_WS, BoolEffect::Toggle);
	menu.BindBool(40008, Config::DYNAMIC_WS, BoolEffect::ControlsEnabled);
	menu.BindBool(40008, Config::DYNAMIC_REGULAR_ON_PEEK, BoolEffect::Toggle);
	BindAppearance(menu, Config::MAXIMISED_APPEARANCE, 40009, maximised_items, &Config::DYNAMIC_WS);

	menu.BindBool(40015, Config::DYNAMIC_START, BoolEffect::Toggle);
	BindAppearance(menu, Config::START_APPEARANCE, 40016, start_items, &Config::DYNAMIC_START);

	menu.BindBool(40022, Config::DYNAMIC_CORTANA, BoolEffect::Toggle);
	BindAppearance(menu, Config::CORTANA_APPEARANCE, 40023, cortana_items, &Config::DYNAMIC_CORTANA);

	menu.BindBool(40030, Config::DYNAMIC_TIMELINE, BoolEffect::Toggle);
	BindAppearance(menu, Config::TIMELINE_APPEARANCE, 40031, timeline_items, &Config::DYNAMIC_TIMELINE);

	menu.BindEnum(Config::PEEK_MODE, peek_items);
	menu.BindBool(40040, Config::PEEK_ONLY_MAIN, BoolEffect::Toggle);

	menu.RegisterContextMenuCallback(log_item, StartLogEditor);
	menu.BindBool(40042, Config::VERBOSE, BoolEffect::Toggle);

	menu.RegisterContextMenuCallback(40043, [] {
		SaveConfigFile(config_file);
		ShowSavedBox();
	});
	menu.RegisterContextMenuCallback(40044, [] { ParseConfigFile(config_file); });
	menu.RegisterContextMenuCallback(40045, [] {
		// The editor shows what is in force now; it reloads once closed.
		SaveConfigFile(config_file);
		StartConfigEditor();
	});
	menu.RegisterContextMenuCallback(40046, [] {
		ApplyStock(L"config.cfg");
		ParseConfigFile(config_file);
	});
	menu.RegisterContextMenuCallback(40047, [] { ParseBlacklistFile(exclude_file); });
	menu.RegisterContextMenuCallback(40048, StartBlacklistEditor);
	menu.RegisterContextMenuCallback(40049, [] {
		ApplyStock(L"dynamic-ws-exclude.csv");
		ParseBlacklistFile(exclude_file);
	});
	menu.RegisterContextMenuCallback(40050, RefreshHandles);
	menu.RegisterContextMenuCallback(40051, ClearBlacklistCache);
	menu.RegisterContextMenuCallback(40052, [] { ExitApp(EXITREASON::UserActionNoSave); });
	menu.RegisterContextMenuCallback(40053, Autostart::Toggle);
	menu.RegisterContextMenuCallback(40054, [] { win32::OpenLink(MISTPANE_TIPS_URL); });
	menu.RegisterContextMenuCallback(40055, [] { ExitApp(EXITREASON::UserAction); });

	menu.RegisterCustomRefresh(RefreshMenu);
}
} // namespace

void InitializeTray(HINSTANCE instance)
{
	static MessageWindow window(L"TrayWindow", L"Mistpane", instance, MAKEINTRESOURCEW(101));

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

	static TrayContextMenu menu(window, MAKEINTRESOURCEW(102), MAKEINTRESOURCEW(40000), instance);
	BindMenu(menu);
}

void RefreshMenu(HMENU menu)
{
	Autostart::RefreshItem(menu);

	static bool first_refresh = true;
	if (first_refresh) {
		first_refresh = false;
		if (!win32::IsAtLeastBuild(17063)) {
			for (const auto item : acrylic_items) {
				RemoveMenu(menu, item, MF_BYCOMMAND);
			}
			SetItemText(menu, timeline_popup, L"Task View opened");
		}
	}

	const std::wstring &log_path = Log::GetFilePath();
	EnableItem(menu, log_item, !log_path.empty());
	SetItemText(menu, log_item,
	            !log_path.empty()      ? L"打开日志文件"
	            : Log::InitAttempted() ? L"初始化日志文件错误"
	                                   : L"尚未记录任何内容");

	EnableItem(menu, 40001, ColourApplies(Config::REGULAR_APPEARANCE));
	EnableItem(menu, 40009, Config::Load(Config::DYNAMIC_WS) && ColourApplies(Config::MAXIMISED_APPEARANCE));
	EnableItem(menu, 40016, Config::Load(Config::DYNAMIC_START) && ColourApplies(Config::START_APPEARANCE));
	EnableItem(menu, 40023, Config::Load(Config::DYNAMIC_CORTANA) && ColourApplies(Config::CORTANA_APPEARANCE));
	EnableItem(menu, 40031, Config::Load(Config::DYNAMIC_TIMELINE) && ColourApplies(Config::TIMELINE_APPEARANCE));

	EnableItem(menu, 40040, Config::Load(Config::PEEK_MODE) == Config::PEEK::Dynamic);
}
