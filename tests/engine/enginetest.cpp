/*
 * Records what the engine sends to the taskbars and drives its worker iterations by hand, so that
 * tests can check the look each taskbar got. While an AccentRecorder lives, the engine's calls
 * land in Record, which appends a copy to a list shared by the whole process and guarded by a
 * mutex. EngineTest publishes a distinct appearance for each look before it makes the engine and
 * the hooks. Its helpers first pump the waiting events, then run UpdateTaskbars on the test's
 * thread, and the last record for a window is what gets compared.
 */
#include "enginetest.hpp"

#include <roapi.h>

#include <chrono>
#include <cstring>

#include "app/worker.hpp"

using namespace std::chrono_literals;

namespace
{
// These are global because Record is a plain function and has no recorder object to reach.
std::mutex recorder_mutex;
std::vector<AccentCall> recorded;

BOOL WINAPI Record(HWND window, swca::CompositionAttributeData *data)
{
	AccentCall call = {};
	call.window = window;
	call.attribute = data->Attribute;
	call.size = data->SizeOfData;
	// The bytes are copied because the caller's record need not outlive the call.
	std::memcpy(call.policy, data->Data, sizeof(call.policy));
	std::lock_guard lock(recorder_mutex);
	recorded.push_back(call);
	return TRUE;
}
} // namespace

int32_t AccentCall::state() const
{
	int32_t value;
	std::memcpy(&value, policy, 4);
	return value;
}

// The colour sits at byte 8 of the policy, so kRegular reads back as 0x10203020.
uint32_t AccentCall::gradient() const
{
	uint32_t value;
	std::memcpy(&value, policy + 8, 4);
	return value;
}

// The old entry point is saved before the swap; saved afterwards, it would be Record itself and
// the destructor would restore nothing.
AccentRecorder::AccentRecorder() : saved_(swca::SetWindowCompositionAttribute)
{
	clear();
	swca::SetWindowCompositionAttribute = Record;
}

AccentRecorder::~AccentRecorder()
{
	swca::SetWindowCompositionAttribute = saved_;
}

std::vector<AccentCall> AccentRecorder::calls() const
{
	std::lock_guard lock(recorder_mutex);
	return recorded;
}

std::vector<AccentCall> AccentRecorder::calls_for(HWND window) const
{
	std::vector<AccentCall> result;
	for (const auto &call : calls()) {
		if (call.window == window) {
			result.push_back(call);
		}
	}
	return result;
}

// With no record it fails the test but still returns a zeroed call, so the caller can go on.
AccentCall AccentRecorder::last_for(HWND window) const
{
	const auto all = calls_for(window);
	EXPECT_FALSE(all.empty()) << "nothing was sent to " << window;
	return all.empty() ? AccentCall{} : all.back();
}

void AccentRecorder::clear()
{
	std::lock_guard lock(recorder_mutex);
	recorded.clear();
}

void EngineTest::SetUp()
{
	saved_ = *Config::Current();
	Config::Change([&](Settings &settings) { settings.look(Look::Regular).APPEARANCE = kRegular; });
	Config::Change([&](Settings &settings) { settings.look(Look::Maximised).APPEARANCE = kMaximised; });
	Config::Change([&](Settings &settings) { settings.look(Look::Start).APPEARANCE = kStart; });
	Config::Change([&](Settings &settings) { settings.look(Look::Cortana).APPEARANCE = kCortana; });
	Config::Change([&](Settings &settings) { settings.look(Look::Timeline).APPEARANCE = kTimeline; });
	StartEngine();
}

// The settings go back last, when no engine or hook of this case is left to act on them.
void EngineTest::TearDown()
{
	hooks_.reset();
	engine_.reset();
	Config::Publish(saved_);
}

void EngineTest::StartEngine()
{
	// Both are dropped before the new ones are made: assigning straight away would build the
	// second engine while the first still lived.
	hooks_.reset();
	engine_.reset();
	engine_ = std::make_unique<Engine>();
	hooks_ = std::make_unique<WindowTracking>();
}

void EngineTest::RecomputeAndApply()
{
	PumpFor(0ms);
	for (int i = 0; i < 11; ++i) {
		UpdateTaskbars(*CurrentEngine(), *Config::Current());
	}
}

bool EngineTest::Got(const AccentCall &call, const TASKBAR_APPEARANCE &appearance)
{
	return call.state() == static_cast<int32_t>(appearance.ACCENT) && call.gradient() == appearance.COLOR;
}

// Looks at the newest record after each iteration, so a matching record that a later one replaced
// does not count. The first iteration must have a record to find, or last_for fails the test.
bool EngineTest::IterateUntil(HWND taskbar, const TASKBAR_APPEARANCE &appearance, AccentRecorder &recorder)
{
	PumpFor(0ms);
	for (int i = 0; i < 11; ++i) {
		UpdateTaskbars(*CurrentEngine(), *Config::Current());
		if (Got(recorder.last_for(taskbar), appearance)) {
			return true;
		}
	}
	return false;
}

::testing::AssertionResult HasAppearance(const AccentRecorder &recorder, HWND taskbar,
                                         const TASKBAR_APPEARANCE &appearance)
{
	const auto calls = recorder.calls_for(taskbar);
	// Unlike last_for, this hands the missing record back as a result, so the caller's own
	// expectation reports it.
	if (calls.empty()) {
		return ::testing::AssertionFailure() << "no record for " << taskbar;
	}
	const AccentCall &last = calls.back();
	if (last.state() == static_cast<int32_t>(appearance.ACCENT) && last.gradient() == appearance.COLOR) {
		return ::testing::AssertionSuccess();
	}
	return ::testing::AssertionFailure() << "got accent " << last.state() << " colour 0x" << std::hex << last.gradient()
	                                     << ", wanted accent " << static_cast<int32_t>(appearance.ACCENT)
	                                     << " colour 0x" << appearance.COLOR;
}

int main(int argc, char **argv)
{
	// The worker's apartment: the virtual-desktop manager is created on
	// whichever thread asks first.
	RoInitialize(RO_INIT_SINGLETHREADED);
	::testing::InitGoogleTest(&argc, argv);
	return RUN_ALL_TESTS();
}
