#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "testsupport.hpp"

#include "config/blacklist.hpp"
#include "config/configfile.hpp"
#include "config/paths.hpp"
#include "diagnostics/msplog.hpp"
#include "tray/editorthreads.hpp"
#include "settingsfiles.hpp"

using namespace std::chrono_literals;
using namespace testsupport;

namespace
{

struct EditorSearch {
	std::wstring name;
	HWND found = nullptr;
};

BOOL CALLBACK MatchEditor(HWND window, LPARAM param)
{
	auto *search = reinterpret_cast<EditorSearch *>(param);
	wchar_t title[512] = {};
	GetWindowTextW(window, title, 512);
	if (IsWindowVisible(window) && std::wstring(title).find(search->name) != std::wstring::npos) {
		search->found = window;
		return FALSE;
	}
	return TRUE;
}

// The text editor's top-level window showing the file of that name.
HWND FindEditor(const std::wstring &file_name)
{
	EditorSearch search{file_name};
	EnumWindows(MatchEditor, reinterpret_cast<LPARAM>(&search));
	return search.found;
}

class EditorTest : public SettingsFilesTest
{
protected:
	void SetUp() override
	{
		SettingsFilesTest::SetUp();
		paths.config_folder = folder.path();
		paths.config_file = folder / L"config.cfg";
		paths.exclude_file = folder / L"dynamic-ws-exclude.csv";
		config = std::make_shared<ConfigFile>(paths.config_file);
		blacklist = std::make_shared<BlacklistFile>(paths.exclude_file);
	}
	Paths paths;
	// The files' objects, shared with the editors' threads as the tray does.
	std::shared_ptr<ConfigFile> config;
	std::shared_ptr<BlacklistFile> blacklist;
};

// The file is read back only once the editor has been closed, on the
// editor's own thread, while this thread stays free.
TEST_F(EditorTest, SettingsAreReadAgainWhenTheEditorCloses)
{
	WriteBytes(paths.config_file, "sleep-time=10\r\n");
	StartConfigEditor(config);

	HWND editor = nullptr;
	ASSERT_TRUE(PumpUntil([&] { return (editor = FindEditor(L"config.cfg")) != nullptr; }, 10s)) << "no editor window";
	// The user's edit, as the editor would save it.
	WriteBytes(paths.config_file, "sleep-time=42\r\npeek=show\r\n");
	Sleep(200);
	EXPECT_EQ(Config::Current()->SLEEP_TIME, 10) << "read before the editor was closed";

	PostMessageW(editor, WM_CLOSE, 0, 0);
	EXPECT_TRUE(PumpUntil([] { return Config::Current()->SLEEP_TIME == 42; }, 10s));
	EXPECT_EQ(Config::Current()->PEEK_MODE, Config::PEEK::Show);
}

TEST_F(EditorTest, TheBlacklistIsReadAgainWhenTheEditorCloses)
{
	WriteBytes(paths.exclude_file, "class,Before\r\n");
	blacklist->Read();
	StartBlacklistEditor(blacklist);

	HWND editor = nullptr;
	ASSERT_TRUE(PumpUntil([&] { return (editor = FindEditor(L"dynamic-ws-exclude.csv")) != nullptr; }, 10s));
	WriteBytes(paths.exclude_file, "class,After\r\n");
	PostMessageW(editor, WM_CLOSE, 0, 0);
	EXPECT_TRUE(PumpUntil(
	    [] {
		    const auto lists = CurrentBlacklist();
		    return lists->classes == std::vector<std::wstring>{L"After"};
	    },
	    10s));
}

TEST_F(EditorTest, TheLogOpensInTheEditor)
{
	Log::OutputMessage(L"A line for the editor.");
	const std::wstring path = Log::GetFilePath();
	if (path.empty()) {
		GTEST_SKIP() << "no log file in this prefix";
	}
	StartLogEditor();
	const std::wstring name = path.substr(path.find_last_of(L"\\/") + 1);
	HWND editor = nullptr;
	ASSERT_TRUE(PumpUntil([&] { return (editor = FindEditor(name)) != nullptr; }, 10s));
	PostMessageW(editor, WM_CLOSE, 0, 0);
	EXPECT_TRUE(PumpUntil([&] { return !IsWindow(editor); }, 10s));
}

// Takes every free stretch of the address space big enough for a thread's
// stack, so the system refuses to start threads until it is destroyed.
class AddressSpaceFiller
{
public:
	AddressSpaceFiller()
	{
		for (SIZE_T size = SIZE_T(1) << 30; size >= (SIZE_T(1) << 20); size /= 2) {
			while (void *block = VirtualAlloc(nullptr, size, MEM_RESERVE, PAGE_NOACCESS)) {
				blocks_.push_back(block);
			}
		}
	}
	~AddressSpaceFiller()
	{
		for (void *block : blocks_) {
			VirtualFree(block, 0, MEM_RELEASE);
		}
	}
	AddressSpaceFiller(const AddressSpaceFiller &) = delete;
	AddressSpaceFiller &operator=(const AddressSpaceFiller &) = delete;

private:
	std::vector<void *> blocks_;
};

DWORD WINAPI DoNothing(void *)
{
	return 0;
}

// A thread the system refuses is logged with the system's error; nothing is
// thrown at the menu that called it.
TEST_F(EditorTest, ARefusedEditorThreadIsLoggedNotThrown)
{
	Log::OutputMessage(L"Before the address space runs out.");
	const std::wstring path = Log::GetFilePath();
	if (path.empty()) {
		GTEST_SKIP() << "no log file in this prefix";
	}
	// Nothing of the test framework runs while the space is taken: it would
	// want a thread of its own.
	bool refused = true;
	int threw = 0;
	{
		const AddressSpaceFiller filler;
		if (const HANDLE thread = CreateThread(nullptr, 0, DoNothing, nullptr, 0, nullptr)) {
			WaitForSingleObject(thread, INFINITE);
			CloseHandle(thread);
			refused = false;
		} else {
			for (const std::function<void()> &start : std::initializer_list<std::function<void()>>{
			         [&] { StartConfigEditor(config); }, [&] { StartBlacklistEditor(blacklist); }, StartLogEditor}) {
				try {
					start();
				} catch (...) {
					++threw;
				}
			}
		}
	}
	if (!refused) {
		GTEST_SKIP() << "threads still start with the address space taken";
	}
	EXPECT_EQ(threw, 0);
	const std::wstring log = testsupport::ReadUtf16(path).value_or(L"");
	for (const wchar_t *line :
	     {L"无法启动配置文件编辑器线程！", L"无法启动黑名单编辑器线程！", L"无法启动日志文件编辑器线程！"}) {
		EXPECT_NE(log.find(line), std::wstring::npos) << testing::PrintToString(std::wstring(line));
	}
	EXPECT_NE(log.find(L"(0x80070008)"), std::wstring::npos) << "the system's own error, not enough memory";
}

} // namespace
