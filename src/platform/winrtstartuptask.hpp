#pragma once
// Windows.ApplicationModel.StartupTask and the asynchronous operations it
// hands out, as the program calls them. MinGW-w64 has no header for the
// class, and its windows.foundation.h does not compile as C++, so the
// interfaces are declared here slot for slot. The ids of the parameterised
// ones are derived from their type signatures, exactly as the platform does.
#include <windows.h>
#include <inspectable.h>

#include <string>

#include "platform/winrtiid.hpp"

namespace winrt_abi
{

enum class AsyncStatus : INT32 { Started = 0, Completed = 1, Canceled = 2, Error = 3 };

enum class StartupTaskState : INT32 {
	Disabled = 0,
	DisabledByUser = 1,
	Enabled = 2,
	DisabledByPolicy = 3,
	EnabledByPolicy = 4
};

// {00000036-0000-0000-C000-000000000046}: every asynchronous operation has it.
MIDL_INTERFACE("00000036-0000-0000-c000-000000000046")
IAsyncInfo : public IInspectable
{
	virtual HRESULT STDMETHODCALLTYPE get_Id(UINT32 * id) = 0;
	virtual HRESULT STDMETHODCALLTYPE get_Status(AsyncStatus * status) = 0;
	virtual HRESULT STDMETHODCALLTYPE get_ErrorCode(HRESULT * error) = 0;
	virtual HRESULT STDMETHODCALLTYPE Cancel() = 0;
	virtual HRESULT STDMETHODCALLTYPE Close() = 0;
};

template <typename T> struct IAsyncOperation;
template <typename T> struct IVectorView;

// How a type appears in signatures and across the ABI. Specialised for each
// type argument the program uses.
template <typename T> struct TypeTraits;

template <typename T> using AbiType = typename TypeTraits<T>::Abi;

// The generic ids of the parameterised interfaces, from their metadata.
inline constexpr char kAsyncOperationGenericId[] = "{9fc2b0bb-e446-44e2-aa61-9cab8f636af2}";
inline constexpr char kAsyncOperationCompletedHandlerGenericId[] = "{fcdcf02c-e5d8-4478-915a-4d90b74b83a5}";
inline constexpr char kVectorViewGenericId[] = "{bbe1fa4c-b0e3-4583-baef-1f1b2e483e56}";

inline std::string PinterfaceSignature(const char *generic_id, const std::string &argument)
{
	return std::string("pinterface(") + generic_id + ";" + argument + ")";
}

template <typename T> struct AsyncOperationCompletedHandler : public IUnknown {
	virtual HRESULT STDMETHODCALLTYPE Invoke(IAsyncOperation<T> *operation, AsyncStatus status) = 0;

	static std::string Signature()
	{
		return PinterfaceSignature(kAsyncOperationCompletedHandlerGenericId, TypeTraits<T>::Signature());
	}
	// Computed once, on first use; any thread.
	static const GUID &Id()
	{
		static const GUID id = ParameterizedInterfaceId(Signature());
		return id;
	}
};

template <typename T> struct IAsyncOperation : public IInspectable {
	virtual HRESULT STDMETHODCALLTYPE put_Completed(AsyncOperationCompletedHandler<T> *handler) = 0;
	virtual HRESULT STDMETHODCALLTYPE get_Completed(AsyncOperationCompletedHandler<T> **handler) = 0;
	virtual HRESULT STDMETHODCALLTYPE GetResults(AbiType<T> *results) = 0;

	static std::string Signature() { return PinterfaceSignature(kAsyncOperationGenericId, TypeTraits<T>::Signature()); }
	static const GUID &Id()
	{
		static const GUID id = ParameterizedInterfaceId(Signature());
		return id;
	}
};

template <typename T> struct IVectorView : public IInspectable {
	virtual HRESULT STDMETHODCALLTYPE GetAt(UINT32 index, AbiType<T> *item) = 0;
	virtual HRESULT STDMETHODCALLTYPE get_Size(UINT32 *size) = 0;
	virtual HRESULT STDMETHODCALLTYPE IndexOf(AbiType<T> value, UINT32 *index, boolean *found) = 0;
	virtual HRESULT STDMETHODCALLTYPE GetMany(UINT32 start, UINT32 capacity, AbiType<T> *items, UINT32 *actual) = 0;

	static std::string Signature() { return PinterfaceSignature(kVectorViewGenericId, TypeTraits<T>::Signature()); }
	static const GUID &Id()
	{
		static const GUID id = ParameterizedInterfaceId(Signature());
		return id;
	}
};

// {F75C23C8-B5F2-4F6C-88DD-36CB1D599D17}, the class's default interface.
MIDL_INTERFACE("f75c23c8-b5f2-4f6c-88dd-36cb1d599d17")
IStartupTask : public IInspectable
{
	virtual HRESULT STDMETHODCALLTYPE RequestEnableAsync(IAsyncOperation<StartupTaskState> * *operation) = 0;
	virtual HRESULT STDMETHODCALLTYPE Disable() = 0;
	virtual HRESULT STDMETHODCALLTYPE get_State(StartupTaskState * state) = 0;
	virtual HRESULT STDMETHODCALLTYPE get_TaskId(HSTRING * id) = 0;
};

// Stands for the runtime class in type arguments; never instantiated.
struct StartupTask;

// {EE5B60BD-A148-41A7-B26E-E8B88A1E62F8}
MIDL_INTERFACE("ee5b60bd-a148-41a7-b26e-e8b88a1e62f8")
IStartupTaskStatics : public IInspectable
{
	virtual HRESULT STDMETHODCALLTYPE GetForCurrentPackageAsync(IAsyncOperation<IVectorView<StartupTask>> *
	                                                            *operation) = 0;
	virtual HRESULT STDMETHODCALLTYPE GetAsync(HSTRING task_id, IAsyncOperation<StartupTask> * *operation) = 0;
};

inline constexpr wchar_t RuntimeClass_StartupTask[] = L"Windows.ApplicationModel.StartupTask";

template <> struct TypeTraits<bool> {
	using Abi = boolean;
	static std::string Signature() { return "b1"; }
};

template <> struct TypeTraits<StartupTaskState> {
	using Abi = StartupTaskState;
	static std::string Signature() { return "enum(Windows.ApplicationModel.StartupTaskState;i4)"; }
};

template <> struct TypeTraits<StartupTask> {
	using Abi = IStartupTask *;
	static std::string Signature()
	{
		return "rc(Windows.ApplicationModel.StartupTask;{f75c23c8-b5f2-4f6c-88dd-36cb1d599d17})";
	}
};

template <typename T> struct TypeTraits<IVectorView<T>> {
	using Abi = IVectorView<T> *;
	static std::string Signature() { return IVectorView<T>::Signature(); }
};

} // namespace winrt_abi

__CRT_UUID_DECL(winrt_abi::IAsyncInfo, 0x00000036, 0x0000, 0x0000, 0xc0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46)
__CRT_UUID_DECL(winrt_abi::IStartupTask, 0xf75c23c8, 0xb5f2, 0x4f6c, 0x88, 0xdd, 0x36, 0xcb, 0x1d, 0x59, 0x9d, 0x17)
__CRT_UUID_DECL(winrt_abi::IStartupTaskStatics, 0xee5b60bd, 0xa148, 0x41a7, 0xb2, 0x6e, 0xe8, 0xb8, 0x8a, 0x1e, 0x62,
                0xf8)
