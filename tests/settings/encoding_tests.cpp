#include <gtest/gtest.h>

#include <functional>

#include "config/blacklist.hpp"
#include "config/configfile.hpp"
#include "settingsfiles.hpp"
#include "testsupport.hpp"

using namespace testsupport;
using swca::ACCENT;

namespace
{

std::string Utf16(const std::wstring &text, bool big_endian)
{
	std::string bytes = big_endian ? "\xFE\xFF" : "\xFF\xFE";
	for (const wchar_t c : text) {
		const char high = static_cast<char>(c >> 8), low = static_cast<char>(c & 0xFF);
		bytes += big_endian ? std::string{high, low} : std::string{low, high};
	}
	return bytes;
}

// Text outside ASCII that the ANSI code page of this run holds: Chinese
// under code page 936 (the settings_ansi_chinese run), Latin under 1252, and
// under any other the first of these that the code page holds whole. Bytes
// that happened to be UTF-8 as well would not show the ANSI reading at all.
std::wstring AnsiText()
{
	for (const std::wstring text : {L"中文说明", L"café", L"日本語", L"한국어", L"Привет", L"Ελληνικά", L"ąčęėįšųž"}) {
		BOOL lost = FALSE;
		const int size = WideCharToMultiByte(CP_ACP, WC_NO_BEST_FIT_CHARS, text.c_str(), static_cast<int>(text.size()),
		                                     nullptr, 0, nullptr, &lost);
		const std::string bytes = Encode(CP_ACP, text);
		if (size > 0 && !lost &&
		    MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, bytes.data(), static_cast<int>(bytes.size()), nullptr,
		                        0) == 0) {
			return text;
		}
	}
	ADD_FAILURE() << "code page " << GetACP() << " holds none of the texts";
	return L"";
}

struct Encoding {
	const char *name;
	std::function<std::string(const std::wstring &)> encode;
	std::wstring national; // the non-ASCII text the case puts in the file
};

std::vector<Encoding> Encodings()
{
	const std::wstring chinese = L"中文说明";
	return {
	    {"UTF-8 with mark", [](const std::wstring &t) { return "\xEF\xBB\xBF" + Encode(CP_UTF8, t); }, chinese},
	    {"UTF-8", [](const std::wstring &t) { return Encode(CP_UTF8, t); }, chinese},
	    {"UTF-16 LE with mark", [](const std::wstring &t) { return Utf16(t, false); }, chinese},
	    {"UTF-16 BE with mark", [](const std::wstring &t) { return Utf16(t, true); }, chinese},
	    {"ANSI", [](const std::wstring &t) { return Encode(CP_ACP, t); }, AnsiText()},
	};
}

// Bytes no editor writes as text: what a program or an image holds.
const std::string kBinary("MZ\x90\x00\x03\x00\x00\x00"
                          "accent=blur\r\n"
                          "\x00\xFF\x00",
                          24);

std::string Describe(const std::vector<BoxWatcher::Box> &boxes)
{
	std::string text;
	for (const auto &box : boxes) {
		text += ::testing::PrintToString(box.text) + "\n";
	}
	return text;
}

class EncodingTest : public SettingsFilesTest
{
protected:
	const std::wstring config = folder / L"config.cfg";
	const std::wstring exclude = folder / L"dynamic-ws-exclude.csv";
	// The one object of each file, as the program has.
	ConfigFile config_file{config};
	BlacklistFile exclude_file{exclude};
};

// Whatever an editor saved, the settings are read, the first line included,
// and the save writes the plain file of every save.
TEST_F(EncodingTest, ConfigFileIsReadInEveryEncodingAndSavedPlain)
{
	const std::string saved =
	    Replace(Replace(StockConfig(), "accent=clear ;", "accent=blur  ;"), "sleep-time=10\r\n", "sleep-time=20\r\n");
	for (const auto &e : Encodings()) {
		Config::Publish(Settings{});
		WriteBytes(config,
		           e.encode(L"Accent=Blur ; " + e.national + L"\r\n; " + e.national + L"\r\nsleep-time=20\r\n"));
		BoxWatcher watcher;
		config_file.Read();
		Settings wanted = Settings{};
		wanted.look(Look::Regular).APPEARANCE.ACCENT = ACCENT::Blur;
		wanted.SLEEP_TIME = 20;
		EXPECT_EQ(*Config::Current(), wanted) << e.name;

		config_file.Save();
		EXPECT_EQ(ReadBytes(config), saved) << e.name;
		EXPECT_FALSE(PathExists(config + L".new")) << e.name;
		EXPECT_EQ(watcher.boxes().size(), 0u) << e.name << ": " << Describe(watcher.boxes());
	}
}

TEST_F(EncodingTest, BlacklistIsReadInEveryEncoding)
{
	for (const auto &e : Encodings()) {
		WriteBytes(exclude, e.encode(L"title," + e.national + L" ; " + e.national + L"\r\nclass,Foo\r\n"));
		BoxWatcher watcher;
		exclude_file.Read();
		{
			const auto lists = CurrentBlacklist();
			EXPECT_EQ(lists->titles, std::vector<std::wstring>{e.national}) << e.name;
			EXPECT_EQ(lists->classes, std::vector<std::wstring>{L"Foo"}) << e.name;
		}
		EXPECT_EQ(watcher.boxes().size(), 0u) << e.name << ": " << Describe(watcher.boxes());
	}
}

// A config.cfg we cannot use is said once, changes nothing, and is never
// saved over: the save goes beside it until a good file is read again.
TEST_F(EncodingTest, AnUnusableConfigFileIsReportedAndNeverSavedOver)
{
	struct Case {
		const char *name;
		std::function<std::string()> content;
		std::wstring box_start;
	};
	const std::wstring not_text = testsupport::Shown(L" 无法使用（不是文本）", L" cannot be used (it is not text)");
	const std::wstring too_large =
	    testsupport::Shown(L" 无法使用（超过 4 MB）", L" cannot be used (it is larger than 4 MB)");
	const Case cases[] = {
	    {"binary", [] { return kBinary; }, not_text},
	    {"UTF-8 mark before invalid UTF-8",
	     [] {
		     return std::string("\xEF\xBB\xBF"
		                        "accent=blur\xFF\r\n");
	     },
	     not_text},
	    {"UTF-16 of an odd length",
	     [] {
		     return std::string("\xFF\xFE"
		                        "a\0=",
		                        5);
	     },
	     not_text},
	    {"18 million empty lines", [] { return std::string(18'000'000, '\n'); }, too_large},
	    {"50 MB of short bad lines",
	     [] {
		     std::string text;
		     text.reserve(50'000'000);
		     while (text.size() < 50'000'000) {
			     text += "x\r\n";
		     }
		     return text;
	     },
	     too_large},
	};
	for (const auto &c : cases) {
		const std::string content = c.content();
		WriteBytes(config, content);
		DeleteFileW((config + L".new").c_str());
		Config::Publish(Settings{});
		{
			BoxWatcher watcher;
			config_file.Read();
			const auto boxes = watcher.boxes();
			ASSERT_EQ(boxes.size(), 1u) << c.name << ": " << Describe(boxes);
			EXPECT_EQ(boxes[0].caption, L"Mistpane - Error") << c.name;
			EXPECT_TRUE(boxes[0].text.starts_with(Shown(L"设置文件 ", L"The settings file ") + config + c.box_start))
			    << c.name << ": " << Describe(boxes);
			EXPECT_NE(boxes[0].text.find(L"config.cfg.new"), std::wstring::npos) << c.name << ": says where it saves";
		}
		EXPECT_EQ(*Config::Current(), Settings{}) << c.name;

		config_file.Save();
		EXPECT_TRUE(ReadBytes(config) == content) << c.name << ": saved over";
		EXPECT_EQ(ReadBytes(config + L".new"), StockConfig()) << c.name;
	}

	// Once the user has put a readable file back, saves go to it again.
	WriteBytes(config, "sleep-time=30\r\n");
	config_file.Read();
	config_file.Save();
	EXPECT_EQ(ReadBytes(config), Replace(StockConfig(), "sleep-time=10\r\n", "sleep-time=30\r\n"));
}

size_t Occurrences(const std::wstring &text, const std::wstring &part)
{
	size_t count = 0;
	for (size_t at = text.find(part); at != std::wstring::npos; at = text.find(part, at + part.size())) {
		++count;
	}
	return count;
}

// The box of a config.cfg that cannot be used says in one sentence what is
// wrong and what to do, names the file once and leaves the error code to the
// log; the next read of the still broken file takes the settings the run
// saved beside it, so the user's last changes stay.
TEST_F(EncodingTest, AnUnusableConfigFileSaysWhatToDoAndTheNextReadTakesTheSettingsSavedBesideIt)
{
	WriteBytes(config, kBinary);
	DeleteFileW((config + L".new").c_str());
	const std::wstring what_to_do = Shown(L"“还原默认设置”", L"Restore default settings");
	struct Read {
		ACCENT accent;      // what the settings hold after the read
		std::wstring tells; // a part of the one box
	};
	const Read reads[] = {{ACCENT::Clear, Shown(L"本次以默认设置运行", L"runs on the default settings")},
	                      {ACCENT::Blur, Shown(L"已改为读取上次运行保存在它旁边的", L"which the last run saved")}};
	for (const auto &read : reads) {
		Config::Publish(Settings{});
		BoxWatcher watcher;
		config_file.Read();
		const auto boxes = watcher.boxes();
		ASSERT_EQ(boxes.size(), 1u) << Describe(boxes);
		const std::wstring &text = boxes[0].text;
		EXPECT_EQ(Occurrences(text, config), 1u) << Describe(boxes);
		EXPECT_EQ(Occurrences(text, L"\n"), 0u) << Describe(boxes);
		EXPECT_EQ(text.find(L"0x"), std::wstring::npos) << Describe(boxes);
		EXPECT_NE(text.find(what_to_do), std::wstring::npos) << Describe(boxes);
		EXPECT_NE(text.find(read.tells), std::wstring::npos) << Describe(boxes);
		EXPECT_EQ(Config::Current()->look(Look::Regular).APPEARANCE.ACCENT, read.accent);

		// The run's change goes beside the file, never over it.
		Config::Change([&](Settings &settings) { settings.look(Look::Regular).APPEARANCE.ACCENT = ACCENT::Blur; });
		config_file.Save();
		EXPECT_EQ(ReadBytes(config), kBinary);
	}
}

TEST_F(EncodingTest, AnUnusableBlacklistIsReportedAndLeftAlone)
{
	WriteBytes(exclude, "class,Old\r\n");
	exclude_file.Read();
	WriteBytes(exclude, kBinary);
	{
		BoxWatcher watcher;
		exclude_file.Read();
		const auto boxes = watcher.boxes();
		ASSERT_EQ(boxes.size(), 1u) << Describe(boxes);
		EXPECT_TRUE(boxes[0].text.starts_with(
		    testsupport::Shown(L"设置文件不是文本，未读取：", L"This settings file is not text and was not read: ") +
		    exclude + L"\n"))
		    << Describe(boxes);
	}
	const auto lists = CurrentBlacklist();
	EXPECT_TRUE(lists->classes.empty());
	EXPECT_EQ(ReadBytes(exclude), kBinary);
}

// The folder cannot come back (a file stands where it was): the failed save
// is shown, because the settings are about to be lost.
TEST_F(EncodingTest, ASaveWhoseFolderCannotBeMadeAgainIsShown)
{
	WriteBytes(folder / L"Mistpane", "a file, not a folder");
	BoxWatcher watcher;
	ConfigFile inside(folder / L"Mistpane\\config.cfg");
	inside.Save();
	const auto boxes = watcher.boxes();
	ASSERT_EQ(boxes.size(), 1u) << Describe(boxes);
	EXPECT_EQ(boxes[0].caption, L"Mistpane - Error");
	// What is wrong, not that the folder is gone.
	EXPECT_TRUE(boxes[0].text.starts_with(
	    testsupport::Shown(L"设置文件夹的位置上是一个文件，设置无法读取或保存，请将它移走：",
	                       L"A file stands where the settings folder should be, so the settings can be neither read "
	                       L"nor saved. Please move it away: ") +
	    folder.path() + L"\\Mistpane\n"))
	    << Describe(boxes);

	// Said once: the next save only logs it.
	inside.Save();
	EXPECT_EQ(watcher.boxes().size(), 1u) << Describe(watcher.boxes());
}

} // namespace
