/*
 * Declares the binary contract for an application's data store and its folders as pure virtual
 * interfaces. A caller starts at the statics interface, gets the current IApplicationData from it,
 * takes an IStorageFolder from that, and asks the folder for IStorageItem to learn its path. Calls
 * go by position in the vtable, so the order of the methods is the contract, and methods nobody
 * implements must still hold their places.
 */
#pragma once
// Windows.Storage interfaces as the platform lays them out, slot for slot
// (MinGW-w64's windows.storage.h does not compile as C++). Declared here on
// their own rather than shared with the program, so a slot the program gets
// wrong shows up as a failing test instead of agreeing with itself.
#include <windows.h>
#include <activation.h>
#include <eventtoken.h>
#include <inspectable.h>

namespace standin_abi
{

// The six methods of IUnknown and IInspectable fill slots 0 to 5, so
// RenameAsyncOverloadDefaultOptions is slot 6 and get_Path is slot 12. Removing or reordering a
// line shifts each method after it, and a caller would then run the wrong one without any compile
// error.
MIDL_INTERFACE("4207a996-ca2f-42f7-bde8-8b10457a7f30")
IStorageItem : public IInspectable
{
	virtual HRESULT STDMETHODCALLTYPE RenameAsyncOverloadDefaultOptions(HSTRING name, IInspectable * *action) = 0;
	virtual HRESULT STDMETHODCALLTYPE RenameAsync(HSTRING name, INT32 option, IInspectable * *action) = 0;
	virtual HRESULT STDMETHODCALLTYPE DeleteAsyncOverloadDefaultOptions(IInspectable * *action) = 0;
	virtual HRESULT STDMETHODCALLTYPE DeleteAsync(INT32 option, IInspectable * *action) = 0;
	virtual HRESULT STDMETHODCALLTYPE GetBasicPropertiesAsync(IInspectable * *operation) = 0;
	virtual HRESULT STDMETHODCALLTYPE get_Name(HSTRING * value) = 0;
	virtual HRESULT STDMETHODCALLTYPE get_Path(HSTRING * value) = 0;
	virtual HRESULT STDMETHODCALLTYPE get_Attributes(UINT32 * value) = 0;        // FileAttributes
	virtual HRESULT STDMETHODCALLTYPE get_DateCreated(INT64 * value) = 0;        // DateTime: 100 ns since 1601
	virtual HRESULT STDMETHODCALLTYPE IsOfType(INT32 type, boolean * value) = 0; // StorageItemTypes
};

// This does not derive from IStorageItem, so a folder object has to offer both interfaces through
// QueryInterface. Results are typed as plain IInspectable, which leaves the call's layout
// unchanged because interface pointers are all the same size.
MIDL_INTERFACE("72d1cb78-b3ef-4f75-a80b-6fd9dae2944b")
IStorageFolder : public IInspectable
{
	virtual HRESULT STDMETHODCALLTYPE CreateFileAsyncOverloadDefaultOptions(HSTRING name, IInspectable * *op) = 0;
	virtual HRESULT STDMETHODCALLTYPE CreateFileAsync(HSTRING name, INT32 options, IInspectable * *op) = 0;
	virtual HRESULT STDMETHODCALLTYPE CreateFolderAsyncOverloadDefaultOptions(HSTRING name, IInspectable * *op) = 0;
	virtual HRESULT STDMETHODCALLTYPE CreateFolderAsync(HSTRING name, INT32 options, IInspectable * *op) = 0;
	virtual HRESULT STDMETHODCALLTYPE GetFileAsync(HSTRING name, IInspectable * *op) = 0;
	virtual HRESULT STDMETHODCALLTYPE GetFolderAsync(HSTRING name, IInspectable * *op) = 0;
	virtual HRESULT STDMETHODCALLTYPE GetItemAsync(HSTRING name, IInspectable * *op) = 0;
	virtual HRESULT STDMETHODCALLTYPE GetFilesAsyncOverloadDefaultOptionsStartAndCount(IInspectable * *op) = 0;
	virtual HRESULT STDMETHODCALLTYPE GetFoldersAsyncOverloadDefaultOptionsStartAndCount(IInspectable * *op) = 0;
	virtual HRESULT STDMETHODCALLTYPE GetItemsAsyncOverloadDefaultStartAndCount(IInspectable * *op) = 0;
};

// The folder getters carry their real type, while settings and asynchronous results stay
// IInspectable. get_LocalFolder is slot 12, after the six inherited slots and six methods here.
MIDL_INTERFACE("c3da6fb7-b744-4b45-b0b8-223a0938d0dc")
IApplicationData : public IInspectable
{
	virtual HRESULT STDMETHODCALLTYPE get_Version(UINT32 * value) = 0;
	virtual HRESULT STDMETHODCALLTYPE SetVersionAsync(UINT32 version, IUnknown * handler, IInspectable * *action) = 0;
	virtual HRESULT STDMETHODCALLTYPE ClearAllAsync(IInspectable * *action) = 0;
	virtual HRESULT STDMETHODCALLTYPE ClearAsync(INT32 locality, IInspectable * *action) = 0;
	virtual HRESULT STDMETHODCALLTYPE get_LocalSettings(IInspectable * *value) = 0;
	virtual HRESULT STDMETHODCALLTYPE get_RoamingSettings(IInspectable * *value) = 0;
	virtual HRESULT STDMETHODCALLTYPE get_LocalFolder(IStorageFolder * *value) = 0;
	virtual HRESULT STDMETHODCALLTYPE get_RoamingFolder(IStorageFolder * *value) = 0;
	virtual HRESULT STDMETHODCALLTYPE get_TemporaryFolder(IStorageFolder * *value) = 0;
	virtual HRESULT STDMETHODCALLTYPE add_DataChanged(IUnknown * handler, EventRegistrationToken * token) = 0;
	virtual HRESULT STDMETHODCALLTYPE remove_DataChanged(EventRegistrationToken token) = 0;
	virtual HRESULT STDMETHODCALLTYPE SignalDataChanged() = 0;
	virtual HRESULT STDMETHODCALLTYPE get_RoamingStorageQuota(UINT64 * value) = 0;
};

MIDL_INTERFACE("5612147b-e843-45e3-94d8-06169e3c8e17")
IApplicationDataStatics : public IInspectable
{
	virtual HRESULT STDMETHODCALLTYPE get_Current(IApplicationData * *value) = 0;
};

} // namespace standin_abi

// These give __uuidof its values under MinGW and sit at global scope because the macro specialises
// a global template. Each must repeat the GUID given to MIDL_INTERFACE above: the last two groups,
// such as bde8-8b10457a7f30, become the eight single bytes 0xbd, 0xe8, 0x8b and so on. A mismatch
// would compile but make QueryInterface compare against the wrong identity.
__CRT_UUID_DECL(standin_abi::IStorageItem, 0x4207a996, 0xca2f, 0x42f7, 0xbd, 0xe8, 0x8b, 0x10, 0x45, 0x7a, 0x7f, 0x30)
__CRT_UUID_DECL(standin_abi::IStorageFolder, 0x72d1cb78, 0xb3ef, 0x4f75, 0xa8, 0x0b, 0x6f, 0xd9, 0xda, 0xe2, 0x94, 0x4b)
__CRT_UUID_DECL(standin_abi::IApplicationData, 0xc3da6fb7, 0xb744, 0x4b45, 0xb0, 0xb8, 0x22, 0x3a, 0x09, 0x38, 0xd0,
                0xdc)
__CRT_UUID_DECL(standin_abi::IApplicationDataStatics, 0x5612147b, 0xe843, 0x45e3, 0x94, 0xd8, 0x06, 0x16, 0x9e, 0x3c,
                0x8e, 0x17)
