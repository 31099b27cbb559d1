// The notification-area icon on a dark and on a light taskbar, read back from
// the icon records the stand-in shell keeps: the theme value at start, and
// the broadcast Windows sends when the user switches.
#include "scenario.hpp"

#include <optional>

namespace
{

constexpr wchar_t kPersonalize[] = L"Software\\Microsoft\\Windows\\CurrentVersion\\Themes\\Personalize";

// Sets the current user's taskbar theme as the Settings app does, and puts
// the value back as it was at the end.
class ThemeValue
{
public:
	ThemeValue()
	{
		DWORD value = 0, size = sizeof(value);
		if (RegGetValueW(HKEY_CURRENT_USER, kPersonalize, L"SystemUsesLightTheme", RRF_RT_REG_DWORD, nullptr, &value,
		                 &size) == ERROR_SUCCESS) {
			old_ = value;
		}
	}
	~ThemeValue()
	{
		if (old_) {
			Set(*old_ != 0);
		} else {
			RegDeleteKeyValueW(HKEY_CURRENT_USER, kPersonalize, L"SystemUsesLightTheme");
		}
	}
	ThemeValue(const ThemeValue &) = delete;
	ThemeValue &operator=(const ThemeValue &) = delete;

	static void Set(bool light)
	{
		const DWORD value = light ? 1 : 0;
		ASSERT_EQ(
		    RegSetKeyValueW(HKEY_CURRENT_USER, kPersonalize, L"SystemUsesLightTheme", REG_DWORD, &value, sizeof(value)),
		    ERROR_SUCCESS);
	}

private:
	std::optional<DWORD> old_;
};

// What Windows sends every top-level window after a change of the colour
// settings; back once every window has handled it.
void BroadcastSettingChange(const wchar_t *area)
{
	DWORD_PTR result = 0;
	SendMessageTimeoutW(HWND_BROADCAST, WM_SETTINGCHANGE, 0, reinterpret_cast<LPARAM>(area), SMTO_ABORTIFHUNG, 5000,
	                    &result);
}

TEST_F(Scenario, TheTrayIconReadsOnTheTaskbarThemeAndFollowsItsChange)
{
	ThemeValue theme;
	ThemeValue::Set(false);
	Provision();
	Mistpane &run = Start();
	ASSERT_TRUE(WaitFor([&] { return IconCallback(run) != 0; }, 10000)) << "no icon";
	const HWND tray = run.tray_window();
	const auto icons = [&] {
		std::vector<mistshell::TrayRecord> mine;
		for (const auto &record : shell->tray_records()) {
			const bool image = record.message == NIM_ADD || record.message == NIM_MODIFY;
			if (HWND(uintptr_t(record.window)) == tray && image && (record.flags & NIF_ICON)) {
				mine.push_back(record);
			}
		}
		return mine;
	};
	ASSERT_EQ(icons().size(), 1u);
	const auto dark = icons().back();
	EXPECT_EQ(dark.message, uint32_t(NIM_ADD));
	EXPECT_EQ(dark.icon_width, 16u);
	EXPECT_EQ(dark.icon_height, 16u);

	// Switched to light: the icon changes in place, with the same id.
	ThemeValue::Set(true);
	BroadcastSettingChange(L"ImmersiveColorSet");
	ASSERT_EQ(icons().size(), 2u);
	const auto light = icons().back();
	EXPECT_EQ(light.message, uint32_t(NIM_MODIFY));
	EXPECT_EQ(light.id, dark.id);
	EXPECT_EQ(light.icon_width, 16u);
	EXPECT_NE(light.icon_hash, dark.icon_hash);
	EXPECT_LT(light.icon_luminance + 20, dark.icon_luminance) << "the light taskbar's icon is the darker one";

	// Another setting, or the same theme again, leaves the icon alone.
	BroadcastSettingChange(L"Environment");
	BroadcastSettingChange(L"ImmersiveColorSet");
	EXPECT_EQ(icons().size(), 2u);

	ThemeValue::Set(false);
	BroadcastSettingChange(L"ImmersiveColorSet");
	ASSERT_EQ(icons().size(), 3u);
	EXPECT_EQ(icons().back().message, uint32_t(NIM_MODIFY));
	EXPECT_EQ(icons().back().icon_hash, dark.icon_hash);

	// A start on a light taskbar adds the light image at once.
	ThemeValue::Set(true);
	MenuExit(run);
	ASSERT_TRUE(run.wait_exit(10000));
	Mistpane &next = Start();
	ASSERT_TRUE(WaitFor([&] { return IconCallback(next) != 0; }, 10000)) << "no icon";
	const HWND next_tray = next.tray_window();
	std::optional<mistshell::TrayRecord> added;
	for (const auto &record : shell->tray_records()) {
		if (HWND(uintptr_t(record.window)) == next_tray && record.message == NIM_ADD) {
			added = record;
		}
	}
	ASSERT_TRUE(added);
	EXPECT_EQ(added->icon_hash, light.icon_hash);
	MenuExit(next);
	ASSERT_TRUE(next.wait_exit(10000));
}

} // namespace
