// What Explorer's Properties, Task Manager and installers read from the
// built files: the version resource, and the application manifest's version,
// all of them the project's one version.
#include <gtest/gtest.h>
#include <windows.h>

#include <string>
#include <vector>

#include "testsupport.hpp"

namespace
{

// What differs between the shipped binaries; the test below expects everything else in their
// version resources to be the same.
struct Shipped {
	const wchar_t *file;
	DWORD type;
	const wchar_t *internal_name;
};

constexpr Shipped kShipped[] = {
    {L"Mistpane.exe", VFT_APP, L"Mistpane"},
    {L"CPicker.dll", VFT_DLL, L"CPicker"},
};

// build/<preset>/dist, beside the tests folder of this program.
std::wstring DistFile(const wchar_t *name)
{
	// Cuts the program's own name but keeps the separator: x\tests\t.exe becomes x\tests\, and the
	// result is x\tests\..\dist\Mistpane.exe.
	std::wstring path = testsupport::ModulePath();
	path.erase(path.find_last_of(L"\\/") + 1);
	return path + L"..\\dist\\" + name;
}

// Looks up one named string in a loaded version block. A missing entry comes back as "<missing>",
// so the comparison fails with a readable value instead of reading through a null pointer.
std::wstring Text(const std::vector<BYTE> &info, const wchar_t *name)
{
	void *value = nullptr;
	UINT length = 0;
	// The key is the language and code page in hex: 0000 is language 0 and 04B0 is 1200, the same
	// pair the Translation check expects.
	const std::wstring path = std::wstring(L"\\StringFileInfo\\000004B0\\") + name;
	if (!VerQueryValueW(info.data(), path.c_str(), &value, &length) || !value) {
		return L"<missing>";
	}
	return static_cast<const wchar_t *>(value);
}

TEST(VersionResource, BothBinariesCarryTheProjectVersion)
{
	const DWORD expected_high = MAKELONG(MISTPANE_VERSION_MINOR, MISTPANE_VERSION_MAJOR);
	const DWORD expected_low = MAKELONG(MISTPANE_VERSION_TWEAK, MISTPANE_VERSION_PATCH);
	for (const auto &shipped : kShipped) {
		SCOPED_TRACE(testing::PrintToString(std::wstring(shipped.file)));
		const std::wstring path = DistFile(shipped.file);
		DWORD ignored = 0;
		const DWORD size = GetFileVersionInfoSizeW(path.c_str(), &ignored);
		// Zero means the call failed. Stopping here keeps an empty buffer from reaching the calls
		// below.
		ASSERT_GT(size, 0u) << "no version resource, error " << GetLastError();
		std::vector<BYTE> info(size);
		ASSERT_TRUE(GetFileVersionInfoW(path.c_str(), 0, size, info.data()));

		// VerQueryValueW hands back pointers into info, so they are not freed and hold only as
		// long as that vector does.
		VS_FIXEDFILEINFO *fixed = nullptr;
		UINT length = 0;
		ASSERT_TRUE(VerQueryValueW(info.data(), L"\\", reinterpret_cast<void **>(&fixed), &length));
		ASSERT_EQ(length, sizeof(VS_FIXEDFILEINFO));
		EXPECT_EQ(fixed->dwSignature, VS_FFI_SIGNATURE);
		EXPECT_EQ(fixed->dwFileVersionMS, expected_high);
		EXPECT_EQ(fixed->dwFileVersionLS, expected_low);
		EXPECT_EQ(fixed->dwProductVersionMS, expected_high);
		EXPECT_EQ(fixed->dwProductVersionLS, expected_low);
		EXPECT_EQ(fixed->dwFileType, shipped.type);
		EXPECT_EQ(fixed->dwFileOS, DWORD(VOS_NT_WINDOWS32));

		// The language the strings are filed under is the one they say.
		struct {
			WORD language, codepage;
		} *translation = nullptr;
		ASSERT_TRUE(VerQueryValueW(info.data(), L"\\VarFileInfo\\Translation", reinterpret_cast<void **>(&translation),
		                           &length));
		// Four bytes are exactly one language and code page pair, so the file claims a single
		// translation.
		ASSERT_EQ(length, 4u);
		EXPECT_EQ(translation->language, 0);
		EXPECT_EQ(translation->codepage, 1200);

		EXPECT_EQ(Text(info, L"FileDescription"), L"Mistpane");
		EXPECT_EQ(Text(info, L"ProductName"), L"Mistpane");
		EXPECT_EQ(Text(info, L"FileVersion"), MISTPANE_FILE_VERSION);
		EXPECT_EQ(Text(info, L"ProductVersion"), MISTPANE_PRODUCT_VERSION);
		EXPECT_EQ(Text(info, L"LegalCopyright"), MISTPANE_COPYRIGHT);
		EXPECT_EQ(Text(info, L"CompanyName"), MISTPANE_COMPANY);
		EXPECT_EQ(Text(info, L"OriginalFilename"), shipped.file);
		EXPECT_EQ(Text(info, L"InternalName"), shipped.internal_name);
	}
}

TEST(VersionResource, TheApplicationManifestStatesTheSameVersion)
{
	// Mapped as data: the program's code does not run, and its resources can still be found.
	const HMODULE exe = LoadLibraryExW(DistFile(L"Mistpane.exe").c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE);
	ASSERT_NE(exe, nullptr);
	// Id 1 is where Windows looks for the manifest of an executable.
	const HRSRC found = FindResourceW(exe, MAKEINTRESOURCEW(1), RT_MANIFEST);
	ASSERT_NE(found, nullptr);
	const char *bytes = static_cast<const char *>(LockResource(LoadResource(exe, found)));
	ASSERT_NE(bytes, nullptr);
	// The resource has no promised terminator, so its size sets the length. The copy must be made
	// before FreeLibrary, which ends the life of bytes.
	const std::string manifest(bytes, SizeofResource(exe, found));
	FreeLibrary(exe);

	// Keeps the text up to the end of the first assemblyIdentity element, so an identity further
	// down, such as a dependency's, cannot satisfy the checks.
	const std::string identity = manifest.substr(0, manifest.find("/>", manifest.find("<assemblyIdentity")));
	EXPECT_NE(identity.find("name=\"Mistpane\""), std::string::npos) << identity;
	std::string version;
	// Narrowing one character at a time is right only for ASCII, which covers digits and dots.
	for (const wchar_t c : std::wstring(MISTPANE_FILE_VERSION)) {
		version += static_cast<char>(c);
	}
	EXPECT_NE(identity.find("version=\"" + version + "\""), std::string::npos) << identity;
	EXPECT_EQ(manifest.find('@'), std::string::npos) << "a placeholder left unfilled";
}

} // namespace
