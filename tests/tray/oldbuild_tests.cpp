// The tray menu on a system without acrylic (before build 17063). This
// executable carries no manifest, so the build test sees an older system.

#include <gtest/gtest.h>
#include <windows.h>
#include <shellapi.h>

#include "config/config.hpp"
#include "platform/win32.hpp"
#include "tray/tray.hpp"
#include "traytesting.hpp"

namespace
{
TEST(TrayOnOldBuild, HasNoAcrylicItemsAndTheTimelinePopupReadsTaskView)
{
	ASSERT_FALSE(win32::IsAtLeastBuild(kFluentBuild)) << "the test needs a system that looks older";
	TestShell shell;
	const Tray owner(GetModuleHandleW(nullptr));
	const HWND tray = FindWindowW(L"TrayWindow", L"Mistpane");
	const auto added = traytest::TrayCalls(shell, NIM_ADD);
	ASSERT_EQ(added.size(), 1u);
	const UINT callback = added.front().callback_message;

	Config::Store(Config::REGULAR_APPEARANCE.ACCENT, swca::ACCENT::Blur);
	// Twice: the items stay away and the text stays, without being redone.
	for (int display = 1; display <= 2; ++display) {
		const auto shown = traytest::Snapshot(tray, callback);
		for (unsigned id = 40001; id <= 40055; ++id) {
			const bool acrylic = id == 40006 || id == 40014 || id == 40021 || id == 40028 || id == 40036;
			EXPECT_EQ(shown.at(id).exists, !acrylic) << "display " << display << ", item " << id;
		}
		EXPECT_EQ(shown.at(40029).text, L"Task View opened") << "display " << display;
		EXPECT_TRUE(shown.at(40005).checked && shown.at(40005).radio) << "display " << display;
	}

	ASSERT_TRUE(traytest::PickItem(tray, callback, 40004));
	EXPECT_EQ(Config::Load(Config::REGULAR_APPEARANCE.ACCENT), swca::ACCENT::Opaque);
}
} // namespace
