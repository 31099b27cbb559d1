// The real Mistpane.exe under a debugger: which policies it asks for, in
// which order, with which words, and what it does when the system refuses.
#include <gtest/gtest.h>
#include <windows.h>

#include <chrono>

#include "mistpaneprocess.hpp"
#include "mitigationwatch.hpp"
#include "testsupport.hpp"

using namespace std::chrono_literals;

namespace
{

// Lines of the program's log that contain `text` (its log folder is the
// package's temporary folder under the root it was given).
int LogLines(const std::wstring &root, const std::wstring &text)
{
	int count = 0;
	std::vector<std::wstring> logs;
	for (const wchar_t *folder : {L"\\TempState"}) {
		for (auto &file : testsupport::FilesIn(root + folder, L"*.log")) {
			logs.push_back(file);
		}
	}
	for (const auto &file : logs) {
		for (const auto &line : testsupport::SplitLines(testsupport::ReadUtf16(file).value_or(L""))) {
			count += line.find(text) != std::wstring::npos;
		}
	}
	return count;
}

// Starts the program, lets it get as far as its tray window, then closes it.
std::vector<MitigationCall> Harden(const std::wstring &root, MitigationWatch::Decide decide,
                                   const std::wstring &program = MistpanePath())
{
	MitigationWatch watch(program, root, std::move(decide));
	EXPECT_TRUE(watch.started());
	HWND tray = nullptr;
	for (auto end = std::chrono::steady_clock::now() + 20s; !tray && std::chrono::steady_clock::now() < end;) {
		std::this_thread::sleep_for(20ms);
		for (HWND w = FindWindowExW(nullptr, nullptr, L"TrayWindow", L"Mistpane"); w;
		     w = FindWindowExW(nullptr, w, L"TrayWindow", L"Mistpane")) {
			DWORD owner = 0;
			GetWindowThreadProcessId(w, &owner);
			if (owner == watch.pid()) {
				tray = w;
			}
		}
	}
	EXPECT_NE(tray, nullptr) << "the program did not get past its start";
	EXPECT_TRUE(watch.armed());
	PostMessageW(tray, WM_CLOSE, 0, 0);
	EXPECT_EQ(watch.Wait(20000), std::optional<DWORD>(0));
	return watch.calls();
}

constexpr int kAslr = 1, kDynamicCode = 2, kStrictHandles = 3, kExtensionPoints = 6, kSignature = 8, kImageLoad = 10;

// Bottom-up randomisation and high entropy are on already: they are kept.
TEST(Hardening, SetsTheSixPoliciesInOrderOnTopOfTheCurrentAslrFlags)
{
	const std::wstring root = ProvisionedPackageRoot();
	const auto calls = Harden(root, [](const MitigationCall &call) {
		MitigationAnswer answer;
		if (!call.set && call.policy == kAslr) {
			answer = {false, TRUE, 0x5, 0};
		}
		return answer;
	});
	// The build's dist folder is on a local disk: remote images are refused.
	const std::vector<MitigationCall> expected = {
	    {false, kAslr, 0, 4},         {true, kAslr, 0x5 | 0xA, 4},    {true, kDynamicCode, 1, 4},
	    {true, kStrictHandles, 3, 4}, {true, kExtensionPoints, 1, 4}, {true, kSignature, 4, 4},
	    {true, kImageLoad, 7, 4},
	};
	ASSERT_EQ(calls.size(), expected.size());
	for (size_t i = 0; i < expected.size(); ++i) {
		EXPECT_EQ(calls[i], expected[i]) << "call " << i << ": policy " << calls[i].policy << " flags "
		                                 << calls[i].flags;
	}
	EXPECT_EQ(LogLines(root, L"无法"), 0);
}

// Started from a share, the program must still load its own libraries from
// there: remote images stay allowed. (The test prefix maps N: to a folder
// that Wine reports as a network drive.)
TEST(Hardening, FromANetworkDriveRemoteImagesStayAllowed)
{
	const std::wstring folder = L"N:\\mistpane-" + std::to_wstring(GetCurrentProcessId());
	ASSERT_TRUE(CreateDirectoryW(folder.c_str(), nullptr) || GetLastError() == ERROR_ALREADY_EXISTS);
	const std::wstring dist = MistpanePath().substr(0, MistpanePath().find_last_of(L'\\') + 1);
	// The whole folder as shipped: the program, its library and stock files.
	std::vector<std::wstring> copies;
	for (const auto &file : testsupport::FilesIn(dist, L"*")) {
		const std::wstring copy = folder + file.substr(file.find_last_of(L'\\'));
		if (CopyFileW(file.c_str(), copy.c_str(), FALSE)) {
			copies.push_back(copy);
		}
	}
	const auto calls = Harden(ProvisionedPackageRoot(), {}, folder + L"\\Mistpane.exe");
	ASSERT_FALSE(calls.empty());
	EXPECT_EQ(calls.back(), (MitigationCall{true, kImageLoad, 6, 4}));
	for (const auto &copy : copies) {
		DeleteFileW(copy.c_str());
	}
	RemoveDirectoryW(folder.c_str());
}

// A system that refuses some policies: each refusal is logged once and the
// remaining policies are still set, in order.
TEST(Hardening, ARefusedPolicyIsLoggedAndTheOthersStillApply)
{
	const std::wstring root = ProvisionedPackageRoot();
	const auto calls = Harden(root, [](const MitigationCall &call) {
		MitigationAnswer answer;
		if ((!call.set && call.policy == kAslr) ||
		    (call.set && (call.policy == kDynamicCode || call.policy == kSignature))) {
			answer = {false, FALSE, 0, ERROR_NOT_SUPPORTED};
		}
		return answer;
	});
	std::vector<int> order;
	for (const auto &call : calls) {
		order.push_back(call.set ? call.policy : -call.policy);
	}
	// No ASLR flags to start from: that policy is left alone.
	EXPECT_EQ(order,
	          (std::vector<int>{-kAslr, kDynamicCode, kStrictHandles, kExtensionPoints, kSignature, kImageLoad}));
	const struct {
		const wchar_t *text;
		int lines;
	} reports[] = {
	    {L"无法获取当前的 ASLR 策略。", 1}, {L"无法删除图像。", 0},       {L"无法禁用动态代码生成。", 1},
	    {L"无法启用严格的句柄检查。", 0},   {L"无法禁用扩展点 DLL。", 0}, {L"无法启用图像强制签名。", 1},
	    {L"无法设置图片加载策略。", 0},
	};
	for (const auto &report : reports) {
		EXPECT_EQ(LogLines(root, report.text), report.lines) << testing::PrintToString(std::wstring(report.text));
	}
	EXPECT_EQ(LogLines(root, L"(0x80070032)"), 3) << "reported with the system's error";
}

} // namespace
