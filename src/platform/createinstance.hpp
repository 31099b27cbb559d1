#pragma once
#include <windows.h>
#include <wrl/client.h>

#include <string>
#include <typeinfo>

#include "diagnostics/errorreporting.hpp"
#include "platform/win32.hpp"

// CoCreateInstance that logs and hands back an empty pointer instead of
// throwing. The interface's name in the report comes from its type.
template <typename T>
Microsoft::WRL::ComPtr<T> create_instance(const GUID &clsid, IUnknown *outer, CLSCTX context) noexcept
{
	Microsoft::WRL::ComPtr<T> instance;
	const HRESULT hr =
	    CoCreateInstance(clsid, outer, context, __uuidof(T), reinterpret_cast<void **>(instance.GetAddressOf()));
	if (FAILED(hr)) {
		try {
			std::wstring name = InterfaceDisplayName(typeid(T).name());
			ErrorHandle(hr, ErrorLevel::Log, (L"Failed to create instance of COM interface " + name + L".").c_str());
		} catch (...) {
			// Building the text ran out of memory; creation still failed quietly.
		}
		instance.Reset();
	}
	return instance;
}
