#pragma once
// Windows.Storage.ApplicationData as the program calls it. MinGW-w64 10's
// windows.storage.h does not compile as C++ (its enums are used before they
// are declared), so the few interfaces we need are declared here, slot for
// slot. Slots we never call are kept as placeholders so the vtables line up.
#include <windows.h>
#include <inspectable.h>
#include <winstring.h>

namespace winrt_abi
{

// {5612147B-E843-45E3-94D8-06169E3C8E17}
MIDL_INTERFACE("5612147b-e843-45e3-94d8-06169e3c8e17")
IApplicationDataStatics : public IInspectable
{
	virtual HRESULT STDMETHODCALLTYPE get_Current(IInspectable * *value) = 0; // IApplicationData
};

// {4207A996-CA2F-42F7-BDE8-8B10457A7F30}
MIDL_INTERFACE("4207a996-ca2f-42f7-bde8-8b10457a7f30")
IStorageItem : public IInspectable
{
	virtual HRESULT STDMETHODCALLTYPE RenameAsyncOverloadDefaultOptions(HSTRING, IInspectable **) = 0;
	virtual HRESULT STDMETHODCALLTYPE RenameAsync(HSTRING, INT32, IInspectable **) = 0;
	virtual HRESULT STDMETHODCALLTYPE DeleteAsyncOverloadDefaultOptions(IInspectable **) = 0;
	virtual HRESULT STDMETHODCALLTYPE DeleteAsync(INT32, IInspectable **) = 0;
	virtual HRESULT STDMETHODCALLTYPE GetBasicPropertiesAsync(IInspectable **) = 0;
	virtual HRESULT STDMETHODCALLTYPE get_Name(HSTRING * value) = 0;
	virtual HRESULT STDMETHODCALLTYPE get_Path(HSTRING * value) = 0;
	virtual HRESULT STDMETHODCALLTYPE get_Attributes(UINT32 * value) = 0;
	virtual HRESULT STDMETHODCALLTYPE get_DateCreated(INT64 * value) = 0;
	virtual HRESULT STDMETHODCALLTYPE IsOfType(UINT32 type, boolean * value) = 0;
};

// {C3DA6FB7-B744-4B45-B0B8-223A0938D0DC}; folders come back as
// IStorageFolder, which the program only asks for IStorageItem.
MIDL_INTERFACE("c3da6fb7-b744-4b45-b0b8-223a0938d0dc")
IApplicationData : public IInspectable
{
	virtual HRESULT STDMETHODCALLTYPE get_Version(UINT32 * value) = 0;
	virtual HRESULT STDMETHODCALLTYPE SetVersionAsync(UINT32, IUnknown *, IInspectable **) = 0;
	virtual HRESULT STDMETHODCALLTYPE ClearAllAsync(IInspectable **) = 0;
	virtual HRESULT STDMETHODCALLTYPE ClearAsync(INT32, IInspectable **) = 0;
	virtual HRESULT STDMETHODCALLTYPE get_LocalSettings(IInspectable **) = 0;
	virtual HRESULT STDMETHODCALLTYPE get_RoamingSettings(IInspectable **) = 0;
	virtual HRESULT STDMETHODCALLTYPE get_LocalFolder(IInspectable * *value) = 0;
	virtual HRESULT STDMETHODCALLTYPE get_RoamingFolder(IInspectable * *value) = 0;
	virtual HRESULT STDMETHODCALLTYPE get_TemporaryFolder(IInspectable * *value) = 0;
};

// {72D1CB78-B3EF-4F75-A80B-6FD9DAE2944B}: what the folder getters hand out.
inline constexpr GUID IID_IStorageFolder = {
    0x72d1cb78, 0xb3ef, 0x4f75, {0xa8, 0x0b, 0x6f, 0xd9, 0xda, 0xe2, 0x94, 0x4b}};

inline constexpr wchar_t RuntimeClass_ApplicationData[] = L"Windows.Storage.ApplicationData";

} // namespace winrt_abi

__CRT_UUID_DECL(winrt_abi::IApplicationDataStatics, 0x5612147b, 0xe843, 0x45e3, 0x94, 0xd8, 0x06, 0x16, 0x9e, 0x3c,
                0x8e, 0x17)
__CRT_UUID_DECL(winrt_abi::IStorageItem, 0x4207a996, 0xca2f, 0x42f7, 0xbd, 0xe8, 0x8b, 0x10, 0x45, 0x7a, 0x7f, 0x30)
__CRT_UUID_DECL(winrt_abi::IApplicationData, 0xc3da6fb7, 0xb744, 0x4b45, 0xb0, 0xb8, 0x22, 0x3a, 0x09, 0x38, 0xd0, 0xdc)
