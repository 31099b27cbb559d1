// Windows.Storage.ApplicationData for Wine: the folders a packaged Mistpane
// gets from Windows, under %LOCALAPPDATA%\Packages\<package family>, or
// Windows' refusal when the process is to have no package.
#include <shlobj.h>

#include <string>

#include "packageservices.hpp"
#include "storageabi.hpp"
#include "standinobject.hpp"

namespace
{

using namespace standin_abi;

// Serves a package's data folders through COM objects that each carry a plain path. Control runs
// from MakeApplicationDataFactory to a factory, whose get_Current either passes on the refusal
// from PackageError or builds an ApplicationData on the current package root. That object makes
// its subfolders on disk while it is constructed, then hands out StorageFolder objects whose path
// is the root plus a folder name. No object points back to the one that made it, so a folder can
// outlive its ApplicationData.
class StorageFolder final : public standin::Object<IStorageFolder, IStorageItem>
{
public:
	explicit StorageFolder(std::wstring path) : Object(L"Windows.Storage.StorageFolder"), path_(std::move(path)) {}

	// IStorageItem: the queries answer, the operations are not offered.
	HRESULT STDMETHODCALLTYPE RenameAsyncOverloadDefaultOptions(HSTRING, IInspectable **) override { return E_NOTIMPL; }
	// The refused operations leave their out parameter untouched, so a caller must check the
	// HRESULT before reading it.
	HRESULT STDMETHODCALLTYPE RenameAsync(HSTRING, INT32, IInspectable **) override { return E_NOTIMPL; }
	HRESULT STDMETHODCALLTYPE DeleteAsyncOverloadDefaultOptions(IInspectable **) override { return E_NOTIMPL; }
	HRESULT STDMETHODCALLTYPE DeleteAsync(INT32, IInspectable **) override { return E_NOTIMPL; }
	HRESULT STDMETHODCALLTYPE GetBasicPropertiesAsync(IInspectable **) override { return E_NOTIMPL; }
	HRESULT STDMETHODCALLTYPE get_Name(HSTRING *value) override
	{
		// The name is what follows the last backslash: for C:\P\TempState the slash is at index 4
		// and substr(5) gives TempState. A path without a backslash is its own name.
		const auto slash = path_.find_last_of(L'\\');
		return standin::MakeHString(slash == std::wstring::npos ? path_ : path_.substr(slash + 1), value);
	}
	HRESULT STDMETHODCALLTYPE get_Path(HSTRING *value) override { return standin::MakeHString(path_, value); }
	HRESULT STDMETHODCALLTYPE get_Attributes(UINT32 *value) override
	{
		if (!value) {
			return E_POINTER;
		}
		*value = FILE_ATTRIBUTE_DIRECTORY;
		return S_OK;
	}
	HRESULT STDMETHODCALLTYPE get_DateCreated(INT64 *value) override
	{
		if (!value) {
			return E_POINTER;
		}
		WIN32_FILE_ATTRIBUTE_DATA data;
		// Asked of the disk on every call, so a folder that is missing or was deleted since shows
		// up here as a failed HRESULT, with the out value unwritten. On success the two FILETIME
		// halves are joined into one count of 100 ns ticks; the high half is widened before the
		// shift, so high 1 and low 5 give 4294967301.
		if (!GetFileAttributesExW(path_.c_str(), GetFileExInfoStandard, &data)) {
			return HRESULT_FROM_WIN32(GetLastError());
		}
		*value = static_cast<INT64>((static_cast<UINT64>(data.ftCreationTime.dwHighDateTime) << 32) |
		                            data.ftCreationTime.dwLowDateTime);
		return S_OK;
	}
	HRESULT STDMETHODCALLTYPE IsOfType(INT32 type, boolean *value) override
	{
		if (!value) {
			return E_POINTER;
		}
		// Compared for equality, not as a flag: 2 answers true, while 1, or 3 with the folder bit
		// set, answers false.
		constexpr INT32 folder = 2; // StorageItemTypes::Folder
		*value = type == folder;
		return S_OK;
	}

	// IStorageFolder: nothing the program uses.
	HRESULT STDMETHODCALLTYPE CreateFileAsyncOverloadDefaultOptions(HSTRING, IInspectable **) override
	{
		return E_NOTIMPL;
	}
	HRESULT STDMETHODCALLTYPE CreateFileAsync(HSTRING, INT32, IInspectable **) override { return E_NOTIMPL; }
	HRESULT STDMETHODCALLTYPE CreateFolderAsyncOverloadDefaultOptions(HSTRING, IInspectable **) override
	{
		return E_NOTIMPL;
	}
	HRESULT STDMETHODCALLTYPE CreateFolderAsync(HSTRING, INT32, IInspectable **) override { return E_NOTIMPL; }
	HRESULT STDMETHODCALLTYPE GetFileAsync(HSTRING, IInspectable **) override { return E_NOTIMPL; }
	HRESULT STDMETHODCALLTYPE GetFolderAsync(HSTRING, IInspectable **) override { return E_NOTIMPL; }
	HRESULT STDMETHODCALLTYPE GetItemAsync(HSTRING, IInspectable **) override { return E_NOTIMPL; }
	HRESULT STDMETHODCALLTYPE GetFilesAsyncOverloadDefaultOptionsStartAndCount(IInspectable **) override
	{
		return E_NOTIMPL;
	}
	HRESULT STDMETHODCALLTYPE GetFoldersAsyncOverloadDefaultOptionsStartAndCount(IInspectable **) override
	{
		return E_NOTIMPL;
	}
	HRESULT STDMETHODCALLTYPE GetItemsAsyncOverloadDefaultStartAndCount(IInspectable **) override { return E_NOTIMPL; }

private:
	const std::wstring path_;
};

class ApplicationData final : public standin::Object<IApplicationData>
{
public:
	explicit ApplicationData(std::wstring root) : Object(L"Windows.Storage.ApplicationData"), root_(std::move(root))
	{
		// An installed package has these from the start; so do we. A folder
		// that cannot be made is left for the caller to find missing.
		for (const wchar_t *name : {L"LocalState", L"RoamingState", L"TempState"}) {
			// This call also creates missing parent folders, so the root itself need not exist
			// beforehand. Its result is dropped because a folder left from an earlier run reports
			// an error too.
			SHCreateDirectoryExW(nullptr, (root_ + L'\\' + name).c_str(), nullptr);
		}
	}

	// The version stays 0, since SetVersionAsync refuses to change it.
	HRESULT STDMETHODCALLTYPE get_Version(UINT32 *value) override
	{
		if (!value) {
			return E_POINTER;
		}
		*value = 0;
		return S_OK;
	}
	HRESULT STDMETHODCALLTYPE SetVersionAsync(UINT32, IUnknown *, IInspectable **) override { return E_NOTIMPL; }
	HRESULT STDMETHODCALLTYPE ClearAllAsync(IInspectable **) override { return E_NOTIMPL; }
	HRESULT STDMETHODCALLTYPE ClearAsync(INT32, IInspectable **) override { return E_NOTIMPL; }
	HRESULT STDMETHODCALLTYPE get_LocalSettings(IInspectable **) override { return E_NOTIMPL; }
	HRESULT STDMETHODCALLTYPE get_RoamingSettings(IInspectable **) override { return E_NOTIMPL; }
	HRESULT STDMETHODCALLTYPE get_LocalFolder(IStorageFolder **value) override { return Folder(L"LocalState", value); }
	HRESULT STDMETHODCALLTYPE get_RoamingFolder(IStorageFolder **value) override
	{
		return Folder(L"RoamingState", value);
	}
	HRESULT STDMETHODCALLTYPE get_TemporaryFolder(IStorageFolder **value) override
	{
		return Folder(L"TempState", value);
	}
	HRESULT STDMETHODCALLTYPE add_DataChanged(IUnknown *, EventRegistrationToken *) override { return E_NOTIMPL; }
	HRESULT STDMETHODCALLTYPE remove_DataChanged(EventRegistrationToken) override { return E_NOTIMPL; }
	HRESULT STDMETHODCALLTYPE SignalDataChanged() override { return E_NOTIMPL; }
	HRESULT STDMETHODCALLTYPE get_RoamingStorageQuota(UINT64 *) override { return E_NOTIMPL; }

private:
	// Each call makes a new object, born with one reference that passes to the caller, so asking
	// twice for the same folder gives two distinct pointers. The names passed in must match those
	// the constructor creates, or the path would lead to a folder nobody made.
	HRESULT Folder(const wchar_t *name, IStorageFolder **value)
	{
		if (!value) {
			return E_POINTER;
		}
		*value = new (std::nothrow) StorageFolder(root_ + L'\\' + name);
		return *value ? S_OK : E_OUTOFMEMORY;
	}

	// Fixed at construction: a later change of the package root reaches only objects from a new
	// get_Current call.
	const std::wstring root_;
};

class ApplicationDataFactory final : public standin::Object<IActivationFactory, IApplicationDataStatics>
{
public:
	ApplicationDataFactory() : Object(L"Windows.Storage.ApplicationData") {}

	// ApplicationData is not activatable; it is only reached through Current.
	HRESULT STDMETHODCALLTYPE ActivateInstance(IInspectable **instance) override
	{
		// A null pointer is tolerated here; otherwise it is cleared, so the caller never holds a
		// stale pointer after the refusal.
		if (instance) {
			*instance = nullptr;
		}
		return E_NOTIMPL;
	}

	// Read the package root each time, so a test can hand a child process a
	// root of its own through the environment.
	HRESULT STDMETHODCALLTYPE get_Current(IApplicationData **value) override
	{
		if (!value) {
			return E_POINTER;
		}
		*value = nullptr;
		// Checked before anything is built, because constructing ApplicationData already creates
		// folders; a refused process gets a null result and leaves the disk alone.
		if (const HRESULT refused = standin::PackageError(); FAILED(refused)) {
			return refused;
		}
		*value = new (std::nothrow) ApplicationData(standin::PackageRoot());
		return *value ? S_OK : E_OUTOFMEMORY;
	}
};

} // namespace

// The pointer must not be null, as it is written without a check. On success the caller owns the
// factory's single reference; on failure it receives null.
HRESULT standin::MakeApplicationDataFactory(IActivationFactory **factory)
{
	*factory = new (std::nothrow) ApplicationDataFactory();
	return *factory ? S_OK : E_OUTOFMEMORY;
}
