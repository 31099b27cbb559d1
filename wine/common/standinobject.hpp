#pragma once
// The COM boilerplate of every stand-in, once: reference counting and
// QueryInterface over the listed interfaces (ComObject), the IInspectable
// answers that match what the platform's own Windows Runtime objects say
// about themselves (Object), and the static class factory of an in-process
// COM server (StaticFactory).
#include <windows.h>
#include <inspectable.h>
#include <objbase.h>
#include <objidl.h>
#include <unknwn.h>
#include <winstring.h>

#include <atomic>
#include <new>
#include <string>

namespace standin
{

// Live objects of this library, so DllCanUnloadNow can tell the truth.
inline std::atomic<long> live_objects = 0;

// Hands out a new HSTRING copy of `text` (the caller owns it).
inline HRESULT MakeHString(const std::wstring &text, HSTRING *out)
{
	if (!out) {
		return E_POINTER;
	}
	return WindowsCreateString(text.c_str(), static_cast<UINT32>(text.size()), out);
}

// The interface id: parameterised Windows Runtime interfaces compute theirs
// (a static Id()), every other interface has it declared.
template <typename I> IID IidOf()
{
	if constexpr (requires { I::Id(); }) {
		return I::Id();
	} else {
		return __uuidof(I);
	}
}

// Answers IUnknown and the listed interfaces; IUnknown and, when `agile`,
// IInspectable and IAgileObject give the first. Counted in live_objects.
template <bool agile, typename First, typename... Rest> class Counted : public First, public Rest...
{
public:
	Counted() { ++live_objects; }
	Counted(const Counted &) = delete;
	Counted &operator=(const Counted &) = delete;

	HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void **out) override
	{
		if (!out) {
			return E_POINTER;
		}
		*out = nullptr;
		if (iid == __uuidof(IUnknown) || iid == IidOf<First>() ||
		    (agile && (iid == __uuidof(IInspectable) || iid == __uuidof(IAgileObject)))) {
			*out = static_cast<First *>(this);
		} else {
			(void)((iid == IidOf<Rest>() ? (*out = static_cast<Rest *>(this), true) : false) || ...);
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

protected:
	virtual ~Counted() { --live_objects; }

private:
	std::atomic<ULONG> references_ = 1;
};

// A classic COM object (IUnknown only besides its interfaces).
template <typename First, typename... Rest> using ComObject = Counted<false, First, Rest...>;

// A Windows Runtime object: free-threaded, so agile as well; its runtime
// class name is given (a class name, or a parameterised interface's
// signature for the generic ones).
template <typename First, typename... Rest> class Object : public Counted<true, First, Rest...>
{
public:
	explicit Object(std::wstring class_name) : class_name_(std::move(class_name)) {}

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
		const IID all[n] = {IidOf<First>(), IidOf<Rest>()...};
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
	const std::wstring class_name_;
};

// The class factory of an in-process server, one static object for the
// library's lifetime (its counts do not matter). `prepare` runs before each
// new object, e.g. to start a control thread.
template <typename Product, void (*prepare)() = nullptr> class StaticFactory final : public IClassFactory
{
public:
	HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void **out) override
	{
		if (!out) {
			return E_POINTER;
		}
		if (iid == __uuidof(IUnknown) || iid == __uuidof(IClassFactory)) {
			*out = static_cast<IClassFactory *>(this);
			return S_OK;
		}
		*out = nullptr;
		return E_NOINTERFACE;
	}
	ULONG STDMETHODCALLTYPE AddRef() override { return 2; }
	ULONG STDMETHODCALLTYPE Release() override { return 1; }
	HRESULT STDMETHODCALLTYPE CreateInstance(IUnknown *outer, REFIID iid, void **out) override
	{
		if (!out) {
			return E_POINTER;
		}
		*out = nullptr;
		if (outer) {
			return CLASS_E_NOAGGREGATION;
		}
		if constexpr (prepare != nullptr) {
			prepare();
		}
		Product *product = new (std::nothrow) Product;
		if (!product) {
			return E_OUTOFMEMORY;
		}
		const HRESULT hr = product->QueryInterface(iid, out);
		product->Release();
		return hr;
	}
	HRESULT STDMETHODCALLTYPE LockServer(BOOL) override { return S_OK; }
};

} // namespace standin
