#include "app/systemwatch.hpp"

#include <wtsapi32.h>

#include <cstring>

#include "app/systemstate.hpp"
#include "diagnostics/errorreporting.hpp"
#include "diagnostics/msplog.hpp"

namespace
{
// The power settings, as winnt.h and the power documentation name them
// ("Power Setting GUIDs"); MinGW's headers lack the last two.
constexpr GUID kSessionDisplayStatus = {0x2b84c20e, 0xad23, 0x4ddf, {0x93, 0xdb, 0x05, 0xff, 0xbd, 0x7e, 0xfc, 0xa5}};
constexpr GUID kPowerSavingStatus = {0xe00958c0, 0xc213, 0x4ace, {0xac, 0x77, 0xfe, 0xcc, 0xed, 0x2e, 0xee, 0xa5}};
constexpr GUID kEnergySaverStatus = {0x550e8400, 0xe29b, 0x41d4, {0xa7, 0x16, 0x44, 0x66, 0x55, 0x44, 0x00, 0x00}};

// The session registration's retry timer on the tray's window.
constexpr UINT_PTR kSessionRetryTimer = 0x3131;
constexpr UINT kSessionRetryMs = 1000;

bool ReadHighContrastFlag()
{
	HIGHCONTRASTW contrast = {};
	contrast.cbSize = sizeof(contrast);
	if (!SystemParametersInfoW(SPI_GETHIGHCONTRAST, sizeof(contrast), &contrast, 0)) {
		LastErrorHandle(ErrorLevel::Log, L"Failed to read whether high contrast is on.");
		return false;
	}
	return (contrast.dwFlags & HCF_HIGHCONTRASTON) != 0;
}

// WTSQuerySessionInformation's WTSSessionInfoEx (25) and the head of the
// WTSINFOEX record it returns, as its documentation gives them; MinGW's
// headers lack both. The level-1 record's union holds 64-bit times, so it
// starts 8 bytes in.
constexpr int kSessionInfoEx = 25;
struct SessionInfoEx {
	DWORD level;
	struct alignas(8) {
		ULONG session_id;
		LONG connect_state; // WTS_CONNECTSTATE_CLASS
		LONG flags;         // WTS_SESSIONSTATE_LOCK 0, _UNLOCK 1, _UNKNOWN -1
	} level1;
};

SystemWatch::Session ReadSessionInfo()
{
	LPWSTR buffer = nullptr;
	DWORD bytes = 0;
	// Wine 8 leaves this class unimplemented and fails it without setting the
	// last error (measured): a stale code would be reported as its cause.
	SetLastError(ERROR_SUCCESS);
	if (!WTSQuerySessionInformationW(WTS_CURRENT_SERVER_HANDLE, WTS_CURRENT_SESSION,
	                                 static_cast<WTS_INFO_CLASS>(kSessionInfoEx), &buffer, &bytes)) {
		const HRESULT result = HresultFromLastError();
		ErrorHandle(result ? result : E_FAIL, ErrorLevel::Log,
		            L"Failed to read whether the session is locked; the notifications will say.");
		return {};
	}
	SystemWatch::Session session;
	const auto *info = reinterpret_cast<const SessionInfoEx *>(buffer);
	if (bytes >= sizeof(SessionInfoEx) && info->level == 1) {
		session.known = true;
		// On Windows 7 the two flags were the wrong way round (a documented
		// defect); Mistpane runs on Windows 10 on, where they are as named.
		session.locked = info->level1.flags == 0;
		session.disconnected = info->level1.connect_state == WTSDisconnected;
	}
	WTSFreeMemory(buffer);
	return session;
}

void ReadHighContrast()
{
	const bool on = SystemWatch::read_high_contrast();
	if (on != SystemState::HighContrast()) {
		Log::OutputMessage(on ? L"High contrast is on: every taskbar gets the system look."
		                      : L"High contrast is off: the looks apply again.");
	}
	SystemState::SetHighContrast(on);
}
} // namespace

SystemWatch::HighContrastReader SystemWatch::read_high_contrast = ReadHighContrastFlag;
SystemWatch::SessionReader SystemWatch::read_session = ReadSessionInfo;
SystemWatch::SessionRegistrar SystemWatch::register_session = WTSRegisterSessionNotification;

SystemWatch::SystemWatch(MessageWindow &window) : window_(window)
{
	ReadHighContrast();
	callbacks_.push_back(window_.RegisterCallback(WM_SETTINGCHANGE, [](WPARAM action, LPARAM) {
		if (action == SPI_SETHIGHCONTRAST) {
			ReadHighContrast();
		}
		return LRESULT(0);
	}));
	callbacks_.push_back(window_.RegisterCallback(WM_SYSCOLORCHANGE, [](WPARAM, LPARAM) {
		ReadHighContrast();
		return LRESULT(0);
	}));
	callbacks_.push_back(window_.RegisterCallback(WM_WTSSESSION_CHANGE, [](WPARAM change, LPARAM) {
		switch (change) {
		case WTS_SESSION_LOCK:
		case WTS_SESSION_UNLOCK:
			SystemState::SetLocked(change == WTS_SESSION_LOCK);
			break;
		case WTS_CONSOLE_DISCONNECT:
		case WTS_REMOTE_DISCONNECT:
			SystemState::SetDisconnected(true);
			break;
		case WTS_CONSOLE_CONNECT:
		case WTS_REMOTE_CONNECT:
			SystemState::SetDisconnected(false);
			break;
		}
		return LRESULT(0);
	}));
	callbacks_.push_back(window_.RegisterCallback(WM_POWERBROADCAST, [this](WPARAM event, LPARAM setting) {
		// Answered TRUE, as every WM_POWERBROADCAST must be.
		return event == PBT_POWERSETTINGCHANGE ? OnPowerSetting(setting) : LRESULT(TRUE);
	}));
	callbacks_.push_back(window_.RegisterCallback(WM_TIMER, [this](WPARAM timer, LPARAM) {
		if (timer == kSessionRetryTimer) {
			RegisterSession();
		}
		return LRESULT(0);
	}));

	RegisterSession();
	for (const GUID *setting : {&kSessionDisplayStatus, &kPowerSavingStatus, &kEnergySaverStatus}) {
		PowerNotification notification(
		    RegisterPowerSettingNotification(window_.window(), setting, DEVICE_NOTIFY_WINDOW_HANDLE));
		if (notification) {
			power_.push_back(std::move(notification));
		} else if (setting != &kEnergySaverStatus) {
			// Energy saver is new in Windows 11 24H2; before it, battery saver
			// alone says it.
			LastErrorHandle(ErrorLevel::Log, L"Failed to register for a power setting notification.");
		}
	}
}

SystemWatch::~SystemWatch()
{
	if (retrying_) {
		KillTimer(window_.window(), kSessionRetryTimer);
	}
	session_.close();
	power_.clear();
	for (const CallbackCookie cookie : callbacks_) {
		window_.UnregisterCallback(cookie);
	}
	// Nothing says so any more: the worker of a next run starts from a
	// machine that everyone can see.
	SystemState::Reset();
}

void SystemWatch::RegisterSession()
{
	if (session_) {
		return;
	}
	if (register_session(window_.window(), NOTIFY_FOR_THIS_SESSION)) {
		session_ = SessionNotification(window_.window().handle());
		ReadSession();
	} else if (GetLastError() != RPC_S_INVALID_BINDING) {
		LastErrorHandle(ErrorLevel::Log, L"Failed to register for session notifications.");
	} else if (!retrying_) {
		Log::OutputMessage(L"The terminal service is not ready yet; asking for session notifications again soon.");
		retrying_ = SetTimer(window_.window(), kSessionRetryTimer, kSessionRetryMs, nullptr) != 0;
		if (!retrying_) {
			LastErrorHandle(ErrorLevel::Log, L"Failed to set the session registration's retry timer.");
		}
		return;
	} else {
		return;
	}
	if (retrying_) {
		KillTimer(window_.window(), kSessionRetryTimer);
		retrying_ = false;
	}
}

void SystemWatch::ReadSession()
{
	const Session session = read_session();
	if (!session.known) {
		return;
	}
	if (session.locked || session.disconnected) {
		Log::OutputMessage(L"The session is locked or disconnected: the looks wait until someone can see them.");
	}
	SystemState::SetLocked(session.locked);
	SystemState::SetDisconnected(session.disconnected);
}

LRESULT SystemWatch::OnPowerSetting(LPARAM setting)
{
	const auto *change = reinterpret_cast<const POWERBROADCAST_SETTING *>(setting);
	if (!change || change->DataLength < sizeof(DWORD)) {
		return TRUE;
	}
	DWORD value = 0;
	std::memcpy(&value, change->Data, sizeof(value));
	if (IsEqualGUID(change->PowerSetting, kSessionDisplayStatus)) {
		// 0 off, 1 on, 2 dimmed.
		SystemState::SetDisplayOff(value == 0);
	} else if (IsEqualGUID(change->PowerSetting, kPowerSavingStatus)) {
		SystemState::SetPowerSaving(value != 0);
	} else if (IsEqualGUID(change->PowerSetting, kEnergySaverStatus)) {
		// ENERGY_SAVER_OFF 0, ENERGY_SAVER_STANDARD 1, ENERGY_SAVER_HIGH_SAVINGS 2.
		SystemState::SetEnergySaver(value != 0);
	}
	return TRUE;
}
