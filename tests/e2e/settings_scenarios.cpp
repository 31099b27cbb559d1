// Hand-edited settings files at their worst, and the log a run leaves.
#include "scenario.hpp"

#include <shlobj.h>

#include <algorithm>
#include <regex>

#include "testsupport.hpp"

namespace
{

// Everything odd a hand-edited file can hold, each line with what the log
// must say about it (nothing for the lines that are fine).
struct OddLine {
	std::string line;
	std::wstring logged;
};

// What the system's ANSI code page makes of these bytes.
std::wstring InAnsi(const std::string &bytes)
{
	std::wstring text(bytes.size(), L'\0');
	text.resize(MultiByteToWideChar(CP_ACP, MB_ERR_INVALID_CHARS, bytes.data(), static_cast<int>(bytes.size()),
	                                text.data(), static_cast<int>(text.size())));
	return text;
}

std::vector<OddLine> HostileLines()
{
	// The byte 0xFC is meant in code page 1252, the ANSI code page of English
	// and Western European Windows, where it is u with two dots; under another
	// one (936 under a Chinese display language) the file is read as that code
	// page has these bytes.
	const std::wstring blur = InAnsi("bl\xFCr");
	if (GetACP() == 1252) {
		EXPECT_EQ(blur, L"bl\u00fcr");
	}
	EXPECT_FALSE(blur.empty()) << "code page " << GetACP() << " has no text for these bytes";
	return {
	    // Not valid UTF-8 further down (the 0xFC): the whole file is read in
	    // the ANSI code page. The line after this one overrides it.
	    {"accent=blur", L""},
	    {"  ACCENT = Opaque  ; upper case, blanks and a comment", L""},
	    {"Tint = #FF8800", L""},
	    {"dynamic-ws-color=0X80aabbcc", L""},
	    {"opacity=300", L""}, // only the low byte counts: 44
	    {"dynamic-ws-opacity=99999999999",
	     L"Could not parse dynamic windows opacity found in configuration file: 99999999999"},
	    // Out of the setting's 8 bits: kept out, not wrapped to 10.
	    {"sleep-time=266", L"Could not parse sleep time found in configuration file: 266"},
	    {"dynamic-ws-accent=\tblur", L"Unknown value found in configuration file: \tblur (for key: dynamic-ws-accent)"},
	    {"; a comment", L""},
	    {"", L""},
	    {"   ;indented comment", L"Invalid line in configuration file:    "},
	    {"Foo=1", L"Unknown key found in configuration file: foo"},
	    {"Just Words", L"Invalid line in configuration file: Just Words"},
	    {"peek=always", L"Unknown value found in configuration file: always (for key: peek)"},
	    {"dynamic-ws=yes", L"Unknown value found in configuration file: yes (for key: dynamic-ws)"},
	    {"accent=clear=x", L"Unknown value found in configuration file: clear=x (for key: accent)"},
	    {"dynamic-cortana-accent=bl\xFCr",
	     L"Unknown value found in configuration file: " + blur + L" (for key: dynamic-cortana-accent)"},
	    {"color=xyz", L"Could not parse color found in configuration file: xyz"},
	    {"verbose=disable" + std::string(70000, ' ') + "; a very long line", L""},
	    {"dynamic-start-accent=blur", L""}, // the last line, without a line end
	};
}

using testsupport::LogMessage;

// The same files give the same log lines and the same save with or without a
// package.
void ReadHostileSettings(Scenario &scenario)
{
	auto &shell = scenario.shell;
	auto &folders = scenario.folders;
	std::string config;
	const auto lines = HostileLines();
	for (size_t i = 0; i < lines.size(); ++i) {
		config += lines[i].line;
		if (i + 1 < lines.size()) {
			config += i % 2 ? "\r\n" : "\n";
		}
	}
	scenario.Provision(config, "\n"
	                           "   \n"
	                           ";class,Ignored\n"
	                           "class\n"
	                           "classes , Player Class ,, ; trailing\r\n"
	                           "exename,\xFCml.exe\n"
	                           "what,ever\n");
	Mistpane &run = scenario.Start();
	const HWND taskbar = shell->main_taskbar();

	// opaque, ff8800, 44 reaches the platform as 0x2C0088FF (ABGR).
	ASSERT_TRUE(run.wait_applied(taskbar, kOpaque, 0x2C0088FF, -1, 10000)) << run.output();

	// The blacklist holds: a maximised window of that class changes nothing.
	const double before = run.observer().now_ms();
	shell->open_window({.classname = L"Player Class", .title = L"Film", .show = SW_SHOWMAXIMIZED});
	ASSERT_TRUE(run.wait_iterations({taskbar}, 34, before));
	for (const auto &call : run.calls_for(taskbar, before)) {
		ASSERT_EQ(call.gradient, 0x2C0088FFu);
	}
	// Any other maximised one takes blur, aabbcc at the untouched 170.
	shell->open_window({.title = L"Editor", .show = SW_SHOWMAXIMIZED});
	ASSERT_TRUE(run.wait_applied(taskbar, kBlur, 0xAACCBBAA, before)) << run.output();

	PostMessageW(run.tray_window(), WM_CLOSE, 0, 0);
	ASSERT_TRUE(run.wait_exit(10000));

	std::vector<std::wstring> expected;
	for (const auto &odd : lines) {
		if (!odd.logged.empty()) {
			expected.push_back(odd.logged);
		}
	}
	expected.push_back(L"Invalid line in dynamic window blacklist file.");
	std::vector<std::wstring> settings_lines;
	for (const auto &line : scenario.LogLines()) {
		const std::wstring message = LogMessage(line);
		if (message.find(L"configuration file") != std::wstring::npos ||
		    message.find(L"blacklist") != std::wstring::npos) {
			settings_lines.push_back(message);
		}
	}
	ASSERT_EQ(settings_lines.size(), expected.size()) << run.output();
	for (size_t i = 0; i < expected.size(); ++i) {
		EXPECT_EQ(Narrow(settings_lines[i]), Narrow(expected[i])) << i;
	}

	std::string normalised = DefaultConfigFile();
	auto replace = [&](const std::string &from, const std::string &to) {
		const auto at = normalised.find(from);
		ASSERT_NE(at, std::string::npos) << from;
		normalised.replace(at, from.size(), to);
	};
	replace("accent=clear ;", "accent=opaque;");
	replace("\r\ncolor=000000", "\r\ncolor=ff8800");
	replace("\r\nopacity=0  ", "\r\nopacity=44 ");
	replace("dynamic-ws-color=000000", "dynamic-ws-color=aabbcc");
	replace("dynamic-start-accent=normal", "dynamic-start-accent=blur");
	EXPECT_EQ(ReadBytes(folders.config()), normalised);
}

TEST_F(Scenario, AHostileConfigAndBlacklistAreReadLoggedAppliedAndSavedNormalised)
{
	ReadHostileSettings(*this);
}

TEST_F(UnpackagedScenario, AHostileConfigAndBlacklistGiveTheSameLogAndSaveAsInThePackage)
{
	ReadHostileSettings(*this);
	// One log file, named as in the package, in the folder of its own.
	const auto files = FilesIn(folders.logs);
	ASSERT_EQ(files.size(), 1u);
	const std::wstring name = files[0].substr(files[0].find_last_of(L'\\') + 1);
	EXPECT_TRUE(std::regex_match(name, std::wregex(LR"([1-9]\d*\.log)"))) << Narrow(name);
}

TEST_F(Scenario, TheLogIsUtf16WithAByteOrderMarkAndOneStampedLinePerMessage)
{
	Provision("Foo=1\nline without equals\n");
	Mistpane &run = Start();
	ASSERT_TRUE(run.wait_iterations(shell->taskbars(), 3, -1)) << run.output();
	PostMessageW(run.tray_window(), WM_CLOSE, 0, 0);
	ASSERT_TRUE(run.wait_exit(10000));

	const auto files = FilesIn(folders.logs);
	ASSERT_EQ(files.size(), 1u);
	const std::wstring name = files[0].substr(files[0].find_last_of(L'\\') + 1);
	EXPECT_TRUE(std::regex_match(name, std::wregex(LR"([1-9]\d*\.log)"))) << Narrow(name);
	const std::string bytes = ReadBytes(files[0]);
	ASSERT_GE(bytes.size(), 2u);
	EXPECT_EQ(bytes.substr(0, 2), "\xFF\xFE");
	EXPECT_EQ(bytes.size() % 2, 0u);
	EXPECT_EQ(bytes.substr(bytes.size() - 4), std::string("\r\0\n\0", 4));

	const auto lines = LogLines();
	ASSERT_GE(lines.size(), 2u);
	for (const auto &line : lines) {
		EXPECT_FALSE(LogMessage(line).empty()) << Narrow(line);
		// A report names its place in the project's sources, also for a
		// header the build reached through a layer's links.
		const size_t place = line.rfind(L" at function ");
		if (place != line.npos) {
			const size_t open = line.rfind(L'(', place);
			ASSERT_NE(open, line.npos) << Narrow(line);
			EXPECT_EQ(line.substr(open, 5), L"(src/") << Narrow(line);
		}
	}
	// The settings file's two reports, one line each, in file order.
	size_t at = 0;
	while (at < lines.size() && LogMessage(lines[at]) != L"Unknown key found in configuration file: foo") {
		++at;
	}
	ASSERT_LT(at + 1, lines.size());
	EXPECT_EQ(LogMessage(lines[at + 1]), L"Invalid line in configuration file: line without equals");
}

// Runs started in the same second as others whose logs are still open: this
// run's log gets a name of its own instead of a sharing-violation box, and
// the other runs' logs are left as they are.
TEST_F(Scenario, ALogNameAlreadyTakenGetsASuffix)
{
	Provision("Foo=1\n");
	SHCreateDirectoryExW(nullptr, folders.logs.c_str(), nullptr);
	const long long now = _time64(nullptr);
	std::vector<HANDLE> held;
	for (long long t = now - 2; t <= now + 15; ++t) {
		const std::wstring path = folders.logs + L"\\" + std::to_wstring(t) + L".log";
		// As a running instance holds its own log: others may only read it.
		const HANDLE file =
		    CreateFileW(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_ALWAYS, 0, nullptr);
		ASSERT_NE(file, INVALID_HANDLE_VALUE);
		DWORD written = 0;
		WriteFile(file, "held", 4, &written, nullptr);
		held.push_back(file);
	}
	Mistpane &run = Start();
	PostMessageW(run.tray_window(), WM_CLOSE, 0, 0);
	ASSERT_TRUE(run.wait_exit(10000));
	for (const HANDLE file : held) {
		CloseHandle(file);
	}

	std::vector<std::wstring> ours;
	for (const auto &file : FilesIn(folders.logs)) {
		const std::wstring name = file.substr(file.find_last_of(L'\\') + 1);
		if (ReadBytes(file) == "held") {
			continue;
		}
		EXPECT_TRUE(std::regex_match(name, std::wregex(LR"([1-9]\d*-\d+\.log)"))) << Narrow(name);
		ours.push_back(file);
	}
	ASSERT_EQ(ours.size(), 1u) << run.output();
	const std::string bytes = ReadBytes(ours[0]);
	const std::wstring text(reinterpret_cast<const wchar_t *>(bytes.data()), bytes.size() / 2);
	EXPECT_NE(text.find(L"Unknown key found in configuration file: foo"), std::wstring::npos);
	EXPECT_EQ(run.output().find("Failed to create and open log file!"), std::string::npos) << run.output();
}

// At start the logs beyond the newest 20 go, newest by the files' times: a
// clock that once ran ahead named many logs after a later time, and the
// previous run's log, named earlier but written last, stays. Files that only
// look like logs of ours stay too, however old.
TEST_F(Scenario, OnlyTheNewestTwentyLogsByTheirTimesStay)
{
	Provision("Foo=1\n");
	SHCreateDirectoryExW(nullptr, folders.logs.c_str(), nullptr);
	std::vector<std::wstring> kept;
	const auto log = [&](const std::wstring &name, long long minutes_ago, bool stays) {
		ASSERT_TRUE(WriteBytes(folders.logs + L"\\" + name, "old"));
		WrittenAgo(folders.logs + L"\\" + name, minutes_ago);
		if (stays) {
			kept.push_back(name);
		}
	};
	// 24 runs under the clock that ran ahead, written in shuffled order, one
	// with a suffix; the oldest six by time go. The names are counted from
	// today's, so that this run's own never meets them on any date.
	const long long now = _time64(nullptr);
	const long long ahead = now + 400000000, earlier = now - 86400;
	for (int i = 0; i < 24; ++i) {
		const int n = (i * 7) % 24;
		const std::wstring name = std::to_wstring(ahead + n) + (n == 23 ? L"-2" : L"") + L".log";
		log(name, 10000 - 60 * i, i >= 6);
	}
	log(std::to_wstring(earlier) + L".log", 1, true); // the previous run
	const auto at = [&](int n) { return std::to_wstring(earlier + n); };
	for (const std::wstring &name : {at(1) + L".LOG", L"0" + at(2) + L".log", at(3) + L"-1.log", at(4) + L"-01.log",
	                                 at(5) + L"-x.log", std::wstring(L"saved.log"), std::wstring(L"notes.txt")}) {
		log(name, 100000, true);
	}
	Mistpane &run = Start();
	PostMessageW(run.tray_window(), WM_CLOSE, 0, 0);
	ASSERT_TRUE(run.wait_exit(10000));

	std::vector<std::wstring> names;
	for (const auto &file : FilesIn(folders.logs)) {
		const std::wstring name = file.substr(file.find_last_of(L'\\') + 1);
		if (std::find(kept.begin(), kept.end(), name) == kept.end()) {
			// This run's own log, named after the second it started, is the
			// only other file.
			EXPECT_TRUE(std::regex_match(name, std::wregex(LR"([1-9]\d*\.log)"))) << Narrow(name);
			const long long started = _wtoi64(name.c_str());
			EXPECT_TRUE(started >= now && started <= _time64(nullptr)) << Narrow(name);
		}
		names.push_back(name);
	}
	for (const auto &name : kept) {
		EXPECT_NE(std::find(names.begin(), names.end(), name), names.end()) << Narrow(name) << " was removed";
	}
	EXPECT_EQ(names.size(), kept.size() + 1);
}

// Broken settings files at start hold up neither the look nor the icon: their
// boxes come after both, and while they wait for the user the worker goes on.
TEST_F(Scenario, BrokenSettingsFilesAtStartHoldUpNeitherTheLookNorTheIcon)
{
	Provision(std::string("accent=blur\r\n\0\r\n", 16), std::string("class,A\0\r\n", 10));
	Mistpane &run = Start();
	HWND box = nullptr;
	ASSERT_TRUE(WaitFor([&] { return (box = FindMessageBox(run.pid(), L"Mistpane - Error")) != nullptr; }, 10000))
	    << "no box";
	EXPECT_NE(IconCallback(run), 0u);
	ASSERT_TRUE(run.wait_iterations(shell->taskbars(), 3, run.observer().now_ms())) << run.output();
	for (int shown = 0; shown < 2; ++shown) {
		ASSERT_TRUE(WaitFor([&] { return (box = FindMessageBox(run.pid(), L"Mistpane - Error")) != nullptr; }, 10000))
		    << "box " << shown;
		PressButton(box);
		ASSERT_TRUE(WaitFor([&] { return !IsWindow(box); }, 5000));
	}
	MenuExitNoSave(run);
	ASSERT_TRUE(run.wait_exit(10000));
}

// Logs whose times lie far ahead of the clock (touched by a tool, copied
// from a machine whose clock ran ahead) are the oldest, whatever their times
// say: they never push out the previous run's log.
TEST_F(Scenario, LogsDatedAheadOfTheClockGoFirstAndThePreviousRunsLogStays)
{
	Provision("Foo=1\n"); // a line to log, so the run has a log
	SHCreateDirectoryExW(nullptr, folders.logs.c_str(), nullptr);
	const long long now = _time64(nullptr);
	for (int i = 0; i < 25; ++i) {
		const std::wstring name = folders.logs + L"\\" + std::to_wstring(now - 200000 - i) + L".log";
		ASSERT_TRUE(WriteBytes(name, "old"));
		WrittenAgo(name, -300LL * 24 * 60);
	}
	const std::wstring previous = std::to_wstring(now - 3600) + L".log";
	ASSERT_TRUE(WriteBytes(folders.logs + L"\\" + previous, "previous"));
	WrittenAgo(folders.logs + L"\\" + previous, 60);
	Mistpane &run = Start();
	PostMessageW(run.tray_window(), WM_CLOSE, 0, 0);
	ASSERT_TRUE(run.wait_exit(10000));

	EXPECT_EQ(ReadBytes(folders.logs + L"\\" + previous), "previous");
	const auto files = FilesIn(folders.logs);
	EXPECT_EQ(std::count_if(files.begin(), files.end(), [](const std::wstring &f) { return f.ends_with(L".log"); }),
	          20);
}

} // namespace
