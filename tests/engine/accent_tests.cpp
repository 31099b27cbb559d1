// What reaches the platform for each appearance, byte for byte, and when the
// taskbar is asked to redraw in the system look.
#include <cstring>

#include "app/taskbars.hpp"
#include "enginetest.hpp"

namespace
{

struct RecordCase {
	const char *name;
	swca::ACCENT accent;
	COLOR color;
	uint8_t expected[16]; // the AccentPolicy, little-endian
};

TEST(AccentPolicy, RecordsReachThePlatformByteForByte)
{
	TestShell shell;
	const HWND taskbar = shell.main_taskbar();
	constexpr RecordCase cases[] = {
	    // Stored AA RR GG BB, sent AA BB GG RR: opaque blue FF 00 00 FF arrives as FF FF 00 00.
	    {"opaque blue", swca::ACCENT::Opaque, 0xFF0000FF, {1, 0, 0, 0, 2, 0, 0, 0, 0, 0, 0xFF, 0xFF, 0, 0, 0, 0}},
	    {"blur swaps red and blue",
	     swca::ACCENT::Blur,
	     0xAA112233,
	     {3, 0, 0, 0, 2, 0, 0, 0, 0x11, 0x22, 0x33, 0xAA, 0, 0, 0, 0}},
	    {"clear with alpha 0 stays fully clear",
	     swca::ACCENT::Clear,
	     0x00123456,
	     {2, 0, 0, 0, 2, 0, 0, 0, 0x12, 0x34, 0x56, 0x00, 0, 0, 0, 0}},
	    {"acrylic with alpha 0 gets alpha 1",
	     swca::ACCENT::Fluent,
	     0x00123456,
	     {4, 0, 0, 0, 2, 0, 0, 0, 0x12, 0x34, 0x56, 0x01, 0, 0, 0, 0}},
	    {"acrylic with an alpha keeps it",
	     swca::ACCENT::Fluent,
	     0x80123456,
	     {4, 0, 0, 0, 2, 0, 0, 0, 0x12, 0x34, 0x56, 0x80, 0, 0, 0, 0}},
	};
	AccentRecorder recorder;
	for (const auto &c : cases) {
		recorder.clear();
		bool asked = true;
		SetWindowBlur(taskbar, c.accent, c.color, asked);
		EXPECT_FALSE(asked) << c.name << ": an accent is no longer the system look";
		const auto calls = recorder.calls();
		ASSERT_EQ(calls.size(), 1u) << c.name;
		EXPECT_EQ(calls[0].window, taskbar) << c.name;
		EXPECT_EQ(calls[0].attribute, 19) << c.name;
		EXPECT_EQ(calls[0].size, 16u) << c.name;
		EXPECT_EQ(std::memcmp(calls[0].policy, c.expected, 16), 0) << c.name;
	}
	EXPECT_EQ(shell.theme_changes(taskbar), 0) << "an accent needs no redraw request";
}

TEST(AccentPolicy, SystemLookIsRequestedOncePerChangeToIt)
{
	TestShell shell;
	const auto bars = shell.taskbars();
	const HWND taskbar = bars[0];
	AccentRecorder recorder;
	bool asked = false; // what the engine remembers for this taskbar

	SetWindowBlur(taskbar, swca::ACCENT::Normal, 0, asked);
	SetWindowBlur(taskbar, swca::ACCENT::Normal, 0x12345678, asked);
	EXPECT_EQ(shell.theme_changes(taskbar), 1) << "Normal twice";
	EXPECT_TRUE(asked);
	EXPECT_TRUE(recorder.calls().empty()) << "Normal never reaches the composition call";

	SetWindowBlur(taskbar, swca::ACCENT::Blur, 0x80000000, asked);
	SetWindowBlur(taskbar, swca::ACCENT::Normal, 0, asked);
	EXPECT_EQ(shell.theme_changes(taskbar), 2) << "Normal, Blur, Normal";
}

// The engine keeps that memory per taskbar window: a new taskbar window is
// asked again.
class SystemLook : public EngineTest
{
};

TEST_F(SystemLook, IsRememberedPerTaskbarWindow)
{
	TestShell shell;
	RefreshHandles(*CurrentEngine());
	Config::Change([&](Settings &settings) { settings.look(Look::Regular).APPEARANCE = {swca::ACCENT::Normal, 0}; });
	RecomputeAndApply();
	RecomputeAndApply();
	EXPECT_EQ(shell.theme_changes(shell.main_taskbar()), 1) << "once, however often it is applied";

	const HWND replacement = shell.restart_taskbars();
	RefreshHandles(*CurrentEngine());
	RecomputeAndApply();
	EXPECT_EQ(shell.theme_changes(replacement), 1);
}

TEST(AccentPolicy, NothingAtAllWithoutTheExport)
{
	TestShell shell;
	const HWND taskbar = shell.main_taskbar();
	AccentRecorder recorder; // restores the resolved pointer afterwards
	swca::SetWindowCompositionAttribute = nullptr;
	bool asked = false;
	for (auto accent : {swca::ACCENT::Normal, swca::ACCENT::Blur, swca::ACCENT::Normal}) {
		SetWindowBlur(taskbar, accent, 0xFF000000, asked);
	}
	EXPECT_EQ(shell.theme_changes(taskbar), 0);
	EXPECT_TRUE(recorder.calls().empty());
}

TEST(AccentPolicy, EntryPointIsResolvedFromUser32ByName)
{
	// Wine's user32 exports a stub of it; the program must have found it
	// before any code ran.
	const auto expected = reinterpret_cast<swca::SetWindowCompositionAttributeFn>(
	    reinterpret_cast<void *>(GetProcAddress(GetModuleHandleW(L"user32.dll"), "SetWindowCompositionAttribute")));
	ASSERT_NE(expected, nullptr);
	EXPECT_EQ(swca::SetWindowCompositionAttribute, expected);
}

TEST(AccentPolicy, GoneWindowFailsQuietly)
{
	// The real entry point with a handle that no longer exists: no crash, no
	// redraw request anywhere.
	TestShell shell;
	const HWND stale = shell.open_window({.show = SW_SHOWNOACTIVATE});
	shell.close_window(stale);
	bool asked = false;
	SetWindowBlur(stale, swca::ACCENT::Blur, 0xFF000000, asked);
	SetWindowBlur(stale, swca::ACCENT::Normal, 0, asked);
	EXPECT_EQ(shell.theme_changes(shell.main_taskbar()), 0);
}

} // namespace
