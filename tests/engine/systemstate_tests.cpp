// What Windows says about the machine, as the tray's window hears it, and
// what the worker does with it: high contrast gives every taskbar the system
// look and shows the peek button. Wine answers SPI_GETHIGHCONTRAST with the
// flag off always and refuses SPI_SETHIGHCONTRAST (error 1439), so the read
// is replaced here and the change announced as Windows announces it.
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
	RefreshHandles();
	const HWND taskbar = shell.main_taskbar();
	Config::PEEK_MODE = Config::PEEK::Dynamic; // nothing maximised: the button hidden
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

} // namespace
