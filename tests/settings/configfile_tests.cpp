#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <thread>

#include "config/configfile.hpp"
#include "config/textfile.hpp"
#include "diagnostics/handles.hpp"
#include "diagnostics/packageidentity.hpp"
#include "settingsfiles.hpp"

using namespace testsupport;
using swca::ACCENT;

namespace
{

class ConfigFileTest : public SettingsFilesTest
{
protected:
	// Parses `content` as config.cfg and hands back the log lines it caused.
	std::vector<std::wstring> Parse(const std::string &content)
	{
		WriteBytes(file, content);
		LogCapture log;
		config.Read();
		return log.lines();
	}

	const std::wstring file = folder / L"config.cfg";
	// The one object of the file, as the program has.
	ConfigFile config{file};
};

TEST_F(ConfigFileTest, DefaultsSaveAsTheStockFileByteForByte)
{
	// A longer old file must not leave its tail behind.
	WriteBytes(file, std::string(8000, 'x'));
	config.Save();

	const std::string saved = ReadBytes(file);
	EXPECT_EQ(saved, StockConfig());
	EXPECT_NE(saved.find("opacity=0    ; A value in the range 0 to 255.\r\n"), std::string::npos);
	EXPECT_TRUE(saved.ends_with("verbose=disable\r\n"));
	EXPECT_FALSE(PathExists(file + L".tmp"));
}

TEST_F(ConfigFileTest, ReadingTheDefaultFileChangesAndLogsNothing)
{
	// Start away from the defaults, so a line that is ignored shows.
	Settings changed = Settings{};
	changed.look(Look::Regular).APPEARANCE = {ACCENT::Opaque, 0x11223344};
	changed.look(Look::Maximised).APPEARANCE = {ACCENT::Clear, 0x55667788};
	changed.look(Look::Start).APPEARANCE = changed.look(Look::Cortana).APPEARANCE =
	    changed.look(Look::Timeline).APPEARANCE = {ACCENT::Blur, 0x99AABBCC};
	changed.look(Look::Maximised).ENABLED = changed.DYNAMIC_REGULAR_ON_PEEK = changed.look(Look::Start).ENABLED = false;
	changed.look(Look::Cortana).ENABLED = changed.look(Look::Timeline).ENABLED = changed.PEEK_ONLY_MAIN = false;
	changed.PEEK_MODE = Config::PEEK::Show;
	changed.SLEEP_TIME = 99;
	changed.NO_TRAY = changed.VERBOSE = true;
	Config::Publish(changed);

	EXPECT_EQ(Parse(StockConfig()), std::vector<std::wstring>{});
	EXPECT_EQ(*Config::Current(), Settings{});
}

TEST_F(ConfigFileTest, EveryWrittenLineReadsBackToTheSameValue)
{
	struct Case {
		const char *name;
		std::function<void(Settings &)> change;
	};
	const Case cases[] = {
	    {"all different from the defaults",
	     [](Settings &s) {
		     s.look(Look::Regular).APPEARANCE = {ACCENT::Opaque, 0x01ABCDEF};
		     s.look(Look::Maximised).APPEARANCE = {ACCENT::Fluent, 0xFF000001};
		     s.look(Look::Start).APPEARANCE = {ACCENT::Clear, 0x80102030};
		     s.look(Look::Cortana).APPEARANCE = {ACCENT::Blur, 0x7F405060};
		     s.look(Look::Timeline).APPEARANCE = {ACCENT::Opaque, 0x0A708090};
		     s.look(Look::Maximised).ENABLED = s.DYNAMIC_REGULAR_ON_PEEK = s.look(Look::Start).ENABLED = false;
		     s.look(Look::Cortana).ENABLED = s.look(Look::Timeline).ENABLED = s.PEEK_ONLY_MAIN = false;
		     s.PEEK_MODE = Config::PEEK::Hide;
		     s.SLEEP_TIME = 255;
		     s.NO_TRAY = s.VERBOSE = true;
	     }},
	    {"the other words",
	     [](Settings &s) {
		     s.look(Look::Regular).APPEARANCE = {ACCENT::Normal, 0x64FFFFFF};
		     s.look(Look::Maximised).APPEARANCE = {ACCENT::Blur, 0x09000000};
		     s.PEEK_MODE = Config::PEEK::Show;
		     s.SLEEP_TIME = 0;
	     }},
	    {"blur on line one is padded",
	     [](Settings &s) {
		     s.look(Look::Regular).APPEARANCE = {ACCENT::Blur, 0};
	     }},
	    {"fluent on line one fills the pad",
	     [](Settings &s) {
		     s.look(Look::Regular).APPEARANCE = {ACCENT::Fluent, 0};
	     }},
	};
	for (const auto &c : cases) {
		Settings wanted = Settings{};
		c.change(wanted);
		Config::Publish(wanted);
		config.Save();

		// The saved file must restore every field from the defaults.
		Config::Publish(Settings{});
		LogCapture log;
		config.Read();
		EXPECT_EQ(*Config::Current(), wanted) << c.name;
		EXPECT_EQ(log.lines(), std::vector<std::wstring>{}) << c.name;
	}
}

// Each case: the lines of a file, the settings they lead to from the
// defaults, and the exact log lines.
struct LineCase {
	std::string lines;
	// Null means that the lines must leave the defaults untouched.
	std::function<void(Settings &)> change;
	std::vector<std::wstring> log;
};

void RunLineCases(const std::vector<LineCase> &cases,
                  const std::function<std::vector<std::wstring>(const std::string &)> &parse)
{
	for (const auto &c : cases) {
		Config::Publish(Settings{});
		Settings wanted = Settings{};
		if (c.change) {
			c.change(wanted);
		}
		const auto log = parse(c.lines);
		EXPECT_EQ(*Config::Current(), wanted) << ::testing::PrintToString(c.lines);
		EXPECT_EQ(log, c.log) << ::testing::PrintToString(c.lines);
	}
}

TEST_F(ConfigFileTest, LineStructureCasesAndCommentsTrimmingAndLineEnds)
{
	const std::vector<LineCase> cases = {
	    {"  ACCENT = Blur\r\n", [](Settings &s) { s.look(Look::Regular).APPEARANCE.ACCENT = ACCENT::Blur; }, {}},
	    {"accent=blur;x\r\n", [](Settings &s) { s.look(Look::Regular).APPEARANCE.ACCENT = ACCENT::Blur; }, {}},
	    {"accent=opaque ; trailing comment",
	     [](Settings &s) { s.look(Look::Regular).APPEARANCE.ACCENT = ACCENT::Opaque; },
	     {}},
	    {"accent=opaque\n", [](Settings &s) { s.look(Look::Regular).APPEARANCE.ACCENT = ACCENT::Opaque; }, {}},
	    {"; accent=blur\r\n\r\n\n", nullptr, {}},
	    // A CR alone ends a line too (classic Mac editors, some sync tools),
	    // and one file may mix all three ends.
	    {"accent=blur\rsleep-time=20\r",
	     [](Settings &s) {
		     s.look(Look::Regular).APPEARANCE.ACCENT = ACCENT::Blur;
		     s.SLEEP_TIME = 20;
	     },
	     {}},
	    {"accent=blur\rsleep-time=20\nverbose=enable\r\n\r\rfoo\r",
	     [](Settings &s) {
		     s.look(Look::Regular).APPEARANCE.ACCENT = ACCENT::Blur;
		     s.SLEEP_TIME = 20;
		     s.VERBOSE = true;
	     },
	     {L"Invalid line in configuration file: foo"}},
	    {"foo\r\n", nullptr, {L"Invalid line in configuration file: foo"}},
	    {"Foo Bar\r\n", nullptr, {L"Invalid line in configuration file: Foo Bar"}},
	    {"   ;word\r\n", nullptr, {L"Invalid line in configuration file:    "}},
	    {"   \r\n", nullptr, {L"Invalid line in configuration file:    "}},
	    {"accent=clear=x\r\n", nullptr, {L"Unknown value found in configuration file: clear=x (for key: accent)"}},
	    {"accent=\tblur\r\n", nullptr, {L"Unknown value found in configuration file: \tblur (for key: accent)"}},
	    {"accent\t=blur\r\n", nullptr, {L"Unknown key found in configuration file: accent\t"}},
	    {"Foo=1\r\n", nullptr, {L"Unknown key found in configuration file: foo"}},
	    {"=blur\r\n", nullptr, {L"Unknown key found in configuration file: "}},
	    // Duplicates apply in order, so the last good one wins.
	    {"accent=blur\r\naccent=opaque\r\naccent=bogus\r\n",
	     [](Settings &s) { s.look(Look::Regular).APPEARANCE.ACCENT = ACCENT::Opaque; },
	     {L"Unknown value found in configuration file: bogus (for key: accent)"}},
	    // Order of keys does not matter; a bad line does not stop the reading.
	    {"verbose=enable\r\nnonsense\r\nsleep-time=20",
	     [](Settings &s) {
		     s.VERBOSE = true;
		     s.SLEEP_TIME = 20;
	     },
	     {L"Invalid line in configuration file: nonsense"}},
	};
	RunLineCases(cases, [this](const std::string &lines) { return Parse(lines); });
}

TEST_F(ConfigFileTest, ValueGrammars)
{
	const std::vector<LineCase> cases = {
	    // Accents and their aliases.
	    {"accent=blur\r\naccent=transparent", nullptr, {}},
	    {"accent=blur\r\naccent=translucent", nullptr, {}},
	    {"dynamic-start-accent=Opaque",
	     [](Settings &s) { s.look(Look::Start).APPEARANCE.ACCENT = ACCENT::Opaque; },
	     {}},
	    {"dynamic-ws-accent=normal",
	     [](Settings &s) { s.look(Look::Maximised).APPEARANCE.ACCENT = ACCENT::Normal; },
	     {}},
	    {"dynamic-cortana-accent=acrylic",
	     nullptr,
	     {L"Unknown value found in configuration file: acrylic (for key: dynamic-cortana-accent)"}},
	    // Colours keep the opacity bits.
	    {"dynamic-ws-color=#FF8800", [](Settings &s) { s.look(Look::Maximised).APPEARANCE.COLOR = 0xAAFF8800; }, {}},
	    {"tint=0xff8800", [](Settings &s) { s.look(Look::Regular).APPEARANCE.COLOR = 0x00FF8800; }, {}},
	    {"color=0XFF8800", [](Settings &s) { s.look(Look::Regular).APPEARANCE.COLOR = 0x00FF8800; }, {}},
	    {"dynamic-ws-color=80ff8800", [](Settings &s) { s.look(Look::Maximised).APPEARANCE.COLOR = 0xAAFF8800; }, {}},
	    {"color=#0x123", [](Settings &s) { s.look(Look::Regular).APPEARANCE.COLOR = 0x00000123; }, {}},
	    {"color=12zz", [](Settings &s) { s.look(Look::Regular).APPEARANCE.COLOR = 0x00000012; }, {}},
	    {"color=-1", [](Settings &s) { s.look(Look::Regular).APPEARANCE.COLOR = 0x00FFFFFF; }, {}},
	    {"color=xyz", nullptr, {L"Could not parse color found in configuration file: xyz"}},
	    {"color=#", nullptr, {L"Could not parse color found in configuration file: #"}},
	    // Past 32 bits even after the alpha pair is dropped: kept and reported.
	    {"dynamic-ws-color=ffffffffff",
	     nullptr,
	     {L"Could not parse dynamic windows color found in configuration file: ffffffffff"}},
	    // Opacities keep the colour bits and wrap to one byte.
	    {"dynamic-ws-opacity=300", [](Settings &s) { s.look(Look::Maximised).APPEARANCE.COLOR = 0x2C000000; }, {}},
	    {"color=123456\r\nopacity=-1", [](Settings &s) { s.look(Look::Regular).APPEARANCE.COLOR = 0xFF123456; }, {}},
	    {"opacity=50%", [](Settings &s) { s.look(Look::Regular).APPEARANCE.COLOR = 0x32000000; }, {}},
	    {"opacity=\t+7", [](Settings &s) { s.look(Look::Regular).APPEARANCE.COLOR = 0x07000000; }, {}},
	    {"opacity=2147483647", [](Settings &s) { s.look(Look::Regular).APPEARANCE.COLOR = 0xFF000000; }, {}},
	    {"opacity=abc", nullptr, {L"Could not parse opacity found in configuration file: abc"}},
	    {"opacity=", nullptr, {L"Could not parse opacity found in configuration file: "}},
	    {"dynamic-ws-opacity=2147483648",
	     nullptr,
	     {L"Could not parse dynamic windows opacity found in configuration file: 2147483648"}},
	    {"opacity=-2147483649", nullptr, {L"Could not parse opacity found in configuration file: -2147483649"}},
	    // Sleep time: 0 to 255; a time that does not fit is kept out, never
	    // wrapped (256 as 0 would keep the worker from sleeping).
	    {"sleep-time=255", [](Settings &s) { s.SLEEP_TIME = 255; }, {}},
	    {"sleep-time=0", [](Settings &s) { s.SLEEP_TIME = 0; }, {}},
	    {"sleep-time=256", nullptr, {L"Could not parse sleep time found in configuration file: 256"}},
	    {"sleep-time=1000", nullptr, {L"Could not parse sleep time found in configuration file: 1000"}},
	    {"sleep-time=-1", nullptr, {L"Could not parse sleep time found in configuration file: -1"}},
	    {"sleep-time=fast", nullptr, {L"Could not parse sleep time found in configuration file: fast"}},
	    {"sleep-time=99999999999", nullptr, {L"Could not parse sleep time found in configuration file: 99999999999"}},
	    // Words.
	    {"peek=always", nullptr, {L"Unknown value found in configuration file: always (for key: peek)"}},
	    {"peek=SHOW", [](Settings &s) { s.PEEK_MODE = Config::PEEK::Show; }, {}},
	    {"peek=hide", [](Settings &s) { s.PEEK_MODE = Config::PEEK::Hide; }, {}},
	    {"dynamic-ws=yes", nullptr, {L"Unknown value found in configuration file: yes (for key: dynamic-ws)"}},
	    {"dynamic-ws=false\r\ndynamic-timeline=disable",
	     [](Settings &s) { s.look(Look::Maximised).ENABLED = s.look(Look::Timeline).ENABLED = false; },
	     {}},
	    {"no-tray=true\r\nverbose=enable", [](Settings &s) { s.NO_TRAY = s.VERBOSE = true; }, {}},
	};
	RunLineCases(cases, [this](const std::string &lines) { return Parse(lines); });
}

TEST_F(ConfigFileTest, EveryKeyReachesItsFieldAndNamesItInItsMessage)
{
	struct Group {
		const char *prefix;
		Look look;
		const wchar_t *what;
	};
	const Group groups[] = {
	    {"", Look::Regular, L""},
	    {"dynamic-ws-", Look::Maximised, L"dynamic windows "},
	    {"dynamic-start-", Look::Start, L"dynamic start "},
	    {"dynamic-cortana-", Look::Cortana, L"dynamic Cortana "},
	    {"dynamic-timeline-", Look::Timeline, L"dynamic timeline "},
	};
	for (const auto &g : groups) {
		const std::string p = g.prefix;
		const std::wstring what = g.what;
		const std::wstring wide_prefix(p.begin(), p.end());
		const std::vector<LineCase> cases = {
		    {p + "accent=opaque", [&](Settings &s) { s.look(g.look).APPEARANCE.ACCENT = ACCENT::Opaque; }, {}},
		    {p + "color=123456\r\n" + p + "opacity=7",
		     [&](Settings &s) { s.look(g.look).APPEARANCE.COLOR = 0x07123456; },
		     {}},
		    {p + "tint=abcdef",
		     [&](Settings &s) {
			     s.look(g.look).APPEARANCE.COLOR = (s.look(g.look).APPEARANCE.COLOR & 0xFF000000) | 0xABCDEF;
		     },
		     {}},
		    {p + "accent=x",
		     nullptr,
		     {L"Unknown value found in configuration file: x (for key: " + wide_prefix + L"accent)"}},
		    {p + "color=q", nullptr, {L"Could not parse " + what + L"color found in configuration file: q"}},
		    {p + "tint=q", nullptr, {L"Could not parse " + what + L"color found in configuration file: q"}},
		    {p + "opacity=q", nullptr, {L"Could not parse " + what + L"opacity found in configuration file: q"}},
		};
		RunLineCases(cases, [this](const std::string &lines) { return Parse(lines); });
	}

	struct Flag {
		const char *key;
		bool &(*field)(Settings &);
	};
	const Flag flags[] = {
	    {"dynamic-ws", [](Settings &s) -> bool & { return s.look(Look::Maximised).ENABLED; }},
	    {"dynamic-ws-regular-on-peek", [](Settings &s) -> bool & { return s.DYNAMIC_REGULAR_ON_PEEK; }},
	    {"dynamic-start", [](Settings &s) -> bool & { return s.look(Look::Start).ENABLED; }},
	    {"dynamic-cortana", [](Settings &s) -> bool & { return s.look(Look::Cortana).ENABLED; }},
	    {"dynamic-timeline", [](Settings &s) -> bool & { return s.look(Look::Timeline).ENABLED; }},
	    {"peek-only-main", [](Settings &s) -> bool & { return s.PEEK_ONLY_MAIN; }},
	    {"no-tray", [](Settings &s) -> bool & { return s.NO_TRAY; }},
	    {"verbose", [](Settings &s) -> bool & { return s.VERBOSE; }},
	};
	for (const auto &f : flags) {
		Config::Publish(Settings{});
		Settings wanted = Settings{};
		f.field(wanted) = !f.field(wanted);
		const std::string line = std::string(f.key) + "=" + (f.field(wanted) ? "true" : "false");
		EXPECT_EQ(Parse(line), std::vector<std::wstring>{}) << line;
		EXPECT_EQ(*Config::Current(), wanted) << line;
	}
}

TEST_F(ConfigFileTest, MissingEmptyAndLockedFilesChangeAndLogNothing)
{
	Settings changed = Settings{};
	changed.look(Look::Regular).APPEARANCE.ACCENT = ACCENT::Opaque;
	changed.SLEEP_TIME = 42;

	struct Case {
		const char *name;
		std::function<void()> prepare;
	};
	HANDLE lock = INVALID_HANDLE_VALUE;
	const Case cases[] = {
	    {"missing", [&] { RemoveTree(file); }},
	    {"empty", [&] { WriteBytes(file, ""); }},
	    {"locked by another writer",
	     [&] {
		     WriteBytes(file, "accent=blur\r\n");
		     lock = CreateFileW(file.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
		     ASSERT_NE(lock, INVALID_HANDLE_VALUE);
	     }},
	    {"missing folder",
	     [&] {
		     CloseHandle(lock);
		     RemoveTree(folder.path());
	     }},
	};
	for (const auto &c : cases) {
		Config::Publish(changed);
		c.prepare();
		LogCapture log;
		config.Read();
		EXPECT_EQ(*Config::Current(), changed) << c.name;
		EXPECT_EQ(log.lines(), std::vector<std::wstring>{}) << c.name;
	}
}

// An exit has no box to say where the settings went: the next start says it,
// once.
TEST_F(ConfigFileTest, AnExitThatCannotSaveInTheFileHasTheNextStartSayOnceWhereTheSettingsAre)
{
	const std::string users = "; the user's own file\r\n";
	WriteBytes(file, users);
	Settings changed = Settings{};
	changed.look(Look::Regular).APPEARANCE.ACCENT = ACCENT::Blur;
	Config::Publish(changed);
	ASSERT_TRUE(CreateDirectoryW((file + L".tmp").c_str(), nullptr));
	config.SaveAtExit();
	RemoveDirectoryW((file + L".tmp").c_str());
	EXPECT_EQ(ReadBytes(file), users);
	EXPECT_TRUE(ReadBytes(file + L".new").starts_with("accent=blur  ;"));

	for (const bool first : {true, false}) {
		LogCapture log;
		HeldBoxes boxes;
		TellWhereTheLastSaveWent(boxes);
		const auto lines = log.lines();
		EXPECT_EQ(boxes.empty(), !first);
		ASSERT_EQ(lines.size(), first ? 1u : 0u);
		if (first) {
			EXPECT_NE(lines[0].find(file + L".new"), std::wstring::npos) << ::testing::PrintToString(lines[0]);
		}
	}
	DeleteFileW((file + L".new").c_str());
}

// config.cfg as a link to a file on another volume (here a tmpfs, which a
// rename cannot cross), held by a scanner for longer than a save waits: the
// text the save could not put in place is copied beside the link.
TEST_F(ConfigFileTest, ASaveThroughALinkToAHeldFileOnAnotherVolumeKeepsTheTextBesideTheLink)
{
	const std::wstring other = L"Z:\\dev\\shm\\mistpane-" + std::to_wstring(GetCurrentProcessId());
	const std::wstring target = other + L"\\mistpane.cfg";
	ASSERT_TRUE(CreateDirectoryW(other.c_str(), nullptr) || GetLastError() == ERROR_ALREADY_EXISTS);
	WriteBytes(target, "accent=opaque\r\n");
	ASSERT_TRUE(MakeLink(file, L"/dev/shm/mistpane-" + std::to_wstring(GetCurrentProcessId()) + L"/mistpane.cfg"));
	ASSERT_EQ(Resolved(file), target);
	config.Read();
	Config::Change([&](Settings &settings) { settings.look(Look::Regular).APPEARANCE.ACCENT = ACCENT::Blur; });
	{
		const FileHandle scanner(CreateFileW(target.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
		                                     OPEN_EXISTING, 0, nullptr));
		ASSERT_TRUE(scanner);
		const SaveResult result = config.Save();
		EXPECT_EQ(result.file, file + L".new");
		EXPECT_FALSE(result.saved());
	}
	EXPECT_EQ(ReadBytes(target), "accent=opaque\r\n");
	EXPECT_TRUE(ReadBytes(file + L".new").starts_with("accent=blur  ;"));
	EXPECT_EQ(Resolved(file), target) << "the link was replaced";
	EXPECT_FALSE(PathExists(target + L".tmp"));
	EXPECT_TRUE(MakeLink(file, L""));
	DeleteFileW(target.c_str());
	RemoveDirectoryW(other.c_str());
}

// A config.cfg link whose target was deleted while we ran is written
// through and kept, as the first start's copy of the stock file does.
TEST_F(ConfigFileTest, AnExitSaveThroughALinkWhoseTargetIsGoneWritesTheTargetAndKeepsTheLink)
{
	const std::wstring dotfiles = folder / L"dotfiles";
	ASSERT_TRUE(CreateDirectoryW(dotfiles.c_str(), nullptr));
	const std::wstring target = dotfiles + L"\\mistpane.cfg";
	WriteBytes(target, "accent=opaque\r\n");
	ASSERT_TRUE(MakeLink(file, L"dotfiles/mistpane.cfg"));
	config.Read();
	ASSERT_TRUE(DeleteFileW(target.c_str()));
	Config::Change([&](Settings &settings) { settings.look(Look::Regular).APPEARANCE.ACCENT = ACCENT::Blur; });
	config.SaveAtExit();
	EXPECT_TRUE(ReadBytes(target).starts_with("accent=blur  ;"));
	EXPECT_EQ(Resolved(file), target) << "the link was replaced";
	EXPECT_TRUE(MakeLink(file, L""));
}

TEST_F(ConfigFileTest, AFailedSaveLeavesTheOldFileIntactAndIsLogged)
{
	const std::string old_content = "accent=opaque\r\nsleep-time=42\r\n";
	struct Case {
		const char *name;
		std::function<void()> block;
		std::function<void()> unblock;
		const wchar_t *log_start;
	};
	const Case cases[] = {
	    {"the temporary file cannot be created", [&] { CreateDirectoryW((file + L".tmp").c_str(), nullptr); },
	     [&] { RemoveDirectoryW((file + L".tmp").c_str()); }, L"Failed to create a temporary configuration file. "},
	};
	for (const auto &c : cases) {
		WriteBytes(file, old_content);
		Settings changed = Settings{};
		changed.look(Look::Regular).APPEARANCE.ACCENT = ACCENT::Blur;
		Config::Publish(changed);

		c.block();
		{
			LogCapture log;
			config.Save();
			const auto lines = log.lines();
			// The failure, then where the text went instead.
			ASSERT_EQ(lines.size(), 2u) << c.name;
			EXPECT_TRUE(lines[0].starts_with(c.log_start)) << c.name << ": " << ::testing::PrintToString(lines[0]);
			EXPECT_TRUE(lines[1].ends_with(L"), so they were saved in: " + file + L".new"))
			    << c.name << ": " << ::testing::PrintToString(lines[1]);
			EXPECT_TRUE(ReadBytes(file + L".new").starts_with("accent=blur  ;")) << c.name;
			DeleteFileW((file + L".new").c_str());
		}
		c.unblock();

		EXPECT_EQ(ReadBytes(file), old_content) << c.name;
		EXPECT_FALSE(GetFileAttributesW((file + L".tmp").c_str()) != INVALID_FILE_ATTRIBUTES &&
		             !(GetFileAttributesW((file + L".tmp").c_str()) & FILE_ATTRIBUTE_DIRECTORY))
		    << c.name << ": temporary file left behind";

		// Once nothing is in the way the same save goes through.
		config.Save();
		EXPECT_TRUE(ReadBytes(file).starts_with("accent=blur  ; accent values are:")) << c.name;
	}
}

// Virus scanners, the indexer, backup and sync clients open a file for a
// moment and do not let it be replaced meanwhile (Wine refuses the rename of
// a file open without delete sharing as Windows does). A save waits for a
// short hold; after a long one the old file stays and the text is kept
// beside it, as for a file that could not be read.
TEST_F(ConfigFileTest, ASaveWaitsForAFileHeldForAMomentAndKeepsItsTextBesideALongerHold)
{
	const std::string old_content = "accent=opaque\r\n";
	const struct {
		const char *name;
		DWORD hold_ms; // 0: until the save has returned
		bool lands;
	} cases[] = {
	    {"held for a second", 1000, true},
	    {"held throughout", 0, false},
	};
	for (const auto &c : cases) {
		WriteBytes(file, old_content);
		DeleteFileW((file + L".new").c_str());
		Settings changed = Settings{};
		changed.look(Look::Regular).APPEARANCE.ACCENT = ACCENT::Blur;
		Config::Publish(changed);

		const HANDLE reader = CreateFileW(file.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
		                                  OPEN_EXISTING, 0, nullptr);
		ASSERT_NE(reader, INVALID_HANDLE_VALUE);
		std::thread release;
		if (c.hold_ms) {
			release = std::thread([&] {
				Sleep(c.hold_ms);
				CloseHandle(reader);
			});
		}
		std::vector<std::wstring> lines;
		{
			LogCapture log;
			config.Save();
			lines = log.lines();
		}
		if (release.joinable()) {
			release.join();
		} else {
			CloseHandle(reader);
		}

		const std::string saved = Replace(StockConfig(), "accent=clear ;", "accent=blur  ;");
		EXPECT_FALSE(PathExists(file + L".tmp")) << c.name;
		if (c.lands) {
			EXPECT_EQ(ReadBytes(file), saved) << c.name;
			EXPECT_FALSE(PathExists(file + L".new")) << c.name;
			EXPECT_EQ(lines, std::vector<std::wstring>{}) << c.name;
		} else {
			EXPECT_EQ(ReadBytes(file), old_content) << c.name;
			EXPECT_EQ(ReadBytes(file + L".new"), saved) << c.name;
			ASSERT_FALSE(lines.empty()) << c.name;
			EXPECT_EQ(lines.back(), L"The configuration file is held by another program, so it is left as it is and "
			                        L"the settings are saved beside it: " +
			                            file + L".new")
			    << c.name;
		}
	}
}

// A write that stops short without failing (a full disk can do that) leaves
// the last error of some earlier call: the report must not pass that on. A
// byte pipe that does not wait takes what fits in its buffer and answers
// success; the last error is set to something the write never said.
TEST(SettingsWriter, AShortWriteReportsAWriteFaultNotAStaleError)
{
	// The process id keeps test runs going on at the same time from using the same pipe.
	const std::wstring name = L"\\\\.\\pipe\\mistpane-short-write-" + std::to_wstring(GetCurrentProcessId());
	// An input buffer of 16 bytes that nobody reads from, so a large write cannot fit.
	FileHandle server(
	    CreateNamedPipeW(name.c_str(), PIPE_ACCESS_INBOUND, PIPE_TYPE_BYTE | PIPE_NOWAIT, 1, 0, 16, 0, nullptr));
	ASSERT_TRUE(server) << GetLastError();
	FileHandle client(CreateFileW(name.c_str(), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr));
	ASSERT_TRUE(client) << GetLastError();
	// The client end starts out in waiting mode whatever the server chose. Without this change the
	// write would block, as nothing drains the pipe.
	DWORD mode = PIPE_READMODE_BYTE | PIPE_NOWAIT;
	ASSERT_TRUE(SetNamedPipeHandleState(client.get(), &mode, nullptr, nullptr)) << GetLastError();

	// One mebibyte against a 16-byte buffer. It is built before the last error is set, so that the
	// allocation cannot disturb that value.
	const std::string bytes(1 << 20, 'x');
	SetLastError(ERROR_ACCESS_DENIED);
	EXPECT_EQ(WriteAll(client.get(), bytes), HRESULT_FROM_WIN32(ERROR_WRITE_FAULT));
	// Nothing to write is a success, even though no bytes go through.
	EXPECT_EQ(WriteAll(client.get(), {}), S_OK);
}

// The user deleted the settings folder while we ran: the save puts it back.
TEST_F(ConfigFileTest, SavingIntoAMissingFolderCreatesItAgain)
{
	const std::wstring missing = folder / L"gone\\Mistpane\\config.cfg";
	Settings changed = Settings{};
	changed.SLEEP_TIME = 42;
	Config::Publish(changed);
	ConfigFile(missing).Save();
	EXPECT_EQ(ReadBytes(missing), Replace(StockConfig(), "sleep-time=10\r\n", "sleep-time=42\r\n"));
	EXPECT_FALSE(PathExists(missing + L".tmp"));
}

// A file of short bad lines costs a bounded log: the first hundred reports,
// each cut short, then one line with the count of the rest.
TEST_F(ConfigFileTest, BadLinesAreReportedAHundredTimesAtMostAndCutShort)
{
	std::string content = "accent=blur\r\n" + std::string(5000, 'x') + "=1\r\n";
	for (int i = 0; i < 300000; ++i) {
		content += "bad line\r\n";
	}
	content += "sleep-time=20\r\n";
	const auto log = Parse(content);

	ASSERT_EQ(log.size(), 101u);
	EXPECT_EQ(log[0].size(), 303u) << "a long line is cut";
	EXPECT_TRUE(log[0].starts_with(L"Unknown key found in configuration file: xxx"));
	EXPECT_TRUE(log[0].ends_with(L"x..."));
	EXPECT_EQ(log[1], L"Invalid line in configuration file: bad line");
	EXPECT_EQ(log[100], L"299901 more bad lines in the configuration file were not logged.");
	Settings wanted = Settings{};
	wanted.look(Look::Regular).APPEARANCE.ACCENT = ACCENT::Blur;
	wanted.SLEEP_TIME = 20;
	EXPECT_EQ(*Config::Current(), wanted) << "the lines after the bad ones still count";
}

TEST(ConfigFileGrammar, FluentFollowsTheWindowsBuild)
{
	using RtlGetVersionFunction = LONG(WINAPI *)(OSVERSIONINFOW *);
	const auto get_version = reinterpret_cast<RtlGetVersionFunction>(
	    reinterpret_cast<void *>(GetProcAddress(GetModuleHandleW(L"ntdll"), "RtlGetVersion")));
	ASSERT_NE(get_version, nullptr);
	OSVERSIONINFOW version = {};
	version.dwOSVersionInfoSize = sizeof(version);
	get_version(&version);
	ASSERT_EQ(version.dwMajorVersion, 10u);
	if (const char *expected = std::getenv("MISTPANE_EXPECTED_BUILD")) {
		ASSERT_EQ(version.dwBuildNumber, std::strtoul(expected, nullptr, 10)) << "the prefix did not fake the build";
	}

	TempFolder folder;
	const std::wstring file = folder / L"config.cfg";
	WriteBytes(file, "  ACCENT = Fluent\r\n");
	Config::Publish(Settings{});
	LogCapture log;
	ConfigFile(file).Read();

	if (version.dwBuildNumber >= kFluentBuild) {
		EXPECT_EQ(Config::Current()->look(Look::Regular).APPEARANCE.ACCENT, ACCENT::Fluent);
		EXPECT_EQ(log.lines(), std::vector<std::wstring>{});
	} else {
		EXPECT_EQ(Config::Current()->look(Look::Regular).APPEARANCE.ACCENT, ACCENT::Clear);
		EXPECT_EQ(log.lines(),
		          std::vector<std::wstring>{L"Unknown value found in configuration file: fluent (for key: accent)"});
	}
	Config::Publish(Settings{});
}

TEST(ConfigFileStrings, HelpersFormatAndRejectAsDocumented)
{
	// The opacity byte is left out and leading zeros are kept, so the result has six digits.
	EXPECT_EQ(ColorToString(0xAB00CDEF), L"00cdef");
	// Padded with spaces to three characters, the width of 255.
	EXPECT_EQ(OpacityToString(0x00FFFFFF), L"0  ");
	EXPECT_EQ(OpacityToString(0xFF000000), L"255");
	EXPECT_EQ(Trim(L"  a b  "), L"a b");
	EXPECT_EQ(Trim(L"   "), L"");
	// Only spaces count as padding, which is why a tab in the file makes a key or value unknown.
	EXPECT_EQ(Trim(L"\ta\t"), L"\ta\t");
	// Zero is no accent with a word of its own, and the writer's helper throws instead of
	// inventing one.
	EXPECT_THROW(AccentToString(static_cast<ACCENT>(0)), std::invalid_argument);

	// A rejected text leaves the out-parameter exactly as it was.
	COLOR color = 0x12345678;
	EXPECT_FALSE(ParseColor(L"zz", color));
	EXPECT_FALSE(ParseOpacity(L"", color));
	EXPECT_EQ(color, 0x12345678u);
	ACCENT accent = ACCENT::Opaque;
	EXPECT_FALSE(ParseAccent(L"Blur", accent)) << "the reader lowercases; the grammar itself does not";
	EXPECT_EQ(accent, ACCENT::Opaque);
}

TEST_F(ConfigFileTest, AReloadBesideAReaderOnlyEverShowsWholeValues)
{
	// Two files whose every value differs; a reader must only ever see one of
	// the two values of each field, never a mix inside one field or a
	// transient value written on the way.
	const std::wstring first = folder / L"first.cfg", second = folder / L"second.cfg";
	WriteBytes(first, "accent=blur\r\ncolor=112233\r\nopacity=10\r\nsleep-time=5\r\npeek=show\r\n");
	WriteBytes(second, "accent=opaque\r\ncolor=445566\r\nopacity=20\r\nsleep-time=6\r\npeek=hide\r\n");
	ConfigFile first_file(first), second_file(second);
	first_file.Read();

	std::atomic<bool> done = false;
	std::thread editor([&] {
		for (int i = 0; i < 300; ++i) {
			(i % 2 ? first_file : second_file).Read();
		}
		done = true;
	});

	int odd = 0, reads = 0;
	while (!done) {
		const ACCENT accent = Config::Current()->look(Look::Regular).APPEARANCE.ACCENT;
		const COLOR color = Config::Current()->look(Look::Regular).APPEARANCE.COLOR;
		const uint8_t sleep = Config::Current()->SLEEP_TIME;
		const Config::PEEK peek = Config::Current()->PEEK_MODE;
		odd += !(accent == ACCENT::Blur || accent == ACCENT::Opaque);
		odd += !((color & 0xFFFFFF) == 0x112233 || (color & 0xFFFFFF) == 0x445566);
		odd += !((color >> 24) == 10 || (color >> 24) == 20);
		odd += !(sleep == 5 || sleep == 6);
		odd += !(peek == Config::PEEK::Show || peek == Config::PEEK::Hide);
		++reads;
	}
	editor.join();
	EXPECT_EQ(odd, 0) << "in " << reads << " reads";
	EXPECT_GT(reads, 0);
}

} // namespace

namespace
{

// The file the save-forever child writes: in its package's temporary folder.
std::wstring KilledSaveFile(const std::wstring &package_root)
{
	return package_root + L"\\TempState\\killed-saves\\config.cfg";
}

// The two texts the child saves in turn.
std::pair<std::string, std::string> KilledSaveTexts()
{
	std::pair<std::string, std::string> texts;
	for (const auto accent : {ACCENT::Blur, ACCENT::Opaque}) {
		Config::Change([&](Settings &settings) { settings.look(Look::Regular).APPEARANCE.ACCENT = accent; });
		const std::wstring text = ConfigFileText(*Config::Current());
		(accent == ACCENT::Blur ? texts.first : texts.second) = std::string(text.begin(), text.end());
	}
	Config::Publish(Settings{});
	return texts;
}

} // namespace

// Saves, alternating two settings, until it is killed; tidies what an
// earlier kill left, as a start does.
CHILD_SCENARIO(save_until_killed)
{
	const std::wstring path = LogFolder() + L"\\killed-saves\\config.cfg";
	CreateDirectoryW(LogFolder().c_str(), nullptr);
	CreateDirectoryW((LogFolder() + L"\\killed-saves").c_str(), nullptr);
	ConfigFile config(path);
	config.RemoveStraySave();
	const HANDLE saving = CreateEventW(nullptr, TRUE, FALSE, L"mistpane-tests-saving");
	for (bool blur = true;; blur = !blur) {
		Config::Change([&](Settings &settings) {
			settings.look(Look::Regular).APPEARANCE.ACCENT = blur ? ACCENT::Blur : ACCENT::Opaque;
		});
		config.Save();
		SetEvent(saving);
	}
}

// A kill at any moment of a save leaves the old file or the new one, whole:
// never a part of either, never none once there was one, never a copy
// elsewhere. MISTPANE_SAVE_KILLS sets how many kills (the closing runs use
// hundreds); each lands at another moment of the save.
TEST(ConfigSave, AKillAtAnyMomentLeavesTheOldFileOrTheNewOneWhole)
{
	int kills = 20;
	if (const char *asked = std::getenv("MISTPANE_SAVE_KILLS")) {
		kills = std::atoi(asked);
	}
	const auto [blur, opaque] = KilledSaveTexts();
	const std::wstring root = testsupport::ScratchFolder();
	const std::wstring path = KilledSaveFile(root);
	int damaged = 0, seen_blur = 0, seen_opaque = 0;
	for (int kill = 0; kill < kills; ++kill) {
		const HANDLE saving = CreateEventW(nullptr, TRUE, FALSE, L"mistpane-tests-saving");
		testsupport::ChildProcess child("save_until_killed", root);
		ASSERT_TRUE(child.started());
		// Once this child has saved once, a moment that moves through the
		// saves from kill to kill (a save takes a few milliseconds).
		ASSERT_EQ(WaitForSingleObject(saving, 10000), WAIT_OBJECT_0);
		Sleep(static_cast<DWORD>((kill * 7) % 23));
		child.Terminate();
		ASSERT_TRUE(child.Wait(std::chrono::seconds(10)).has_value());
		CloseHandle(saving);
		bool exists = false;
		const std::string bytes = ReadBytes(path, &exists);
		const bool whole = exists && (bytes == blur || bytes == opaque);
		damaged += !whole;
		seen_blur += bytes == blur;
		seen_opaque += bytes == opaque;
		EXPECT_TRUE(whole) << "kill " << kill << ": " << (exists ? ::testing::PrintToString(bytes) : "no file");
		EXPECT_FALSE(PathExists(path + L".new")) << "kill " << kill;
	}
	std::printf("kills: %d, files damaged: %d (blur left %d times, opaque %d)\n", kills, damaged, seen_blur,
	            seen_opaque);
}
