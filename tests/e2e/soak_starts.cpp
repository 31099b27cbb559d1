// Not part of the suite: starts and ends the whole program many times in a
// row (MISTPANE_SOAK_STARTS, 200 by default) while a second stand-in shell
// keeps raising events: windows made, renamed and destroyed, peek starting and
// ending on the taskbar. Every run must end with exit code 0 and leave a
// complete config.cfg. Prints its figures at the end. Run it with
// scripts/soak-starts.
#include "scenario.hpp"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <thread>
#include <vector>

namespace
{

// Events from another process, as Explorer and other programs raise them,
// until stopped. Only this thread talks to its shell.
class EventNoise
{
public:
	explicit EventNoise(HWND taskbar)
	    : shell_({.image_name = L"Noise.exe", .taskbars = false}), thread_([this, taskbar] { Run(taskbar); })
	{
	}
	~EventNoise()
	{
		stop_ = true;
		thread_.join();
	}
	long rounds() const { return rounds_; }

private:
	void Run(HWND taskbar)
	{
		try {
			while (!stop_) {
				const HWND window = shell_.open_window({.title = L"noise", .show = SW_HIDE});
				shell_.rename_window(window, L"noise renamed", true);
				shell_.raise_event(0x21, taskbar);
				shell_.raise_event(0x22, taskbar);
				shell_.raise_event(EVENT_OBJECT_CREATE, taskbar);
				shell_.close_window(window);
				++rounds_;
				Sleep(5);
			}
		} catch (const std::exception &error) {
			std::printf("the noise stopped: %s\n", error.what());
		}
	}

	TestShell shell_;
	std::atomic<bool> stop_ = false;
	std::atomic<long> rounds_ = 0;
	std::thread thread_;
};

TEST_F(Scenario, SoakStartsAndExits)
{
	const char *count_text = std::getenv("MISTPANE_SOAK_STARTS");
	const int starts = count_text ? std::atoi(count_text) : 200;
	Provision("accent=opaque\n");
	std::string expected = DefaultConfigFile();
	expected.replace(expected.find("accent=clear "), 13, "accent=opaque");

	EventNoise noise(shell->main_taskbar());
	int clean = 0, complete = 0, handovers = 0;
	std::vector<DWORD> exit_ms;
	for (int i = 0; i < starts; ++i) {
		Mistpane &run = Start();
		bool ok = run.wait_iterations(shell->taskbars(), 3, -1);
		DWORD code = 1;
		const DWORD asked = GetTickCount();
		if (i % 10 == 9) {
			// Every tenth start hands over to the next one, which then ends
			// this round as usual.
			Mistpane &next = Start();
			++handovers;
			ok = run.wait_exit(10000, &code) && code == 0 && next.wait_iterations(shell->taskbars(), 3, -1);
			if (const HWND tray = next.tray_window()) {
				PostMessageW(tray, WM_CLOSE, 0, 0);
			}
			ok = next.wait_exit(10000, &code) && code == 0 && ok;
		} else {
			if (const HWND tray = run.tray_window()) {
				PostMessageW(tray, WM_CLOSE, 0, 0);
			}
			ok = run.wait_exit(10000, &code) && code == 0 && ok;
		}
		exit_ms.push_back(GetTickCount() - asked);
		clean += ok;
		if (ReadBytes(folders.config()) == expected) {
			++complete;
		} else {
			ADD_FAILURE() << "start " << i << ": config.cfg not complete";
			Provision("accent=opaque\n");
		}
		if (!ok) {
			ADD_FAILURE() << "start " << i << " (exit code " << code << "):\n" << run.output();
		}
		runs.clear();
	}
	std::sort(exit_ms.begin(), exit_ms.end());
	std::printf("starts %d (+%d handovers), clean exits %d, complete config.cfg %d, event rounds %ld\n"
	            "exit took ms: min %lu median %lu max %lu\n",
	            starts, handovers, clean, complete, noise.rounds(), exit_ms.front(), exit_ms[exit_ms.size() / 2],
	            exit_ms.back());
	EXPECT_EQ(clean, starts);
	EXPECT_EQ(complete, starts);
}

} // namespace
