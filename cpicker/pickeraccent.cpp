// Windows' accent colour and its shades for the dialog's first row of swatches.
#include <windows.h>
#include <inspectable.h>
#include <winstring.h>

#include "pickerdialog.hpp"

namespace cpicker
{
namespace
{

// Windows.UI.Color: the field order of the Windows Runtime struct.
struct WinRtColour {
	BYTE a, r, g, b;
};

// Windows.UI.ViewManagement.IUISettings3 (Windows 10 10240 and later): after
// IInspectable's methods come GetColorValue, add_ColorValuesChanged and
// remove_ColorValuesChanged.
struct IUISettings3 : IInspectable {
	virtual HRESULT STDMETHODCALLTYPE GetColorValue(int type, WinRtColour *value) = 0;
};
constexpr IID kIUISettings3 = {0x03021BE4, 0x5254, 0x4781, {0x81, 0x94, 0x51, 0x68, 0xF7, 0xD0, 0x6D, 0x7B}};
// UIColorType: AccentDark3 = 2 ... Accent = 5 ... AccentLight3 = 8, which is
// the order of the row.
constexpr int kFirstAccentType = 2;

template <typename F> F Resolve(HMODULE module, const char *name)
{
	return module ? reinterpret_cast<F>(reinterpret_cast<void *>(GetProcAddress(module, name))) : nullptr;
}

// The shades as UISettings reports them. The calls are looked up at run time:
// the library must load on systems and under Wine builds without them.
bool FromUiSettings(unsigned int (&colours)[kAccentCount])
{
	const HMODULE combase = LoadLibraryExW(L"combase.dll", nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
	const auto initialize = Resolve<HRESULT(WINAPI *)(int)>(combase, "RoInitialize");
	const auto uninitialize = Resolve<void(WINAPI *)()>(combase, "RoUninitialize");
	const auto activate = Resolve<HRESULT(WINAPI *)(HSTRING, IInspectable **)>(combase, "RoActivateInstance");
	const auto reference = Resolve<HRESULT(WINAPI *)(PCWSTR, UINT32, HSTRING_HEADER *, HSTRING *)>(
	    combase, "WindowsCreateStringReference");
	if (!initialize || !uninitialize || !activate || !reference) {
		return false;
	}
	// The dialog's thread may already be in an apartment of either kind; it
	// works from either, and only a successful call of ours is undone.
	const HRESULT initialized = initialize(1 /* RO_INIT_MULTITHREADED */);
	bool any = false;
	static constexpr wchar_t kClass[] = L"Windows.UI.ViewManagement.UISettings";
	HSTRING_HEADER header;
	HSTRING name = nullptr;
	IInspectable *settings = nullptr;
	if (SUCCEEDED(reference(kClass, ARRAYSIZE(kClass) - 1, &header, &name)) && SUCCEEDED(activate(name, &settings)) &&
	    settings) {
		IUISettings3 *colours3 = nullptr;
		if (SUCCEEDED(settings->QueryInterface(kIUISettings3, reinterpret_cast<void **>(&colours3))) && colours3) {
			for (int i = 0; i < kAccentCount; ++i) {
				WinRtColour value = {};
				if (SUCCEEDED(colours3->GetColorValue(kFirstAccentType + i, &value))) {
					colours[i] = 0xFF000000u | (value.r << 16) | (value.g << 8) | value.b;
					any = true;
				}
			}
			colours3->Release();
		}
		settings->Release();
	}
	if (SUCCEEDED(initialized)) {
		uninitialize();
	}
	return any;
}

// The colorization colour, which desktop windows' frames take: the accent
// alone, without shades. DWM first, then where it keeps the value.
unsigned int Colorization()
{
	const HMODULE dwm = LoadLibraryExW(L"dwmapi.dll", nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
	if (const auto get = Resolve<HRESULT(WINAPI *)(DWORD *, BOOL *)>(dwm, "DwmGetColorizationColor")) {
		DWORD colour = 0;
		BOOL opaque = FALSE;
		if (SUCCEEDED(get(&colour, &opaque))) {
			return 0xFF000000u | (colour & 0xFFFFFFu);
		}
	}
	DWORD colour = 0, size = sizeof(colour);
	if (RegGetValueW(HKEY_CURRENT_USER, L"Software\\Microsoft\\Windows\\DWM", L"ColorizationColor", RRF_RT_REG_DWORD,
	                 nullptr, &colour, &size) == ERROR_SUCCESS) {
		return 0xFF000000u | (colour & 0xFFFFFFu);
	}
	return 0;
}

} // namespace

void SystemAccent(unsigned int (&colours)[kAccentCount])
{
	for (unsigned int &colour : colours) {
		colour = 0;
	}
	if (!FromUiSettings(colours)) {
		colours[kAccentCount / 2] = Colorization();
	}
}

} // namespace cpicker
