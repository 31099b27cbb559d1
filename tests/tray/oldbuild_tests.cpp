// The tray menu on a system without acrylic (before build 17063). This
// executable carries no manifest, so the build test sees an older system.

#include <gtest/gtest.h>
#include <windows.h>
#include <shellapi.h>

#include <memory>

#include "config/config.hpp"
#include "platform/win32.hpp"
#include "tray/tray.hpp"
#include "traytesting.hpp"
#include "menuids.h"

namespace
{
TEST(TrayOnOldBuild, HasNoAcrylicItemsAndTheTimelinePopupReadsTaskView)
{
	ASSERT_FALSE(win32::IsAtLeastBuild(kFluentBuild)) << "the test needs a system that looks older";
	TestShell shell;
	EXITREASON exit_reason = EXITREASON::UserAction;
	const Tray owner(GetModuleHandleW(nullptr), Paths{}, std::make_shared<ConfigFile>(L""),
	                 std::make_shared<BlacklistFile>(L""), exit_reason);
	const HWND tray = FindWindowW(L"TrayWindow", L"Mistpane");
	const auto added = traytest::TrayCalls(shell, NIM_ADD);
	ASSERT_EQ(added.size(), 1u);
	const UINT callback = added.front().callback_message;

	Config::Change([&](Settings &settings) { settings.look(Look::Regular).APPEARANCE.ACCENT = swca::ACCENT::Blur; });
	// Twice: the items stay away and the text stays, without being redone.
	for (int display = 1; display <= 2; ++display) {
		const auto shown = traytest::Snapshot(tray, callback);
		for (unsigned id = IDM_REGULAR_COLOR; id <= IDM_EXIT; ++id) {
			const bool acrylic = id == IDM_REGULAR_ACRYLIC || id == IDM_MAXIMISED_ACRYLIC || id == IDM_START_ACRYLIC ||
			                     id == IDM_CORTANA_ACRYLIC || id == IDM_TIMELINE_ACRYLIC;
			EXPECT_EQ(shown.at(id).exists, !acrylic) << "display " << display << ", item " << id;
		}
		EXPECT_EQ(shown.at(IDM_TIMELINE_POPUP).text, L"Task View opened") << "display " << display;
		EXPECT_TRUE(shown.at(IDM_REGULAR_BLUR).checked && shown.at(IDM_REGULAR_BLUR).radio) << "display " << display;
	}

	ASSERT_TRUE(traytest::PickItem(tray, callback, IDM_REGULAR_OPAQUE));
	EXPECT_EQ(Config::Current()->look(Look::Regular).APPEARANCE.ACCENT, swca::ACCENT::Opaque);
}
} // namespace
