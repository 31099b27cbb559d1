/*
 * Checks where the program's data folders are and how they behave as Windows Runtime objects. The
 * path tests compare GetAppDataFolder with the root in the environment, or, in a child process
 * that drops that root, with the default under local app data. The child hands its answer back
 * through a file whose name it inherits in a variable. The storage test goes through the
 * activation factory instead and questions the folder object over COM.
 */
#include <gtest/gtest.h>
#include <roapi.h>
#include <shlobj.h>
#include <wrl/client.h>

#include <algorithm>
#include <stdexcept>

#include "diagnostics/packageidentity.hpp"
#include "platform/win32.hpp"
#include "diagnostics/winrtstorage.hpp"
#include "testsupport.hpp"

namespace
{

std::wstring PackageRootOfThisProcess()
{
	// 32767 characters is the longest value an environment variable can have. An unset variable
	// returns length 0 and so gives an empty string.
	wchar_t root[32767];
	return std::wstring(root, GetEnvironmentVariableW(L"MISTPANE_PACKAGE_ROOT", root, ARRAYSIZE(root)));
}

TEST(GetAppDataFolder, GivesThePackageFoldersAndTheyExist)
{
	const std::wstring root = PackageRootOfThisProcess();
	ASSERT_FALSE(root.empty());

	const std::wstring temporary = GetAppDataFolder(AppDataFolder::Temporary);
	const std::wstring roaming = GetAppDataFolder(AppDataFolder::Roaming);
	EXPECT_EQ(temporary, root + L"\\TempState");
	EXPECT_EQ(roaming, root + L"\\RoamingState");
	EXPECT_TRUE(win32::IsDirectory(temporary));
	EXPECT_TRUE(win32::IsDirectory(roaming));
}

// Takes ownership of the string: it is copied and then deleted, so the caller must not use the
// handle again. A null HSTRING is the valid form of an empty string.
std::wstring ToString(HSTRING text)
{
	UINT32 length = 0;
	const wchar_t *raw = WindowsGetStringRawBuffer(text, &length);
	std::wstring result(raw ? raw : L"", length);
	WindowsDeleteString(text);
	return result;
}

// What other Windows Runtime code may ask of a folder, beyond its path.
TEST(GetAppDataFolder, FoldersIntroduceThemselvesAsStorageFolders)
{
	using Microsoft::WRL::ComPtr;
	// A string reference allocates nothing: name lives in this header and points at the constant's
	// characters, so it needs no delete but must not outlive them.
	HSTRING_HEADER header;
	HSTRING name;
	ASSERT_HRESULT_SUCCEEDED(WindowsCreateStringReference(
	    winrt_abi::RuntimeClass_ApplicationData, wcslen(winrt_abi::RuntimeClass_ApplicationData), &header, &name));
	ComPtr<winrt_abi::IApplicationDataStatics> statics;
	ASSERT_HRESULT_SUCCEEDED(RoGetActivationFactory(name, IID_PPV_ARGS(&statics)));
	ComPtr<IInspectable> current;
	ASSERT_HRESULT_SUCCEEDED(statics->get_Current(&current));
	ComPtr<winrt_abi::IApplicationData> data;
	ASSERT_HRESULT_SUCCEEDED(current.As(&data));
	ComPtr<IInspectable> folder;
	ASSERT_HRESULT_SUCCEEDED(data->get_TemporaryFolder(&folder));

	HSTRING class_name = nullptr;
	ASSERT_HRESULT_SUCCEEDED(folder->GetRuntimeClassName(&class_name));
	EXPECT_EQ(ToString(class_name), L"Windows.Storage.StorageFolder");

	ULONG count = 0;
	IID *iids = nullptr;
	ASSERT_HRESULT_SUCCEEDED(folder->GetIids(&count, &iids));
	// The callee allocates the array and the caller frees it, so the ids are copied out first.
	const std::vector<IID> listed(iids, iids + count);
	CoTaskMemFree(iids);
	// An interface must be both listed and answered; either one alone would leave callers that
	// rely on the other without it.
	for (const IID &iid : {winrt_abi::IID_IStorageFolder, __uuidof(winrt_abi::IStorageItem)}) {
		EXPECT_NE(std::find(listed.begin(), listed.end(), iid), listed.end());
		ComPtr<IUnknown> answered;
		EXPECT_HRESULT_SUCCEEDED(folder->QueryInterface(iid, &answered));
	}

	ComPtr<winrt_abi::IStorageItem> item;
	ASSERT_HRESULT_SUCCEEDED(folder.As(&item));
	HSTRING leaf = nullptr;
	ASSERT_HRESULT_SUCCEEDED(item->get_Name(&leaf));
	EXPECT_EQ(ToString(leaf), L"TempState");
	boolean is_folder = false;
	ASSERT_HRESULT_SUCCEEDED(item->IsOfType(2 /* Folder */, &is_folder));
	EXPECT_TRUE(is_folder);

	ComPtr<IUnknown> unrelated;
	// An interface that belongs to another object must be refused, which shows the folder does not
	// simply accept every id.
	EXPECT_EQ(folder->QueryInterface(__uuidof(winrt_abi::IApplicationData), &unrelated), E_NOINTERFACE);
}

TEST(GetAppDataFolder, RejectsAnUnknownKind)
{
	try {
		GetAppDataFolder(static_cast<AppDataFolder>(2));
		FAIL() << "no exception";
	} catch (const std::invalid_argument &error) {
		EXPECT_STREQ(error.what(), "type was not one of the known values");
	}
}

// Without a test's own root, the folders are where a packaged Mistpane has
// them on Windows: %LOCALAPPDATA%\Packages\<family>.
CHILD_SCENARIO(print_default_roaming_folder)
{
	// The child inherits the parent's root, so it has to be removed before the call. Only this
	// process's copy of the environment changes.
	SetEnvironmentVariableW(L"MISTPANE_PACKAGE_ROOT", nullptr);
	const std::wstring roaming = GetAppDataFolder(AppDataFolder::Roaming);
	// The answer goes to the file the parent named.
	wchar_t answer[MAX_PATH * 4];
	const DWORD length = GetEnvironmentVariableW(L"MISTPANE_ANSWER_FILE", answer, ARRAYSIZE(answer));
	if (length == 0) {
		// The exit codes tell the failures apart: 2 when no answer file was named, 3 when writing
		// it failed.
		return 2;
	}
	std::string bytes(reinterpret_cast<const char *>(roaming.data()), roaming.size() * sizeof(wchar_t));
	return testsupport::WriteFileBytes(std::wstring(answer, length), bytes) ? 0 : 3;
}

TEST(GetAppDataFolder, DefaultsToThePackageFolderUnderLocalAppData)
{
	const std::wstring answer = testsupport::ScratchFolder() + L"\\answer.txt";
	// The variable is set only while the child is being created. The child keeps its own copy, so
	// clearing it afterwards does not affect the child and leaves nothing for later tests.
	SetEnvironmentVariableW(L"MISTPANE_ANSWER_FILE", answer.c_str());
	testsupport::ChildProcess child("print_default_roaming_folder", L"");
	SetEnvironmentVariableW(L"MISTPANE_ANSWER_FILE", nullptr);
	ASSERT_TRUE(child.started());
	// Waiting for exit code 0 comes before reading, so the answer file is complete by then.
	ASSERT_EQ(child.Wait(), 0u);

	PWSTR local = nullptr;
	ASSERT_HRESULT_SUCCEEDED(SHGetKnownFolderPath(FOLDERID_LocalAppData, 0, nullptr, &local));
	const std::wstring expected = std::wstring(local) + L"\\Packages\\" MISTPANE_PACKAGE_FAMILY L"\\RoamingState";
	CoTaskMemFree(local);
	const auto text = testsupport::ReadUtf16(answer);
	ASSERT_TRUE(text);
	EXPECT_EQ(*text, expected);
}

} // namespace
