#pragma once
#include <windows.h>

#include <vector>

#include "diagnostics/handles.hpp"
#include "windows/messagewindow.hpp"

// Listens to what Windows says about the machine and keeps SystemState
// (app/systemstate.hpp) up to date, on the tray's window:
//   high contrast     SystemParametersInfo(SPI_GETHIGHCONTRAST), read at start
//                     and again on WM_SETTINGCHANGE (SPI_SETHIGHCONTRAST) and
//                     WM_SYSCOLORCHANGE;
//   the session       WTSRegisterSessionNotification (NOTIFY_FOR_THIS_SESSION),
//                     WM_WTSSESSION_CHANGE: locked, unlocked, disconnected,
//                     connected;
//   the display       RegisterPowerSettingNotification with
//                     GUID_SESSION_DISPLAY_STATUS, WM_POWERBROADCAST;
//   battery saver     the same with GUID_POWER_SAVING_STATUS and, where Windows
//                     has it (Windows 11 24H2 on), GUID_ENERGY_SAVER_STATUS.
// Windows answers each power registration with the setting's current value at
// once, so the display and the saver start out known.
//
// At a start at sign-in the terminal service may not be ready yet: the
// session registration then fails with RPC_S_INVALID_BINDING until it is
// (WTSRegisterSessionNotification's documentation), so it is tried again
// every second until it succeeds or fails otherwise.
//
// A start into a session that is already locked or disconnected (a start
// from a scheduled task, or a restart over a remote session) hears no
// notification of it: so once the registration holds, the session's state is
// read once (WTSQuerySessionInformation, WTSSessionInfoEx). Read after the
// registration, a change between the two still arrives as a notification.
//
// Main thread: made after the tray's window, before the worker, and gone
// before the window; every registration is undone in the destructor.
class SystemWatch
{
public:
	explicit SystemWatch(MessageWindow &window);
	~SystemWatch();
	SystemWatch(const SystemWatch &) = delete;
	SystemWatch &operator=(const SystemWatch &) = delete;

	// How the high-contrast state is read: SPI_GETHIGHCONTRAST's flag. Tests
	// replace it: Wine answers SPI_GETHIGHCONTRAST with the flag off always
	// and refuses SPI_SETHIGHCONTRAST (error 1439).
	using HighContrastReader = bool (*)();
	static HighContrastReader read_high_contrast;

	// How the session's state is read once the registration holds. Tests
	// replace it: Wine fails WTSQuerySessionInformation for every class.
	struct Session {
		bool known = false; // false: the read failed, nothing is assumed
		bool locked = false;
		bool disconnected = false;
	};
	using SessionReader = Session (*)();
	static SessionReader read_session;
	// How the session registration is asked for: WTSRegisterSessionNotification.
	// Tests replace it: Wine never fails it with RPC_S_INVALID_BINDING.
	using SessionRegistrar = BOOL(WINAPI *)(HWND, DWORD);
	static SessionRegistrar register_session;

private:
	void RegisterSession();
	void ReadSession();
	LRESULT OnPowerSetting(LPARAM setting);

	MessageWindow &window_;
	std::vector<CallbackCookie> callbacks_;
	SessionNotification session_;
	std::vector<PowerNotification> power_;
	bool retrying_ = false;
};
