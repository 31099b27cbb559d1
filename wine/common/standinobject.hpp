#pragma once
// A minimal Windows Runtime object for the stand-ins: reference counting,
// QueryInterface over the listed interfaces, and IInspectable answers that
// match what the platform's own objects say about themselves.
#include <windows.h>
#include <inspectable.h>
#include <objbase.h>
#include <objidl.h>
#include <winstring.h>

#include <atomic>
#include <string>

namespace standin
{

// Live objects and factories, so DllCanUnloadNow can tell the truth.
inline std::atomic<long> live_objects = 0;

// Hands out a new HSTRING copy of `text` (the caller owns it).
inline HRESULT MakeHString(const std::wstring &text, HSTRING *out)
{
	if (!out) {
		return E_POINTER;
	}
	return WindowsCreateString(text.c_str(), static_cast<UINT32>(text.size()), out);
}

template <typename First, typename... Rest> class Object : public First, public Rest...
{
public:
	explicit Object(const wchar_t *class_name) : class_name_(class_name) { ++live_objects; }
	Object(const Object &) = delete;
	Object &operator=(const Object &) = delete;
	virtual ~Object() { --live_objects; }

	HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void **out) override
	{
		if (!out) {
			return E_POINTER;
		}
		*out = nullptr;
		// Everything here is free-threaded, so it is agile as well.
		if (iid == __uuidof(IUnknown) || iid == __uuidof(IInspectable) || iid == __uuidof(IAgileObject)) {
			*out = static_cast<First *>(this);
		} else if (iid == __uuidof(First)) {
			*out = static_cast<First *>(this);
		} else {
			(void)((iid == __uuidof(Rest) ? (*out = static_cast<Rest *>(this), true) : false) || ...);
		}
		if (!*out) {
			return E_NOINTERFACE;
		}
		AddRef();
		return S_OK;
	}
	ULONG STDMETHODCALLTYPE AddRef() override { return ++references_; }
	ULONG STDMETHODCALLTYPE Release() override
	{
		const ULONG left = --references_;
		if (left == 0) {
			delete this;
		}
		return left;
	}

	HRESULT STDMETHODCALLTYPE GetIids(ULONG *count, IID **iids) override
	{
		if (!count || !iids) {
			return E_POINTER;
		}
		constexpr ULONG n = 1 + sizeof...(Rest);
		auto *list = static_cast<IID *>(CoTaskMemAlloc(n * sizeof(IID)));
		if (!list) {
			return E_OUTOFMEMORY;
		}
		const IID all[n] = {__uuidof(First), __uuidof(Rest)...};
		for (ULONG i = 0; i < n; ++i) {
			list[i] = all[i];
		}
		*count = n;
		*iids = list;
		return S_OK;
	}
	HRESULT STDMETHODCALLTYPE GetRuntimeClassName(HSTRING *name) override { return MakeHString(class_name_, name); }
	HRESULT STDMETHODCALLTYPE GetTrustLevel(TrustLevel *level) override
	{
		if (!level) {
			return E_POINTER;
		}
		*level = BaseTrust;
		return S_OK;
	}

private:
	std::atomic<ULONG> references_ = 1;
	const wchar_t *class_name_;
};

} // namespace standin
