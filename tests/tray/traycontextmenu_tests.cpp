// The tray menu mechanism on a window of its own: which clicks open the
// menu, how picked items run their commands, and what the bindings show.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tray/traycontextmenu.hpp"
#include "traytesting.hpp"
#include "windows/messagewindow.hpp"
#include "menuids.h"

namespace
{

// A plain variable, bound as the tray binds a setting.
template <typename T> Bound<T> Of(T &value)
{
	// Both accessors hold a reference to the caller's variable rather than a copy, so a test can
	// change it directly and the binding sees the new value. The variable must outlive every
	// display or pick that uses the binding.
	return {[&value] { return value; }, [&value](T changed) { value = changed; }};
}
using traytest::ClickIcon;
using traytest::Dismiss;
using traytest::PickItem;
using traytest::ReadItem;
using Effect = TrayContextMenu::BoolBindingEffect;

// GoogleTest builds a new fixture for each test, so callbacks and bindings registered in one test
// never reach another.
class ContextMenu : public ::testing::Test
{
protected:
	TestShell shell; // takes the icon, as Explorer would
	MessageWindow window{L"MistpaneMenuProbe", L"Menu probe"};
	// Declared last because it is built on the window above; members are destroyed in reverse, so
	// the menu goes before its window and the shell goes last.
	TrayContextMenu menu{window, MAKEINTRESOURCEW(102), MAKEINTRESOURCEW(IDM_TRAY_MENU)};

	HWND tray() const { return window.window(); }
	UINT message() const { return menu.callback_message(); }
};

TEST_F(ContextMenu, OnlyALeftOrRightButtonReleaseOpensTheMenu)
{
	int refreshes = 0;
	// The refresh callback serves as a probe: counting its runs shows whether a click got as far
	// as preparing the menu.
	menu.RegisterCustomRefresh([&](HMENU) { ++refreshes; });
	struct Case {
		const char *name;
		LPARAM mouse;
		bool opens;
	};
	const Case cases[] = {
	    {"move", WM_MOUSEMOVE, false},         {"left down", WM_LBUTTONDOWN, false},
	    {"right down", WM_RBUTTONDOWN, false}, {"left double", WM_LBUTTONDBLCLK, false},
	    {"middle up", WM_MBUTTONUP, false},    {"context menu", WM_CONTEXTMENU, false},
	    {"left up", WM_LBUTTONUP, true},       {"right up", WM_RBUTTONUP, true},
	};
	for (const auto &test : cases) {
		// The counter runs on across the cases, so each one is judged by its difference: "right
		// up" starts at 1, left by "left up", and ends at 2.
		const int before = refreshes;
		const bool opened =
		    ClickIcon(tray(), message(), test.mouse, [](HWND menu_window, HMENU) { Dismiss(menu_window); });
		EXPECT_EQ(opened, test.opens) << test.name;
		EXPECT_EQ(refreshes - before, test.opens ? 1 : 0) << test.name << ": refreshes only before a display";
	}
}

TEST_F(ContextMenu, PickedItemRunsItsCommandsInFilingOrderAndDismissingRunsNone)
{
	std::vector<std::string> ran;
	menu.RegisterContextMenuCallback(IDM_EXIT, [&] { ran.push_back("exit 1"); });
	menu.RegisterContextMenuCallback(IDM_EXIT, [&] { ran.push_back("exit 2"); });
	menu.RegisterContextMenuCallback(IDM_REFRESH_HANDLES, [&] { ran.push_back("refresh"); });

	// A menu that opens and is dismissed must leave the list empty, which separates opening from
	// picking.
	EXPECT_TRUE(ClickIcon(tray(), message(), WM_RBUTTONUP, [](HWND menu_window, HMENU) { Dismiss(menu_window); }));
	EXPECT_TRUE(ran.empty());

	ASSERT_TRUE(PickItem(tray(), message(), IDM_EXIT));
	EXPECT_EQ(ran, (std::vector<std::string>{"exit 1", "exit 2"}));

	// Without this the two "exit" entries would still be in the list and the exact comparison
	// below would fail.
	ran.clear();
	ASSERT_TRUE(PickItem(tray(), message(), IDM_REFRESH_HANDLES)) << "an item inside a submenu";
	EXPECT_EQ(ran, (std::vector<std::string>{"refresh"}));
}

TEST_F(ContextMenu, RefreshesRunInRegistrationOrderWithTheMenu)
{
	std::vector<int> order;
	HMENU seen = nullptr;
	menu.RegisterCustomRefresh([&](HMENU handle) {
		order.push_back(1);
		seen = handle;
	});
	menu.RegisterCustomRefresh([&](HMENU) { order.push_back(2); });
	ClickIcon(tray(), message(), WM_LBUTTONUP, [](HWND menu_window, HMENU) { Dismiss(menu_window); });
	EXPECT_EQ(order, (std::vector<int>{1, 2}));
	EXPECT_EQ(seen, menu.menu());
}

TEST_F(ContextMenu, BoolBindingsFollowTheFlagAtEveryDisplay)
{
	bool toggled = false, enabler = false;
	menu.BindBool(IDM_VERBOSE, Of(toggled), Effect::Toggle);
	menu.BindBool(IDM_SAVE_SETTINGS, Of(enabler), Effect::ControlsEnabled);

	// Each call opens the menu afresh and returns the IDM_VERBOSE state first, then
	// IDM_SAVE_SETTINGS. The items are read on the helper thread before the menu is dismissed.
	auto read = [&] {
		std::pair<traytest::ItemState, traytest::ItemState> items;
		ClickIcon(tray(), message(), WM_RBUTTONUP, [&](HWND menu_window, HMENU shown) {
			items = {ReadItem(shown, IDM_VERBOSE), ReadItem(shown, IDM_SAVE_SETTINGS)};
			Dismiss(menu_window);
		});
		return items;
	};
	auto [toggle, enabled] = read();
	EXPECT_FALSE(toggle.checked);
	EXPECT_TRUE(enabled.grayed);

	// Changed elsewhere (as a reload of the settings would): shown next time.
	toggled = true;
	enabler = true;
	std::tie(toggle, enabled) = read();
	EXPECT_TRUE(toggle.checked);
	EXPECT_FALSE(enabled.grayed);

	// Picking a toggle inverts it; a ControlsEnabled item changes nothing.
	ASSERT_TRUE(PickItem(tray(), message(), IDM_VERBOSE));
	EXPECT_FALSE(toggled);
	// The item can be picked here because enabler was set to true above; while it is false the
	// item is grayed.
	ASSERT_TRUE(PickItem(tray(), message(), IDM_SAVE_SETTINGS));
	EXPECT_TRUE(enabler);
	EXPECT_FALSE(read().first.checked);
}

enum class Shade : int { Light = 0, Dark = 1, Missing = 7 };

TEST_F(ContextMenu, EnumBindingMarksExactlyTheCurrentValuesRadioItem)
{
	Shade shade = Shade::Light;
	// Missing is left out on purpose, to give the binding a value that has no item.
	const std::unordered_map<Shade, unsigned> items = {{Shade::Light, IDM_PEEK_SHOW}, {Shade::Dark, IDM_PEEK_HIDE}};
	menu.BindEnum(Of(shade), items);

	auto marks = [&] {
		std::vector<bool> checked;
		ClickIcon(tray(), message(), WM_RBUTTONUP, [&](HWND menu_window, HMENU shown) {
			// Relies on the ids being consecutive. The range holds three, and the middle one
			// belongs to no Shade, so its entry stays false throughout.
			for (unsigned id = IDM_PEEK_SHOW; id <= IDM_PEEK_HIDE; ++id) {
				const auto item = ReadItem(shown, id);
				// Both flags are required, so an ordinary check mark does not count as a radio
				// mark.
				checked.push_back(item.checked && item.radio);
			}
			Dismiss(menu_window);
		});
		return checked;
	};
	EXPECT_EQ(marks(), (std::vector<bool>{true, false, false}));

	ASSERT_TRUE(PickItem(tray(), message(), IDM_PEEK_HIDE));
	EXPECT_EQ(shade, Shade::Dark);
	EXPECT_EQ(marks(), (std::vector<bool>{false, false, true})) << "the mark moves at the next display";

	// A value without an item leaves the marks as they were.
	shade = Shade::Missing;
	// Shade is now 7, which matches no entry in the map, so the mark set for Dark stays on
	// IDM_PEEK_HIDE.
	EXPECT_EQ(marks(), (std::vector<bool>{false, false, true}));
}
} // namespace
