// Stand-in for the shell's virtual-desktop manager. Every window is on the
// current desktop unless a test marked it through kDesktopProperty. Each
// question about a window is counted in kDesktopQueriesProperty on that
// window, so a test can see whether (and how often) a program asked.
#include <windows.h>
#include <shobjidl.h>

#include <atomic>

#include "shellprotocol.hpp"

namespace
{

std::atomic<long> objects = 0;

class Manager final : public IVirtualDesktopManager
{
public:
	Manager() { ++objects; }
	~Manager() { --objects; }

	HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void **out) override
	{
		if (!out) {
			return E_POINTER;
		}
		if (iid == IID_IUnknown || iid == __uuidof(IVirtualDesktopManager)) {
			*out = static_cast<IVirtualDesktopManager *>(this);
			AddRef();
			return S_OK;
		}
		*out = nullptr;
		return E_NOINTERFACE;
	}
	ULONG STDMETHODCALLTYPE AddRef() override { return ++refs_; }
	ULONG STDMETHODCALLTYPE Release() override
	{
		const ULONG left = --refs_;
		if (left == 0) {
			delete this;
		}
		return left;
	}

	HRESULT STDMETHODCALLTYPE IsWindowOnCurrentVirtualDesktop(HWND window, BOOL *on_current) override
	{
		if (!on_current) {
			return E_POINTER;
		}
		if (!IsWindow(window)) {
			return E_INVALIDARG;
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
		return E_NOTIMPL;
	}
	HRESULT STDMETHODCALLTYPE MoveWindowToDesktop(HWND, REFGUID) override { return E_NOTIMPL; }

private:
	std::atomic<ULONG> refs_ = 1;
};

class Factory final : public IClassFactory
{
public:
	HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void **out) override
	{
		if (!out) {
			return E_POINTER;
		}
		if (iid == IID_IUnknown || iid == IID_IClassFactory) {
			*out = static_cast<IClassFactory *>(this);
			return S_OK;
		}
		*out = nullptr;
		return E_NOINTERFACE;
	}
	// A static object: the counts do not matter.
	ULONG STDMETHODCALLTYPE AddRef() override { return 2; }
	ULONG STDMETHODCALLTYPE Release() override { return 1; }
	HRESULT STDMETHODCALLTYPE CreateInstance(IUnknown *outer, REFIID iid, void **out) override
	{
		if (outer) {
			return CLASS_E_NOAGGREGATION;
		}
		Manager *manager = new (std::nothrow) Manager;
		if (!manager) {
			return E_OUTOFMEMORY;
		}
		const HRESULT hr = manager->QueryInterface(iid, out);
		manager->Release();
		return hr;
	}
	HRESULT STDMETHODCALLTYPE LockServer(BOOL) override { return S_OK; }
};

Factory factory;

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
	return objects == 0 ? S_OK : S_FALSE;
}
