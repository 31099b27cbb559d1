#pragma once

// Whether the taskbar and the notification area use the light theme
// (Windows 10 1903 and later: SystemUsesLightTheme under the current user's
// Themes\Personalize key). A missing or unreadable value is the dark theme,
// which is what every build before 1903 shows. Any thread.
bool SystemUsesLightTheme();

// The text Windows broadcasts with WM_SETTINGCHANGE when the user changes
// the colour settings, the light or dark theme among them.
inline constexpr wchar_t kColorSetChange[] = L"ImmersiveColorSet";
