#include <gtest/gtest.h>
#include <windows.h>
#include <shellapi.h>

#include <chrono>
#include <map>
#include <memory>
#include <vector>
#include <string>
#include <thread>

#include "mistpaneprocess.hpp"
#include "shellclient.hpp"
#include "testsupport.hpp"

using namespace std::chrono_literals;

namespace
{

constexpr wchar_t kInstanceMutex[] = L"344635E9-9AE4-4E60-B128-D53E25AB70A7";

std::string ReadBytes(const std::wstring &path)
{
	std::string bytes(64 * 1024, '\0');
	DWORD read = 0;
	const HANDLE file =
	    CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr);
	if (file == INVALID_HANDLE_VALUE) {
		return "<missing>";
	}
	ReadFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &read, nullptr);
	CloseHandle(file);
	bytes.resize(read);
	return bytes;
}

// A second start takes over: the running instance leaves its loop and ends
// without saving and without putting the taskbars back to the system look
// (the new instance is about to apply its own), and the new one runs on.
TEST(SecondStart, TheRunningInstanceStepsDownAndTheNewOneRunsOn)
{
	TestShell shell;
	const HWND taskbar = shell.main_taskbar();
	const std::wstring root = ProvisionedPackageRoot();
	// A file the user wrote by hand: an exit that saves rewrites it in full.
	const std::string by_hand = "accent=opaque\r\n";
	ASSERT_TRUE(testsupport::WriteFileBytes(ConfigFile(root), by_hand));

	MistpaneProcess first(root);
	ASSERT_TRUE(first.started()) << GetLastError();
	ASSERT_NE(first.WaitForTrayWindow(20s), nullptr) << "the first instance did not start";
	std::this_thread::sleep_for(300ms);
	const long themes = shell.theme_changes(taskbar);

	MistpaneProcess second(root);
	ASSERT_TRUE(second.started());
	EXPECT_EQ(first.Wait(20s), std::optional<DWORD>(0)) << "the first instance did not end on its own";
	const HWND window = second.WaitForTrayWindow(20s);
	ASSERT_NE(window, nullptr) << "the second instance did not start";
	std::this_thread::sleep_for(500ms);
	EXPECT_TRUE(second.running());
	EXPECT_EQ(ReadBytes(ConfigFile(root)), by_hand) << "the instance that stepped down saved its settings";
	EXPECT_EQ(shell.theme_changes(taskbar), themes) << "the instance that stepped down restored the taskbar";

	// A third start finds the second in turn; an ordinary exit of the third
	// then saves and restores, as the two above did not.
	MistpaneProcess third(root);
	EXPECT_EQ(second.Wait(20s), std::optional<DWORD>(0));
	ASSERT_NE(third.WaitForTrayWindow(20s), nullptr);
	std::this_thread::sleep_for(300ms);
	EXPECT_EQ(ReadBytes(ConfigFile(root)), by_hand);
	EXPECT_EQ(shell.theme_changes(taskbar), themes);
	PostMessageW(third.WaitForTrayWindow(1s), WM_CLOSE, 0, 0);
	EXPECT_EQ(third.Wait(20s), std::optional<DWORD>(0));
	EXPECT_NE(ReadBytes(ConfigFile(root)), by_hand);
	EXPECT_EQ(shell.theme_changes(taskbar), themes + 1);
}

// Another instance holds the mutex but has no window to ask: the message goes
// nowhere and the new instance starts anyway.
TEST(SecondStart, WithNoWindowOfTheOldInstanceStartsAnyway)
{
	const HANDLE other = CreateMutexW(nullptr, FALSE, kInstanceMutex);
	ASSERT_NE(other, nullptr);
	ASSERT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SUCCESS)) << "an instance is already running";

	MistpaneProcess mistpane(ProvisionedPackageRoot());
	ASSERT_TRUE(mistpane.started());
	const HWND window = mistpane.WaitForTrayWindow(20s);
	EXPECT_NE(window, nullptr);
	std::this_thread::sleep_for(500ms);
	EXPECT_TRUE(mistpane.running());
	PostMessageW(window, WM_CLOSE, 0, 0);
	EXPECT_EQ(mistpane.Wait(20s), std::optional<DWORD>(0));
	CloseHandle(other);
}

// Fifty starts 50 ms apart while one instance runs. Once they settle exactly
// one instance runs, the last one started, with one tray icon; none of those
// that stepped down saved over the file, and the survivor's exit writes it
// whole.
TEST(BurstOfStarts, EndsWithOneInstanceOneTrayIconAndACompleteFile)
{
	TestShell shell;
	const std::wstring root = ProvisionedPackageRoot();
	const std::string by_hand = "accent=opaque\r\n";
	ASSERT_TRUE(testsupport::WriteFileBytes(ConfigFile(root), by_hand));
	// A long blacklist, as some users keep: each start takes longer to reach
	// its window than the 50 ms between starts, so the starts overlap.
	std::string blacklist;
	while (blacklist.size() < 2'000'000) {
		blacklist += "class,SomeWindowClass" + std::to_string(blacklist.size()) + "\r\n";
	}
	const std::wstring config = ConfigFile(root);
	ASSERT_TRUE(testsupport::WriteFileBytes(config.substr(0, config.find_last_of(L'\\')) + L"\\dynamic-ws-exclude.csv",
	                                        blacklist));

	std::vector<std::unique_ptr<MistpaneProcess>> starts;
	starts.push_back(std::make_unique<MistpaneProcess>(root));
	ASSERT_NE(starts.front()->WaitForTrayWindow(20s), nullptr);
	for (int i = 0; i < 50; ++i) {
		starts.push_back(std::make_unique<MistpaneProcess>(root));
		ASSERT_TRUE(starts.back()->started());
		std::this_thread::sleep_for(50ms);
	}

	const auto running = [&] {
		std::vector<size_t> alive;
		for (size_t i = 0; i < starts.size(); ++i) {
			if (starts[i]->running()) {
				alive.push_back(i);
			}
		}
		return alive;
	};
	const auto until = std::chrono::steady_clock::now() + 60s;
	while (running().size() > 1 && std::chrono::steady_clock::now() < until) {
		std::this_thread::sleep_for(100ms);
	}
	const HWND window = starts.back()->WaitForTrayWindow(20s);
	std::this_thread::sleep_for(1s);
	ASSERT_EQ(running(), std::vector<size_t>{starts.size() - 1});
	ASSERT_NE(window, nullptr);

	// One tray window, and one icon: the tray records of windows that still
	// exist, whose last word was not a removal.
	int windows = 0;
	for (HWND w = FindWindowExW(nullptr, nullptr, L"TrayWindow", L"Mistpane"); w;
	     w = FindWindowExW(nullptr, w, L"TrayWindow", L"Mistpane")) {
		++windows;
	}
	EXPECT_EQ(windows, 1);
	std::map<uint32_t, uint32_t> last_word;
	for (const auto &record : shell.tray_records()) {
		last_word[record.window] = record.message;
	}
	std::vector<uint32_t> icons;
	for (const auto &[owner, message] : last_word) {
		if (message != NIM_DELETE && IsWindow(reinterpret_cast<HWND>(static_cast<uintptr_t>(owner)))) {
			icons.push_back(owner);
		}
	}
	EXPECT_EQ(icons, std::vector<uint32_t>{static_cast<uint32_t>(reinterpret_cast<uintptr_t>(window))});
	EXPECT_EQ(ReadBytes(ConfigFile(root)), by_hand) << "an instance that stepped down saved";

	PostMessageW(window, WM_CLOSE, 0, 0);
	EXPECT_EQ(starts.back()->Wait(20s), std::optional<DWORD>(0));
	const std::string stock = ReadBytes(MistpanePath().substr(0, MistpanePath().find_last_of(L'\\')) + L"\\config.cfg");
	std::string saved = stock;
	saved.replace(saved.find("accent=clear ;"), 14, "accent=opaque;");
	EXPECT_EQ(ReadBytes(ConfigFile(root)), saved);
}

} // namespace
