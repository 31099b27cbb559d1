#pragma once
// Shared by the engine tests: a recorder that stands in for user32's
// SetWindowCompositionAttribute, message pumping, and a fixture that saves
// and restores the settings and the run-time state around each case.
#include <gtest/gtest.h>
#include <windows.h>

#include <functional>
#include <memory>
#include <mutex>
#include <vector>

#include "app/runtimestate.hpp"
#include "app/windowstate.hpp"
#include "app/windowtracking.hpp"
#include "app/swca.hpp"
#include "config/config.hpp"
#include "settingssnapshot.hpp"
#include "shellclient.hpp"
#include "testsupport.hpp"

struct AccentCall {
	HWND window;
	int32_t attribute;
	uint32_t size;
	uint8_t policy[16]; // the AccentPolicy as the platform would read it
	int32_t state() const;
	uint32_t gradient() const;
};

// Replaces the resolved entry point for its lifetime and keeps every record
// handed to it. Any thread.
class AccentRecorder
{
public:
	AccentRecorder();
	~AccentRecorder();
	AccentRecorder(const AccentRecorder &) = delete;
	AccentRecorder &operator=(const AccentRecorder &) = delete;

	std::vector<AccentCall> calls() const;
	std::vector<AccentCall> calls_for(HWND window) const;
	size_t count_for(HWND window) const { return calls_for(window).size(); }
	// The last record sent to the window; fails the test when there is none.
	AccentCall last_for(HWND window) const;
	void clear();

private:
	swca::SetWindowCompositionAttributeFn saved_;
};

// Hook events reach the engine's hooks only while this thread pumps.
using testsupport::PumpFor;
using testsupport::PumpUntil;

// Saves every setting and the run-time state, and gives each case distinct
// appearances so a record tells which one a taskbar got: colours have equal
// red and blue, so the stored colour is also what the platform receives.
class EngineTest : public ::testing::Test
{
protected:
	static constexpr TASKBAR_APPEARANCE kRegular = {swca::ACCENT::Clear, 0x10203020};
	static constexpr TASKBAR_APPEARANCE kMaximised = {swca::ACCENT::Blur, 0x20304030};
	static constexpr TASKBAR_APPEARANCE kStart = {swca::ACCENT::Opaque, 0x30405040};
	static constexpr TASKBAR_APPEARANCE kCortana = {swca::ACCENT::Fluent, 0x40506050};
	static constexpr TASKBAR_APPEARANCE kTimeline = {swca::ACCENT::Opaque, 0x50607060};

	void SetUp() override;
	void TearDown() override;

	// Takes the events that have arrived, then enough iterations that the
	// change was taken in and applied.
	static void RecomputeAndApply();
	// Iterates until the taskbar receives `appearance`; false after 11 tries.
	static bool IterateUntil(HWND taskbar, const TASKBAR_APPEARANCE &appearance, AccentRecorder &recorder);
	static bool Got(const AccentCall &call, const TASKBAR_APPEARANCE &appearance);
	// Drops the engine and its hooks, if any, and makes new ones (a second
	// one: as a second run in the same process would).
	void StartEngine();

private:
	Settings saved_;
	// The engine's state, made before the hooks and dropped after them, as the
	// run owner does.
	std::unique_ptr<Engine> engine_;
	// The program's hooks, the window hooks on, on this thread as on its main
	// thread.
	std::unique_ptr<WindowTracking> hooks_;
};

::testing::AssertionResult HasAppearance(const AccentRecorder &recorder, HWND taskbar,
                                         const TASKBAR_APPEARANCE &appearance);
