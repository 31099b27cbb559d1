/*
 * Finds the built Mistpane.exe, prepares a settings folder under a package root and builds the
 * launch that MistpaneProcess hands to its Process base. ConfigFile and ProvisionSettings both go
 * through SettingsFolder, so they mean the same place. Copying the files from the dist folder is a
 * separate step that a launch does not do.
 */
#include "mistpaneprocess.hpp"

#include <shlobj.h>

#include "testsupport.hpp"

std::wstring MistpanePath()
{
	// Test programs live in <build>/tests or a folder below it.
	std::wstring folder = testsupport::ModulePath();
	// Drops one path part a round: C:\b\tests\x.exe tries C:\b\tests\dist, then C:\b\dist.
	while (folder.find_last_of(L'\\') != std::wstring::npos) {
		folder.erase(folder.find_last_of(L'\\'));
		const std::wstring candidate = folder + L"\\dist\\Mistpane.exe";
		if (GetFileAttributesW(candidate.c_str()) != INVALID_FILE_ATTRIBUTES) {
			return candidate;
		}
	}
	return L"Mistpane.exe";
}

namespace
{
std::wstring SettingsFolder(const std::wstring &package_root)
{
	return package_root + L"\\RoamingState\\Mistpane";
}
} // namespace

std::wstring ConfigFile(const std::wstring &package_root)
{
	return SettingsFolder(package_root) + L"\\config.cfg";
}

void ProvisionSettings(const std::wstring &package_root)
{
	const std::wstring folder = SettingsFolder(package_root);
	SHCreateDirectoryExW(nullptr, folder.c_str(), nullptr);
	// The + 1 keeps the backslash; for the bare fallback name npos + 1 wraps to 0 and the prefix
	// is empty.
	const std::wstring dist = MistpanePath().substr(0, MistpanePath().find_last_of(L'\\') + 1);
	for (const wchar_t *file : {L"config.cfg", L"dynamic-ws-exclude.csv"}) {
		// TRUE keeps a file that is already there, so a test's own config.cfg survives.
		CopyFileW((dist + file).c_str(), (folder + L"\\" + file).c_str(), TRUE);
	}
}

std::wstring ProvisionedPackageRoot()
{
	const std::wstring root = testsupport::ScratchFolder();
	ProvisionSettings(root);
	return root;
}

namespace
{
testsupport::Launch MistpaneLaunch(const std::wstring &package_root, DWORD creation_flags,
                                   MistpaneProcess::Settings settings)
{
	testsupport::Launch launch(MistpanePath());
	launch.flags = creation_flags;
	// With an empty root the settings choice has no effect.
	if (!package_root.empty()) {
		if (settings == MistpaneProcess::Settings::Provide) {
			testsupport::ProvideSettingsFolder(package_root);
		}
		launch.package_root = package_root;
	}
	return launch;
}
} // namespace

MistpaneProcess::MistpaneProcess(const std::wstring &package_root, DWORD creation_flags, Settings settings)
    : Process(MistpaneLaunch(package_root, creation_flags, settings))
{
}
