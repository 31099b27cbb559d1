// Stand-in for the shell's virtual-desktop manager. Every window is on the
// current desktop unless a test marked it through kDesktopProperty. Each
// question about a window is counted in kDesktopQueriesProperty on that
// window, so a test can see whether (and how often) a program asked. A
// manager made under an Explorer that has since ended answers every call with
// 0x8007139F, as Windows' does (shellinstance.hpp). A test can make one call
// hang (kDesktopHangProperty).
#include <windows.h>
#include <shobjidl.h>

#include <atomic>

#include "shellinstance.hpp"
#include "shellprotocol.hpp"
#include "standinobject.hpp"

namespace
{

class Manager final : public standin::ComObject<IVirtualDesktopManager>
{
public:
	HRESULT STDMETHODCALLTYPE IsWindowOnCurrentVirtualDesktop(HWND window, BOOL *on_current) override
	{
		if (!on_current) {
			return E_POINTER;
		}
		if (!shell_.alive()) {
			return HRESULT_FROM_WIN32(ERROR_INVALID_STATE);
		}
		if (!IsWindow(window)) {
			return E_INVALIDARG;
		}
		// Windows' manager answers from Explorer: a cross-process COM call,
		// which waits for the server with no time limit of its own (Microsoft's
		// COM documentation: only a message filter or CoCancelCall ends such
		// a wait early), so a hung Explorer holds it for as long as it hangs.
		if (const auto hang = reinterpret_cast<INT_PTR>(GetPropW(window, mistshell::kDesktopHangProperty))) {
			SetPropW(window, mistshell::kDesktopHangProperty, nullptr);
			Sleep(static_cast<DWORD>(hang));
		}
		const auto asked = reinterpret_cast<INT_PTR>(GetPropW(window, mistshell::kDesktopQueriesProperty));
		SetPropW(window, mistshell::kDesktopQueriesProperty, reinterpret_cast<HANDLE>(asked + 1));
		switch (reinterpret_cast<INT_PTR>(GetPropW(window, mistshell::kDesktopProperty))) {
		case 1:
			*on_current = FALSE;
			return S_OK;
		case 2:
			return E_FAIL;
		default:
			*on_current = TRUE;
			return S_OK;
		}
	}
	HRESULT STDMETHODCALLTYPE GetWindowDesktopId(HWND, GUID *id) override
	{
		if (id) {
			*id = GUID{};
		}
		return shell_.alive() ? E_NOTIMPL : HRESULT_FROM_WIN32(ERROR_INVALID_STATE);
	}
	HRESULT STDMETHODCALLTYPE MoveWindowToDesktop(HWND, REFGUID) override
	{
		return shell_.alive() ? E_NOTIMPL : HRESULT_FROM_WIN32(ERROR_INVALID_STATE);
	}

private:
	const standin::ShellInstance shell_;
};

standin::StaticFactory<Manager> factory;

} // namespace

extern "C" __declspec(dllexport) HRESULT WINAPI DllGetClassObject(REFCLSID clsid, REFIID iid, void **out)
{
	if (clsid != CLSID_VirtualDesktopManager) {
		return CLASS_E_CLASSNOTAVAILABLE;
	}
	return factory.QueryInterface(iid, out);
}

extern "C" __declspec(dllexport) HRESULT WINAPI DllCanUnloadNow()
{
	return standin::live_objects == 0 ? S_OK : S_FALSE;
}
