#include <gtest/gtest.h>
#include <windows.h>
#include <roapi.h>
#include <shlobj.h>

#include <chrono>
#include <future>
#include <stdexcept>
#include <string>
#include <thread>

#include "diagnostics/msplog.hpp"
#include "tray/autostartitem.hpp"
#include "testsupport.hpp"
#include "menuids.h"

using Autostart::StartupTaskState;
using testsupport::ItemState;
using testsupport::ReadItem;
using namespace std::chrono_literals;

namespace
{

constexpr UINT kItem = IDM_AUTOSTART;
constexpr wchar_t kQuerying[] = L"正在查询启动状态...";

// The stand-in's task lives in this file of the test's own package root.
class StartupTask : public testing::Test
{
protected:
	void SetUp() override
	{
		ASSERT_TRUE(SUCCEEDED(RoInitialize(RO_INIT_MULTITHREADED)));
		wchar_t root[MAX_PATH * 4];
		const DWORD length = GetEnvironmentVariableW(L"MISTPANE_PACKAGE_ROOT", root, ARRAYSIZE(root));
		ASSERT_GT(length, 0u);
		root_.assign(root, length);
		SHCreateDirectoryExW(nullptr, root_.c_str(), nullptr);
		menu_ = CreatePopupMenu();
		ASSERT_TRUE(AppendMenuW(menu_, MF_STRING | MF_CHECKED, kItem, L"stale text"));
	}
	void TearDown() override
	{
		// A completion may still be returning on a system thread after the
		// item shows its answer. Wine can hang the exit of a process whose
		// threads it kills in the middle of a call, so let it finish first.
		std::this_thread::sleep_for(200ms);
		DestroyMenu(menu_);
		RoUninitialize();
	}

	void Set(const wchar_t *key, long long value)
	{
		ASSERT_TRUE(WritePrivateProfileStringW(L"StartupTask", key, std::to_wstring(value).c_str(), Ini().c_str()));
	}
	int State() { return static_cast<int>(GetPrivateProfileIntW(L"StartupTask", L"State", -1, Ini().c_str())); }
	std::wstring Ini() const { return root_ + L"\\StartupTask.ini"; }

	// The item once it has left the querying state.
	ItemState Settled()
	{
		for (auto end = std::chrono::steady_clock::now() + 5s; std::chrono::steady_clock::now() < end;) {
			ItemState item = ReadItem(menu_, kItem);
			if (item.text != kQuerying) {
				return item;
			}
			std::this_thread::sleep_for(5ms);
		}
		ADD_FAILURE() << "the item never left the querying state";
		return ReadItem(menu_, kItem);
	}

	// Sets the state and waits until the action has finished.
	std::exception_ptr SetState(StartupTaskState state)
	{
		auto done = std::make_shared<std::promise<std::exception_ptr>>();
		auto finished = done->get_future();
		Autostart::SetStartupState(state, [done](std::exception_ptr error) { done->set_value(error); });
		if (finished.wait_for(10s) != std::future_status::ready) {
			ADD_FAILURE() << "the action never finished";
			return nullptr;
		}
		return finished.get();
	}

	// Log lines of this process that contain `text`.
	int LogLines(const std::wstring &text)
	{
		Log::Flush();
		const std::wstring path = Log::GetFilePath();
		if (path.empty()) {
			return 0;
		}
		const auto content = testsupport::ReadUtf16(path);
		EXPECT_TRUE(content) << "the log cannot be read";
		int count = 0;
		for (const auto &line : testsupport::SplitLines(content.value_or(L""))) {
			count += line.find(text) != std::wstring::npos;
		}
		return count;
	}

	std::wstring root_;
	HMENU menu_ = nullptr;
};

TEST_F(StartupTask, ItemShowsQueryingThenEachStateOfTheTask)
{
	const struct {
		int state;
		ItemState item;
	} rows[] = {
	    {0, {L"开机启动", false, false}},
	    {1, {L"开机启动被任务管理器禁用", false, true}},
	    {2, {L"开机启动", true, false}},
	    {3, {L"开机启动被组策略禁用", false, true}},
	    {4, {L"开机启动被组策略启用", true, true}},
	    {7, {L"", false, false}},
	};
	// Slow enough that the querying state can be seen before the answer.
	Set(L"DelayMs", 300);
	Set(L"State", rows[0].state);
	Autostart::RefreshItem(menu_);
	EXPECT_EQ(ReadItem(menu_, kItem), (ItemState{kQuerying, false, true}));
	EXPECT_EQ(Settled(), rows[0].item);

	// The task is known now: every later refresh is complete on return.
	for (const auto &row : rows) {
		Set(L"State", row.state);
		Autostart::RefreshItem(menu_);
		EXPECT_EQ(ReadItem(menu_, kItem), row.item) << "state " << row.state;
	}
	EXPECT_EQ(LogLines(L"failed"), 0);
}

TEST_F(StartupTask, ToggleDisablesAnEnabledTaskAndEnablesAnyOther)
{
	const struct {
		int before, after;
	} steps[] = {{0, 2}, {2, 0}, {0, 2}};
	for (const auto &step : steps) {
		ASSERT_EQ(State() == -1 ? 0 : State(), step.before);
		Autostart::Toggle();
		for (auto end = std::chrono::steady_clock::now() + 5s;
		     State() != step.after && std::chrono::steady_clock::now() < end;) {
			std::this_thread::sleep_for(5ms);
		}
		EXPECT_EQ(State(), step.after) << "toggled from " << step.before;
		Autostart::RefreshItem(menu_);
		EXPECT_EQ(Settled(), (ItemState{L"开机启动", step.after == 2, false}));
	}
	EXPECT_EQ(LogLines(L"startup"), 0);
}

// The user said no: one plain log line, no box, and the task keeps the
// state the system gave it.
TEST_F(StartupTask, RefusedEnableLogsOneLineAndShowsNoBox)
{
	Set(L"RefuseEnable", 1);
	EXPECT_EQ(SetState(StartupTaskState::Enabled), nullptr);
	EXPECT_EQ(LogLines(L"Failed to change startup state."), 1);
	EXPECT_EQ(FindWindowW(nullptr, L"Mistpane - Error"), nullptr);
	EXPECT_EQ(State(), 1) << "declined by the user";
	Autostart::RefreshItem(menu_);
	EXPECT_EQ(Settled(), (ItemState{L"开机启动被任务管理器禁用", false, true}));
}

TEST_F(StartupTask, NoTaskInThePackageShowsTheDisabledRowAndAsksAgainEachTime)
{
	Set(L"Tasks", 0);
	for (int refresh = 1; refresh <= 2; ++refresh) {
		Autostart::RefreshItem(menu_);
		EXPECT_EQ(Settled(), (ItemState{L"开机启动", false, false}));
		EXPECT_EQ(LogLines(L"Getting startup task state failed."), refresh);
	}
	// Once the package has its task, the next refresh finds it.
	Set(L"Tasks", 1);
	Set(L"State", 2);
	Autostart::RefreshItem(menu_);
	EXPECT_EQ(Settled(), (ItemState{L"开机启动", true, false}));
	EXPECT_EQ(LogLines(L"Getting startup task state failed."), 2);
}

// Errors, unlike a refusal, are worth a box.
TEST_F(StartupTask, FailedChangeShowsTheWarningBoxAndKeepsTheState)
{
	const struct {
		const wchar_t *error;
		int state;
		StartupTaskState wanted;
	} cases[] = {
	    {L"EnableError", 0, StartupTaskState::Enabled},
	    {L"DisableError", 2, StartupTaskState::Disabled},
	};
	for (const auto &c : cases) {
		Set(c.error, static_cast<long long>(0x80070005)); // access denied
		Set(L"State", c.state);
		auto done = std::async(std::launch::async, [&] { return SetState(c.wanted); });
		const HWND box = testsupport::WaitForWindow(GetCurrentProcessId(), L"Mistpane - Error", 10s);
		ASSERT_NE(box, nullptr) << testing::PrintToString(std::wstring(c.error));
		EXPECT_NE(testsupport::MessageBoxText(box).find(L"Changing startup task state failed!"), std::wstring::npos);
		testsupport::PressButton(box, IDOK);
		EXPECT_EQ(done.get(), nullptr);
		EXPECT_EQ(State(), c.state);
		Set(c.error, 0);
	}
	EXPECT_EQ(LogLines(L"Changing startup task state failed!"), 2);
}

TEST_F(StartupTask, OnlyEnabledOrDisabledCanBeAsked)
{
	Set(L"State", 0);
	for (auto state :
	     {StartupTaskState::DisabledByUser, StartupTaskState::DisabledByPolicy, StartupTaskState::EnabledByPolicy}) {
		const std::exception_ptr error = SetState(state);
		ASSERT_NE(error, nullptr);
		try {
			std::rethrow_exception(error);
		} catch (const std::invalid_argument &e) {
			EXPECT_STREQ(e.what(), "Can only set state to enabled or disabled");
		} catch (...) {
			ADD_FAILURE() << "not an invalid-argument error";
		}
	}
	EXPECT_EQ(State(), 0);
	EXPECT_EQ(FindWindowW(nullptr, L"Mistpane - Error"), nullptr);
	EXPECT_EQ(LogLines(L"startup"), 0);
}

} // namespace
