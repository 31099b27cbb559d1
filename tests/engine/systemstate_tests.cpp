// What Windows says about the machine, as the tray's window hears it, and
// what the worker does with it: high contrast gives every taskbar the system
// look and shows the peek button. Wine answers SPI_GETHIGHCONTRAST with the
// flag off always and refuses SPI_SETHIGHCONTRAST (error 1439), so the read
// is replaced here and the change announced as Windows announces it.
#include <windows.h>
#include <wtsapi32.h>

#include <cstring>
#include <functional>
#include <optional>

#include "app/systemstate.hpp"
#include "app/systemwatch.hpp"
#include "app/taskbars.hpp"
#include "app/worker.hpp"
#include "enginetest.hpp"
#include "windows/messagewindow.hpp"

namespace
{

bool high_contrast = false;

bool Transparent(HWND button)
{
	BYTE alpha = 255;
	DWORD flags = 0;
	return (GetWindowLongW(button, GWL_EXSTYLE) & WS_EX_LAYERED) &&
	       GetLayeredWindowAttributes(button, nullptr, &alpha, &flags) && (flags & LWA_ALPHA) && alpha == 0;
}

class HighContrast : public EngineTest
{
protected:
	void SetUp() override
	{
		EngineTest::SetUp();
		saved_reader_ = SystemWatch::read_high_contrast;
		SystemWatch::read_high_contrast = [] { return high_contrast; };
	}
	void TearDown() override
	{
		SystemWatch::read_high_contrast = saved_reader_;
		EngineTest::TearDown();
	}

private:
	SystemWatch::HighContrastReader saved_reader_ = nullptr;
};

TEST_F(HighContrast, EveryTaskbarHasTheSystemLookAndThePeekButtonShowsWhileItIsOn)
{
	TestShell shell;
	RefreshHandles(*CurrentEngine());
	const HWND taskbar = shell.main_taskbar();
	Config::Change([&](Settings &settings) {
		settings.PEEK_MODE = Config::PEEK::Dynamic;
	}); // nothing maximised: the button hidden
	AccentRecorder recorder;
	MessageWindow window(L"MistpaneSystemWatchTest", L"");

	high_contrast = true;
	std::optional<SystemWatch> watch(std::in_place, window);
	EXPECT_TRUE(SystemState::HighContrast()) << "not read at start";

	struct Step {
		const char *name;
		bool contrast; // what SPI_GETHIGHCONTRAST says from now on
		UINT message;  // what the tray's window hears (0: nothing)
		WPARAM wparam;
		bool on; // what the worker should go by
	};
	const Step steps[] = {
	    {"on at start", true, 0, 0, true},
	    {"turned off", false, WM_SETTINGCHANGE, SPI_SETHIGHCONTRAST, false},
	    {"another setting's change does not read it", true, WM_SETTINGCHANGE, SPI_SETWORKAREA, false},
	    {"turned on, announced as a colour change", true, WM_SYSCOLORCHANGE, 0, true},
	    {"still on after another setting's change", false, WM_SETTINGCHANGE, SPI_SETWORKAREA, true},
	    {"turned off, announced as a colour change", false, WM_SYSCOLORCHANGE, 0, false},
	    {"turned on", true, WM_SETTINGCHANGE, SPI_SETHIGHCONTRAST, true},
	};
	bool was_on = false;
	for (const Step &step : steps) {
		SCOPED_TRACE(step.name);
		high_contrast = step.contrast;
		if (step.message) {
			SendMessageW(window.window(), step.message, step.wparam, 0);
		}
		EXPECT_EQ(SystemState::HighContrast(), step.on);
		shell.reset_counts();
		recorder.clear();
		RecomputeAndApply();
		if (step.on) {
			EXPECT_EQ(recorder.count_for(taskbar), 0u) << "an accent while high contrast is on";
			// The system look is asked for once as it begins, not at every iteration.
			EXPECT_EQ(shell.theme_changes(taskbar), was_on ? 0 : 1);
			EXPECT_FALSE(Transparent(shell.peek_button())) << "the peek button is hidden";
		} else {
			EXPECT_TRUE(HasAppearance(recorder, taskbar, kRegular));
			EXPECT_TRUE(Transparent(shell.peek_button())) << "the settings' peek button is back";
		}
		was_on = step.on;
	}
	watch.reset();
	EXPECT_FALSE(SystemState::HighContrast()) << "a watch that is gone leaves nothing behind";
}

// What the tray's window hears of the session and the power settings, and
// what the worker goes by after it; once the watch is gone, nothing.
TEST(SystemWatchTest, TheSessionAndThePowerSettingsSetTheStateUntilTheWatchGoes)
{
	constexpr GUID kDisplay = {0x2b84c20e, 0xad23, 0x4ddf, {0x93, 0xdb, 0x05, 0xff, 0xbd, 0x7e, 0xfc, 0xa5}};
	constexpr GUID kPowerSaving = {0xe00958c0, 0xc213, 0x4ace, {0xac, 0x77, 0xfe, 0xcc, 0xed, 0x2e, 0xee, 0xa5}};
	constexpr GUID kEnergySaver = {0x550e8400, 0xe29b, 0x41d4, {0xa7, 0x16, 0x44, 0x66, 0x55, 0x44, 0x00, 0x00}};
	MessageWindow window(L"MistpaneSystemWatchTest", L"");
	std::optional<SystemWatch> watch(std::in_place, window);
	const auto power = [&](const GUID &setting, DWORD value) {
		alignas(POWERBROADCAST_SETTING) unsigned char record[sizeof(POWERBROADCAST_SETTING) + sizeof(DWORD)] = {};
		auto *data = reinterpret_cast<POWERBROADCAST_SETTING *>(record);
		data->PowerSetting = setting;
		data->DataLength = sizeof(DWORD);
		std::memcpy(data->Data, &value, sizeof(value));
		return SendMessageW(window.window(), WM_POWERBROADCAST, PBT_POWERSETTINGCHANGE,
		                    reinterpret_cast<LPARAM>(record));
	};
	const auto session = [&](WPARAM change) { SendMessageW(window.window(), WM_WTSSESSION_CHANGE, change, 1); };

	struct Step {
		const char *name;
		std::function<void()> tell;
		bool unseen, saver;
	};
	const Step steps[] = {
	    {"locked", [&] { session(WTS_SESSION_LOCK); }, true, false},
	    {"the display off while locked", [&] { power(kDisplay, 0); }, true, false},
	    {"unlocked, the display still off", [&] { session(WTS_SESSION_UNLOCK); }, true, false},
	    {"the display dimmed", [&] { power(kDisplay, 2); }, false, false},
	    {"disconnected from the console", [&] { session(WTS_CONSOLE_DISCONNECT); }, true, false},
	    {"connected again", [&] { session(WTS_CONSOLE_CONNECT); }, false, false},
	    {"a remote client gone", [&] { session(WTS_REMOTE_DISCONNECT); }, true, false},
	    {"a remote client back", [&] { session(WTS_REMOTE_CONNECT); }, false, false},
	    {"another session's change says nothing here", [&] { session(WTS_SESSION_LOGON); }, false, false},
	    {"battery saver on", [&] { EXPECT_EQ(power(kPowerSaving, 1), TRUE) << "a power broadcast answered FALSE"; },
	     false, true},
	    {"energy saver on as well", [&] { power(kEnergySaver, 2); }, false, true},
	    {"battery saver off, energy saver still on", [&] { power(kPowerSaving, 0); }, false, true},
	    {"energy saver off", [&] { power(kEnergySaver, 0); }, false, false},
	    {"locked again", [&] { session(WTS_SESSION_LOCK); }, true, false},
	};
	for (const Step &step : steps) {
		SCOPED_TRACE(step.name);
		step.tell();
		EXPECT_EQ(SystemState::Unseen(), step.unseen);
		EXPECT_EQ(WaitForSingleObject(SystemState::SeenEvent(), 0) == WAIT_OBJECT_0, !step.unseen);
		EXPECT_EQ(SystemState::BatterySaver(), step.saver);
	}
	watch.reset();
	EXPECT_FALSE(SystemState::Unseen()) << "a watch that is gone leaves the taskbars unseen";
	session(WTS_SESSION_LOCK);
	power(kPowerSaving, 1);
	EXPECT_FALSE(SystemState::Unseen()) << "the watch still listens after it is gone";
	EXPECT_FALSE(SystemState::BatterySaver()) << "the watch still listens after it is gone";
}

// A start into a session that is locked or disconnected already hears no
// notification of it: the watch reads the session once, and the taskbars
// stay unseen until the session says otherwise. A read that fails assumes
// nothing.
TEST(SystemWatchTest, AStartIntoALockedOrDisconnectedSessionLeavesTheTaskbarsUnseenUntilItChanges)
{
	static SystemWatch::Session at_start;
	const SystemWatch::SessionReader saved = SystemWatch::read_session;
	SystemWatch::read_session = [] { return at_start; };
	MessageWindow window(L"MistpaneSystemWatchTest", L"");
	struct Case {
		const char *name;
		SystemWatch::Session session;
		bool unseen; // right after the start
		WPARAM ends; // the notification that ends it (0: none)
	};
	const Case cases[] = {
	    {"locked", {true, true, false}, true, WTS_SESSION_UNLOCK},
	    {"disconnected", {true, false, true}, true, WTS_CONSOLE_CONNECT},
	    {"locked and disconnected, connected again", {true, true, true}, true, 0},
	    {"unlocked and connected", {true, false, false}, false, 0},
	    {"the read failed", {false, true, true}, false, 0},
	};
	for (const Case &test : cases) {
		SCOPED_TRACE(test.name);
		at_start = test.session;
		std::optional<SystemWatch> watch(std::in_place, window);
		EXPECT_EQ(SystemState::Unseen(), test.unseen);
		EXPECT_EQ(WaitForSingleObject(SystemState::SeenEvent(), 0) == WAIT_OBJECT_0, !test.unseen);
		if (test.ends) {
			SendMessageW(window.window(), WM_WTSSESSION_CHANGE, test.ends, 1);
			EXPECT_FALSE(SystemState::Unseen()) << "still unseen after the session's change";
		} else if (test.session.known && test.session.locked && test.session.disconnected) {
			SendMessageW(window.window(), WM_WTSSESSION_CHANGE, WTS_CONSOLE_CONNECT, 1);
			EXPECT_TRUE(SystemState::Unseen()) << "connected, but still locked";
		}
		watch.reset();
		EXPECT_FALSE(SystemState::Unseen()) << "a watch that is gone leaves the taskbars unseen";
	}
	SystemWatch::read_session = saved;
}

DWORD refusal = 0;
int refusals_left = 0, attempts = 0, reads = 0;

BOOL WINAPI RegisterOrRefuse(HWND window, DWORD flags)
{
	++attempts;
	if (refusals_left > 0) {
		--refusals_left;
		SetLastError(refusal);
		return FALSE;
	}
	return WTSRegisterSessionNotification(window, flags);
}

// At a start at sign-in the terminal service may not be up yet: the
// registration is asked for again at each tick of its timer until it holds,
// and the session is read only then. Any other failure is reported, not
// retried.
TEST(SystemWatchTest, ASessionRegistrationRefusedUntilTheServiceIsUpIsAskedAgainUntilItHolds)
{
	constexpr UINT_PTR kRetryTimer = 0x3131;
	const SystemWatch::SessionRegistrar saved_registrar = SystemWatch::register_session;
	const SystemWatch::SessionReader saved_reader = SystemWatch::read_session;
	SystemWatch::register_session = RegisterOrRefuse;
	SystemWatch::read_session = [] {
		++reads;
		return SystemWatch::Session{};
	};
	MessageWindow window(L"MistpaneSystemWatchTest", L"");
	const auto tick = [&] { SendMessageW(window.window(), WM_TIMER, kRetryTimer, 0); };
	const auto refuse = [](DWORD error, int times) {
		refusal = error;
		refusals_left = times;
		attempts = reads = 0;
	};

	{
		SCOPED_TRACE("the service not up for the first three asks");
		refuse(RPC_S_INVALID_BINDING, 3);
		SystemWatch watch(window);
		EXPECT_EQ(attempts, 1);
		EXPECT_EQ(reads, 0) << "the session read before the registration held";
		// The retry timer's first tick, for real (it ticks every second);
		// the later ones are sent.
		EXPECT_TRUE(PumpUntil([] { return attempts == 2; }, std::chrono::seconds(10))) << "not asked again";
		tick();
		EXPECT_EQ(attempts, 3);
		tick();
		EXPECT_EQ(attempts, 4);
		EXPECT_EQ(reads, 1) << "the session not read once the registration held";
		tick();
		EXPECT_EQ(attempts, 4) << "asked again after it held";
		EXPECT_FALSE(KillTimer(window.window(), kRetryTimer)) << "the retry timer left running";
	}
	{
		SCOPED_TRACE("refused for another reason");
		refuse(ERROR_ACCESS_DENIED, 1);
		SystemWatch watch(window);
		EXPECT_EQ(attempts, 1);
		EXPECT_EQ(reads, 0);
		EXPECT_FALSE(KillTimer(window.window(), kRetryTimer)) << "a refusal that lasts is retried";
	}
	SystemWatch::register_session = saved_registrar;
	SystemWatch::read_session = saved_reader;
}

} // namespace
