#include <gtest/gtest.h>

#include <cwchar>

#include "app/blacklistmatch.hpp"
#include "config/blacklist.hpp"
#include "config/config.hpp"
#include "settingsfiles.hpp"
#include "testsupport.hpp"

using namespace testsupport;

namespace
{

using List = std::vector<std::wstring>;

// A real top-level window of a class of our own, destroyed with the object.
class TestWindow
{
public:
	// The window is created without WS_VISIBLE, so it stays hidden. Creation is not checked here:
	// on failure handle_ is null, which a test can find out through handle().
	TestWindow(const wchar_t *classname, const wchar_t *title)
	{
		WNDCLASSW wc = {};
		// The default procedure stores the title, both at creation and on SetWindowTextW, which
		// the title cases depend on.
		wc.lpfnWndProc = DefWindowProcW;
		wc.hInstance = GetModuleHandleW(nullptr);
		wc.lpszClassName = classname;
		RegisterClassW(&wc); // a second registration of the same class fails harmlessly
		handle_ = CreateWindowExW(0, classname, title, WS_OVERLAPPEDWINDOW, 0, 0, 100, 100, nullptr, nullptr,
		                          GetModuleHandleW(nullptr), nullptr);
	}
	// A copy would destroy the same window twice.
	TestWindow(const TestWindow &) = delete;
	TestWindow &operator=(const TestWindow &) = delete;
	~TestWindow()
	{
		// Windows reuses handle values. What is remembered for this one is given up before the
		// window goes, so that a later window with the same value is judged afresh.
		Window::DropAll(handle_);
		ForgetBlacklisted(handle_);
		DestroyWindow(handle_);
	}
	// Implicit, so a test can hand the object straight to IsBlacklisted or ForgetBlacklisted.
	operator Window() const { return Window(handle_); }
	HWND handle() const { return handle_; }

private:
	HWND handle_;
};

class BlacklistTest : public SettingsFilesTest
{
protected:
	std::vector<std::wstring> Load(const std::string &content)
	{
		WriteBytes(file, content);
		LogCapture log;
		blacklist.Read();
		return log.lines();
	}

	const std::wstring file = folder / L"dynamic-ws-exclude.csv";
	// The one object of the file, as the program has.
	BlacklistFile blacklist{file};
};

std::wstring OwnFileName()
{
	const std::wstring name = testsupport::ModulePath();
	return name.substr(name.find_last_of(L"\\/") + 1);
}

// Cuts each character down to one char, which is right for ASCII only. Text in other scripts goes
// through Encode instead.
std::string Narrow(const std::wstring &text)
{
	return std::string(text.begin(), text.end());
}

TEST_F(BlacklistTest, LineKindsFillTheirListsAsWritten)
{
	struct Case {
		std::string lines;
		List classes, titles, exenames;
		std::vector<std::wstring> log;
	};
	const std::vector<Case> cases = {
	    {"class,Foo,Bar\r\n", {L"Foo", L"Bar"}, {}, {}, {}},
	    {"class,Foo,Bar,\r\n", {L"Foo", L"Bar"}, {}, {}, {}},
	    {"Class , Foo ,Bar ; comment\r\n", {L"Foo", L"Bar"}, {}, {}, {}},
	    {"classes,X", {L"X"}, {}, {}, {}},
	    // An empty entry would match every window: it is no entry at all.
	    {"class,A, ,B\nclass,C\n", {L"A", L"B", L"C"}, {}, {}, {}},
	    // CR, LF and CRLF all end a line, mixed in one file.
	    {"class,A\rtitle,T\nexename,x.exe\r\n\rclass,B\r", {L"A", L"B"}, {L"T"}, {L"x.exe"}, {}},
	    {"title,Foo, ; comment\r\n", {}, {L"Foo"}, {}, {}},
	    {"exename, ,x.exe\r\n", {}, {}, {L"x.exe"}, {}},
	    {"windowtitle,Report\r\ntitle,Report\r\n", {}, {L"Report", L"Report"}, {}, {}},
	    {"TITLE,Monthly Report ,x", {}, {L"Monthly Report", L"x"}, {}, {}},
	    {"title,,\r\n", {}, {}, {}, {}},
	    {"exename,Player.EXE\r\n", {}, {}, {L"player.exe"}, {}},
	    {"class\r\n", {}, {}, {}, {}},
	    {"foo,bar\r\n", {}, {}, {}, {L"Invalid line in dynamic window blacklist file."}},
	    {"   \r\n;class,Foo\r\n   ; class,Foo\r\n\r\n", {}, {}, {}, {}},
	    {"class,Kept\r\nnothing\r\nexename,a.exe;,b.exe",
	     {L"Kept"},
	     {},
	     {L"a.exe"},
	     {L"Invalid line in dynamic window blacklist file."}},
	};
	for (const auto &c : cases) {
		const auto log = Load(c.lines);
		const auto lists = CurrentBlacklist();
		EXPECT_EQ(lists->classes, c.classes) << ::testing::PrintToString(c.lines);
		EXPECT_EQ(lists->titles, c.titles) << ::testing::PrintToString(c.lines);
		EXPECT_EQ(lists->exenames, c.exenames) << ::testing::PrintToString(c.lines);
		EXPECT_EQ(log, c.log) << ::testing::PrintToString(c.lines);
	}
}

TEST_F(BlacklistTest, AReloadReplacesTheListsAndAMissingFileEmptiesThem)
{
	Load("class,Old\r\ntitle,Old\r\nexename,old.exe\r\n");
	Load("class,New\r\n");
	{
		const auto lists = CurrentBlacklist();
		EXPECT_EQ(lists->classes, List{L"New"});
		EXPECT_EQ(lists->titles, List{});
		EXPECT_EQ(lists->exenames, List{});
	}
	LogCapture log;
	BlacklistFile(folder / L"missing.csv").Read();
	const auto lists = CurrentBlacklist();
	EXPECT_TRUE(lists->classes.empty());
	EXPECT_EQ(log.lines(), std::vector<std::wstring>{});
}

TEST_F(BlacklistTest, StockFileParsesCleanlyAndMatchesNoWindow)
{
	TestWindow window(L"MistpaneBlacklistPlain", L"An ordinary window");
	bool exists = false;
	const std::string stock = ReadBytes(SourceStockFile(L"dynamic-ws-exclude.csv"), &exists);
	ASSERT_TRUE(exists);
	EXPECT_EQ(Load(stock), std::vector<std::wstring>{});
	{
		const auto lists = CurrentBlacklist();
		// The counts are exact: adding an entry to the stock file means changing them here.
		EXPECT_EQ(lists->classes.size(), 1u);
		EXPECT_EQ(lists->titles.size(), 1u);
		EXPECT_EQ(lists->exenames.size(), 1u);
	}
	EXPECT_FALSE(IsBlacklisted(window));
}

TEST_F(BlacklistTest, MatchingRulesPerKind)
{
	const std::wstring own = OwnFileName(); // e.g. settings_tests.exe
	std::wstring upper = own;
	for (auto &c : upper) {
		c = static_cast<wchar_t>(towupper(c));
	}
	struct Case {
		std::string lines;
		const wchar_t *classname;
		const wchar_t *title;
		bool blacklisted;
	};
	// A class must be equal, letter case included; a title entry may stand anywhere in the title
	// but in the same case; an executable name must be the whole name in any case. Cutting four
	// characters removes ".exe", so settings_tests alone does not match settings_tests.exe.
	const std::vector<Case> cases = {
	    {"class,MistpaneBlacklistA", L"MistpaneBlacklistA", L"x", true},
	    {"class,mistpaneblacklistb", L"MistpaneBlacklistB", L"x", false},
	    {"class,MistpaneBlacklist", L"MistpaneBlacklistC", L"x", false},
	    {"title,Report", L"MistpaneBlacklistD", L"Monthly Report - Editor", true},
	    {"windowtitle,Report", L"MistpaneBlacklistE", L"monthly report", false},
	    {"title,,", L"MistpaneBlacklistF", L"anything at all", false},
	    {"exename," + Narrow(upper), L"MistpaneBlacklistG", L"x", true},
	    {"exename," + Narrow(own) + ".bak", L"MistpaneBlacklistH", L"x", false},
	    {"exename," + Narrow(own.substr(0, own.size() - 4)), L"MistpaneBlacklistI", L"x", false},
	    {"", L"MistpaneBlacklistJ", L"x", false},
	};
	for (const auto &c : cases) {
		Load(c.lines);
		TestWindow window(c.classname, c.title);
		ASSERT_NE(window.handle(), nullptr);
		EXPECT_EQ(IsBlacklisted(window), c.blacklisted) << c.lines << " / " << Narrow(c.title);
	}
}

TEST_F(BlacklistTest, AnswersComeFromTheCacheUntilForgottenClearedOrReloaded)
{
	Load("title,Report\r\n");
	TestWindow window(L"MistpaneBlacklistCache", L"Draft");
	EXPECT_FALSE(IsBlacklisted(window));

	// The title now contains the entry, but the remembered answer stands
	// until the window is reported as renamed.
	SetWindowTextW(window.handle(), L"Weekly Report");
	EXPECT_FALSE(IsBlacklisted(window));
	// What the standing name-change hook does.
	ForgetBlacklisted(window);
	// The title is remembered apart from the answer. Forgetting the answer alone could judge the
	// window by "Draft" again.
	Window::DropTitle(window.handle());
	EXPECT_TRUE(IsBlacklisted(window));

	// A clear re-evaluates too.
	SetWindowTextW(window.handle(), L"Draft");
	Window::DropTitle(window.handle());
	// Dropping the title does not touch the answer, so the old one still stands.
	EXPECT_TRUE(IsBlacklisted(window));
	ClearBlacklistCache();
	EXPECT_FALSE(IsBlacklisted(window));

	// A window first found not blacklisted is found so right after its class
	// is added to the file and the file is read again.
	Load("class,MistpaneBlacklistCache\r\n");
	EXPECT_TRUE(IsBlacklisted(window));
}

TEST_F(BlacklistTest, VerboseLogsTheFirstAnswerOnlyAndTheClears)
{
	Load("title,Needle\r\n");
	TestWindow plain(L"MistpaneBlacklistVerbose", L"Plain window");
	TestWindow match(L"MistpaneBlacklistVerbose", L"Haystack Needle");
	Config::Change([&](Settings &settings) { settings.VERBOSE = true; });

	wchar_t plain_handle[16], match_handle[16];
	swprintf(plain_handle, 16, L"%08X", static_cast<unsigned>(reinterpret_cast<uintptr_t>(plain.handle())));
	swprintf(match_handle, 16, L"%08X", static_cast<unsigned>(reinterpret_cast<uintptr_t>(match.handle())));
	const std::wstring names = L" [MistpaneBlacklistVerbose] [" + OwnFileName() + L"] [";
	const std::wstring no_match =
	    L"No blacklist match found for window: " + std::wstring(plain_handle) + names + L"Plain window]";
	const std::wstring matched =
	    L"Blacklist match found for window: " + std::wstring(match_handle) + names + L"Haystack Needle]";

	{
		LogCapture log;
		EXPECT_FALSE(IsBlacklisted(plain));
		EXPECT_FALSE(IsBlacklisted(plain));
		EXPECT_TRUE(IsBlacklisted(match));
		EXPECT_TRUE(IsBlacklisted(match));
		EXPECT_EQ(log.lines(), (std::vector<std::wstring>{no_match, matched}));
	}
	{
		LogCapture log;
		ClearBlacklistCache();
		EXPECT_FALSE(IsBlacklisted(plain));
		ForgetBlacklisted(match);
		EXPECT_TRUE(IsBlacklisted(match));
		EXPECT_TRUE(IsBlacklisted(match));
		EXPECT_EQ(log.lines(), (std::vector<std::wstring>{L"Blacklist cache cleared.", no_match, matched}));
	}
	{
		// A reload clears as well, with the same line.
		LogCapture log;
		blacklist.Read();
		EXPECT_EQ(log.lines(), std::vector<std::wstring>{L"Blacklist cache cleared."});
	}
	Config::Change([&](Settings &settings) { settings.VERBOSE = false; });
	{
		LogCapture log;
		ClearBlacklistCache();
		EXPECT_FALSE(IsBlacklisted(plain));
		EXPECT_EQ(log.lines(), std::vector<std::wstring>{});
	}
}

} // namespace

namespace
{

// A title in Chinese reaches the list as the user wrote it and matches a
// window with that title: in UTF-8, and in the ANSI code page when that is a
// Chinese one (the settings_ansi_chinese run gives this program code page 936).
TEST_F(BlacklistTest, AChineseTitleMatchesItsWindow)
{
	const std::wstring title = L"中文标题";
	struct Case {
		const char *name;
		std::string bytes;
	};
	std::vector<Case> cases = {{"UTF-8", Encode(CP_UTF8, L"title," + title + L"\r\n")}};
	// The bytes are only readable as ANSI text where the code page agrees, so the second case is
	// added only there.
	if (GetACP() == 936) {
		cases.push_back({"ANSI 936", Encode(936, L"title," + title + L"\r\n")});
	}
	TestWindow window(L"MistpaneBlacklistChinese", (L"报告 " + title + L" - 编辑器").c_str());
	// Holds just half of the entry. The entry has to be contained in the title, not the title in
	// the entry.
	TestWindow other(L"MistpaneBlacklistChinese", L"中文");
	for (const auto &c : cases) {
		EXPECT_EQ(Load(c.bytes), std::vector<std::wstring>{}) << c.name;
		{
			const auto lists = CurrentBlacklist();
			EXPECT_EQ(lists->titles, List{title}) << c.name;
		}
		EXPECT_TRUE(IsBlacklisted(window)) << c.name;
		EXPECT_FALSE(IsBlacklisted(other)) << c.name;
	}
	// Comes last so that the UTF-8 case runs under any code page before the test is marked as
	// skipped.
	if (GetACP() != 936) {
		GTEST_SKIP() << "the ANSI case needs code page 936 (settings_ansi_chinese runs it)";
	}
}

// Two megabytes of commas on one line: splitting it takes one pass, and the
// line after it still counts.
TEST_F(BlacklistTest, AHugeLineIsSplitAndTheNextLineStillCounts)
{
	Load("title," + std::string(2 * 1024 * 1024, ',') + "\r\nclass,Real\r\n");
	const auto lists = CurrentBlacklist();
	EXPECT_EQ(lists->classes, List{L"Real"});
	// A loose upper bound: 2,097,152 commas separate one blank field more than that, so keeping
	// every blank would fail.
	EXPECT_LE(lists->titles.size(), 2u * 1024 * 1024);
}

} // namespace
