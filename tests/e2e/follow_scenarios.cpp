// The settings follow their files: edits made in another program while
// Mistpane runs take effect at once and are never saved over.
#include "scenario.hpp"

#include <cstdio>

#include "testsupport.hpp"

namespace
{

constexpr uint32_t kMaximisedGradient = 0xAA000000; // blur, 000000, opacity 170

// How an editor puts its text on disk.
enum class Write { InPlace, TemporaryAndRename, TwoHalves };

void WriteAsAnEditor(const std::wstring &path, const std::string &text, Write how)
{
	switch (how) {
	case Write::InPlace:
		ASSERT_TRUE(WriteBytes(path, text));
		break;
	case Write::TemporaryAndRename: {
		const std::wstring temporary = path + L".edit~";
		ASSERT_TRUE(WriteBytes(temporary, text));
		ASSERT_TRUE(MoveFileExW(temporary.c_str(), path.c_str(), MOVEFILE_REPLACE_EXISTING));
		break;
	}
	case Write::TwoHalves: {
		// Readable throughout, so only the pause tells the halves apart.
		HANDLE file = CreateFileW(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_ALWAYS, 0, nullptr);
		ASSERT_NE(file, INVALID_HANDLE_VALUE);
		const size_t half = text.size() / 2;
		DWORD written = 0;
		WriteFile(file, text.data(), DWORD(half), &written, nullptr);
		Sleep(100);
		WriteFile(file, text.data() + half, DWORD(text.size() - half), &written, nullptr);
		CloseHandle(file);
		break;
	}
	}
}

BOOL CALLBACK MatchEditor(HWND window, LPARAM param)
{
	auto *found = reinterpret_cast<HWND *>(param);
	wchar_t title[512] = {};
	GetWindowTextW(window, title, 512);
	if (IsWindowVisible(window) && std::wstring(title).find(L"config.cfg") != std::wstring::npos) {
		*found = window;
		return FALSE;
	}
	return TRUE;
}

// The text editor's window showing config.cfg.
HWND FindEditor()
{
	HWND found = nullptr;
	EnumWindows(MatchEditor, reinterpret_cast<LPARAM>(&found));
	return found;
}

class Follow : public Scenario
{
protected:
	// The log lines that end so.
	size_t Logged(const std::wstring &message) const
	{
		size_t count = 0;
		for (const auto &line : LogLines()) {
			count += testsupport::LogMessage(line) == message;
		}
		return count;
	}
	// The lines that say this file was read again after a change.
	size_t Reloads(const std::wstring &path) const
	{
		return Logged(L"The file changed on disk and has been read again: " + path);
	}

	// Waits for the taskbar's new look after `after_ms`, at most a second.
	::testing::AssertionResult Follows(const Mistpane &run, int32_t state, uint32_t gradient, double after_ms)
	{
		const auto hit = run.wait_applied(shell->main_taskbar(), state, gradient, after_ms, 1000);
		if (!hit) {
			return ::testing::AssertionFailure() << "the taskbar did not follow within a second\n" << run.output();
		}
		std::printf("followed in %.0f ms\n", hit->time_ms - after_ms);
		return ::testing::AssertionSuccess();
	}

	// The settings file as the program writes it, with these lines changed.
	static std::string Normalised(const std::vector<std::pair<std::string, std::string>> &changes)
	{
		std::string file = DefaultConfigFile();
		for (const auto &[from, to] : changes) {
			const auto at = file.find(from);
			EXPECT_NE(at, std::string::npos) << from;
			if (at != std::string::npos) {
				file.replace(at, from.size(), to);
			}
		}
		return file;
	}
};

TEST_F(Follow, EveryOutsideEditIsReadOnceAndOurOwnSavesAreNotReadAtAll)
{
	Provision();
	Mistpane &run = Start();
	ASSERT_TRUE(run.wait_applied(shell->main_taskbar(), kClear, 0, -1)) << run.output();
	ASSERT_TRUE(WaitFor([&] { return PeekTransparent(shell->peek_button()); }, 3000));

	struct Edit {
		Write how;
		std::string text;
		int32_t state;
		uint32_t gradient; // ABGR
		bool peek_visible;
	};
	const Edit edits[] = {
	    {Write::InPlace, "accent=opaque\ncolor=123456\nopacity=255\npeek=show\n", kOpaque, 0xFF563412, true},
	    {Write::TemporaryAndRename, "accent=blur\r\ncolor=00ff00\r\nopacity=128\r\npeek=dynamic\r\n", kBlur, 0x8000FF00,
	     false},
	    // Read after the first half, it would give 0x80FF0000 on the way.
	    {Write::TwoHalves, "accent=opaque\ncolor=0000ff\nopacity=64\npeek=show\n", kOpaque, 0x40FF0000, true},
	};
	size_t expected = 0;
	for (const auto &edit : edits) {
		SCOPED_TRACE(edit.text);
		const double before = run.observer().now_ms();
		WriteAsAnEditor(folders.config(), edit.text, edit.how);
		const double written = run.observer().now_ms();
		ASSERT_TRUE(Follows(run, edit.state, edit.gradient, written));
		EXPECT_TRUE(WaitFor(
		    [&] {
			    return edit.peek_visible ? PeekVisible(shell->peek_button()) : PeekTransparent(shell->peek_button());
		    },
		    1000))
		    << "the peek button did not follow";
		for (const auto &call : run.calls_for(shell->main_taskbar(), before)) {
			EXPECT_NE(call.gradient, 0x80FF0000u) << "read half-written";
		}
		Sleep(400);
		EXPECT_EQ(Reloads(folders.config()), ++expected);
	}

	// "高级" > "保存设置", then its box.
	ChooseFromMenu(run, {6, 2});
	HWND box = nullptr;
	ASSERT_TRUE(WaitFor([&] { return (box = FindMessageBox(run.pid(), L"Mistpane")) != nullptr; }, 5000));
	EXPECT_EQ(MessageBoxText(box), testsupport::Shown(L"Settings have been saved.", L"Your settings are saved."));
	PressButton(box);
	Sleep(600);

	MenuExit(run);
	ASSERT_TRUE(run.wait_exit(10000));
	EXPECT_EQ(Reloads(folders.config()), expected) << "our own save was read back";
	EXPECT_EQ(ReadBytes(folders.config()), Normalised({{"accent=clear ;", "accent=opaque;"},
	                                                   {"\r\ncolor=000000", "\r\ncolor=0000ff"},
	                                                   {"\r\nopacity=0  ", "\r\nopacity=64 "},
	                                                   {"peek=dynamic", "peek=show"}}));
}

TEST_F(Follow, AWindowNewlyBlacklistedStopsCountingAsMaximised)
{
	Provision({}, "; nothing yet\n");
	Mistpane &run = Start();
	const HWND taskbar = shell->main_taskbar();
	ASSERT_TRUE(run.wait_applied(taskbar, kClear, 0, -1)) << run.output();
	shell->open_window({.classname = L"Film Class", .title = L"Film", .show = SW_SHOWMAXIMIZED});
	ASSERT_TRUE(run.wait_applied(taskbar, kBlur, kMaximisedGradient, -1)) << run.output();

	WriteAsAnEditor(folders.blacklist(), "class,Film Class\r\n", Write::InPlace);
	ASSERT_TRUE(Follows(run, kClear, 0, run.observer().now_ms()));
	Sleep(400);
	EXPECT_EQ(Reloads(folders.blacklist()), 1u);
	EXPECT_EQ(Reloads(folders.config()), 0u);
}

TEST_F(Follow, AnEditInTheEditorTheMenuOpenedIsReadOnce)
{
	Provision();
	Mistpane &run = Start();
	ASSERT_TRUE(run.wait_applied(shell->main_taskbar(), kClear, 0, -1)) << run.output();

	ChooseFromMenu(run, {6, 4}); // "高级" > "编辑设置"
	HWND editor = nullptr;
	ASSERT_TRUE(WaitFor([&] { return (editor = FindEditor()) != nullptr; }, 10000)) << "no editor window";

	// The editor's save; each read of it logs the unknown key once.
	WriteAsAnEditor(folders.config(), "accent=opaque\nFoo=1\n", Write::TemporaryAndRename);
	ASSERT_TRUE(Follows(run, kOpaque, 0, run.observer().now_ms()));
	PostMessageW(editor, WM_CLOSE, 0, 0);
	ASSERT_TRUE(WaitFor([&] { return !IsWindow(editor); }, 5000));
	Sleep(500);
	EXPECT_EQ(Reloads(folders.config()), 1u);
	EXPECT_EQ(Logged(L"Unknown key found in configuration file: foo"), 1u) << "read twice";
}

TEST_F(Follow, AnEditRightBeforeTheExitIsWhatTheExitSaves)
{
	Provision();
	Mistpane &run = Start();
	ASSERT_TRUE(run.wait_applied(shell->main_taskbar(), kClear, 0, -1)) << run.output();

	// Closed at once: sooner than the file could settle and be followed.
	WriteAsAnEditor(folders.config(), "Accent = Blur\ncolor=ABCDEF\n", Write::InPlace);
	PostMessageW(run.tray_window(), WM_CLOSE, 0, 0);
	ASSERT_TRUE(run.wait_exit(10000));
	EXPECT_EQ(ReadBytes(folders.config()),
	          Normalised({{"accent=clear ;", "accent=blur  ;"}, {"\r\ncolor=000000", "\r\ncolor=abcdef"}}));
	EXPECT_EQ(Reloads(folders.config()), 1u);
}

TEST_F(Follow, AnEditAnotherProgramStillHoldsIsLeftAsItWroteIt)
{
	Provision();
	Mistpane &run = Start();
	ASSERT_TRUE(run.wait_applied(shell->main_taskbar(), kClear, 0, -1)) << run.output();

	// Nobody may read or write it meanwhile; it may be renamed over, as a
	// save does.
	HANDLE file = CreateFileW(folders.config().c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_DELETE, nullptr,
	                          CREATE_ALWAYS, 0, nullptr);
	ASSERT_NE(file, INVALID_HANDLE_VALUE);
	const std::string edit = "accent=opaque\n";
	DWORD written = 0;
	ASSERT_TRUE(WriteFile(file, edit.data(), DWORD(edit.size()), &written, nullptr));
	Sleep(500);
	MenuExit(run);
	const bool exited = run.wait_exit(10000);
	CloseHandle(file);
	ASSERT_TRUE(exited);

	EXPECT_EQ(ReadBytes(folders.config()), edit);
	EXPECT_EQ(Reloads(folders.config()), 0u);
	EXPECT_EQ(Logged(L"The file changed on disk but could not be read, so the settings were not saved over it: " +
	                 folders.config()),
	          1u);
}

TEST_F(Follow, TheWatchOutlivesItsFolderBeingDeletedAndMadeAgain)
{
	Provision();
	Mistpane &run = Start();
	ASSERT_TRUE(run.wait_applied(shell->main_taskbar(), kClear, 0, -1)) << run.output();

	// Under Wine a folder removed while a handle is open on it stays until
	// the handle closes, and the watch of it hears nothing (on Windows its
	// read fails with ERROR_ACCESS_DENIED and the watch lets go at once): the
	// watch lets go once the changes inside have settled.
	RemoveTree(folders.settings);
	ASSERT_TRUE(WaitFor([&] { return !Exists(folders.settings); }, 1000));
	Sleep(500);
	WriteAsAnEditor(folders.config(), "accent=opaque\ncolor=123456\nopacity=255\n", Write::InPlace);
	ASSERT_TRUE(Follows(run, kOpaque, 0xFF563412, run.observer().now_ms()));
	WriteAsAnEditor(folders.config(), "accent=blur\n", Write::TemporaryAndRename);
	ASSERT_TRUE(Follows(run, kBlur, 0xFF563412, run.observer().now_ms()));
	Sleep(400);
	EXPECT_EQ(Reloads(folders.config()), 2u);
}

// The box about an unusable edit waits for the user, and it dispatches the
// program's messages meanwhile: a second edit while it is open, the session's
// end and a close are all answered, and the edit is read once the box goes.
TEST_F(Follow, ASecondEditWhileTheUnusableFileBoxIsOpenIsReadOnceItCloses)
{
	Provision();
	Mistpane &run = Start();
	const HWND tray = run.tray_window();
	ASSERT_TRUE(run.wait_applied(shell->main_taskbar(), kClear, 0, -1)) << run.output();

	WriteAsAnEditor(folders.config(), "accent=opaque\n\x01\x02binary", Write::InPlace);
	HWND box = nullptr;
	ASSERT_TRUE(WaitFor([&] { return (box = FindMessageBox(run.pid(), L"Mistpane - Error")) != nullptr; }, 5000))
	    << run.output();
	EXPECT_NE(MessageBoxText(box).find(folders.config()), std::wstring::npos);

	// Broken once more, then fixed, while the box is still open: one box.
	WriteAsAnEditor(folders.config(), "\x03\x04", Write::TemporaryAndRename);
	Sleep(600);
	WriteAsAnEditor(folders.config(), "accent=opaque\ncolor=123456\nopacity=255\n", Write::TemporaryAndRename);
	Sleep(600);
	EXPECT_EQ(ProcessWindows(run.pid(), L"#32770", L"Mistpane - Error").size(), 1u) << "a box for each edit";
	const double closed = run.observer().now_ms();
	PressButton(box);
	ASSERT_TRUE(Follows(run, kOpaque, 0xFF563412, closed));
	EXPECT_EQ(FindMessageBox(run.pid(), L"Mistpane - Error"), nullptr);

	DWORD_PTR answer = 0;
	EXPECT_TRUE(SendMessageTimeoutW(tray, WM_QUERYENDSESSION, 0, 0, SMTO_NORMAL, 5000, &answer));
	EXPECT_TRUE(SendMessageTimeoutW(tray, WM_ENDSESSION, TRUE, 0, SMTO_NORMAL, 5000, &answer));
	PostMessageW(tray, WM_CLOSE, 0, 0);
	ASSERT_TRUE(run.wait_exit(10000));
	EXPECT_EQ(ReadBytes(folders.config()), Normalised({{"accent=clear ;", "accent=opaque;"},
	                                                   {"\r\ncolor=000000", "\r\ncolor=123456"},
	                                                   {"\r\nopacity=0  ", "\r\nopacity=255"}}));
}

// config.cfg is a link a dotfile manager made: edits of the file it leads
// to are followed, and the save replaces that file and leaves the link a
// link.
TEST_F(Follow, AConfigThatIsALinkIsFollowedAndSavedThroughTheLink)
{
	Provision();
	const std::wstring above = folders.settings.substr(0, folders.settings.find_last_of(L'\\'));
	const std::wstring dotfiles = above.substr(0, above.find_last_of(L'\\')) + L"\\dotfiles";
	const std::wstring target = dotfiles + L"\\mistpane.cfg";
	ASSERT_TRUE(CreateDirectoryW(dotfiles.c_str(), nullptr));
	ASSERT_TRUE(WriteBytes(target, "accent=opaque\n"));
	ASSERT_TRUE(DeleteFileW(folders.config().c_str()));
	ASSERT_TRUE(testsupport::MakeLink(folders.config(), L"../../dotfiles/mistpane.cfg"));
	ASSERT_EQ(Narrow(testsupport::Resolved(folders.config())), Narrow(target));

	Mistpane &run = Start();
	ASSERT_TRUE(run.wait_applied(shell->main_taskbar(), kOpaque, 0, -1)) << run.output();
	// Past the watch's own first look at the files, which would read any
	// edit made before it.
	Sleep(600);
	WriteAsAnEditor(target, "accent=blur\ncolor=123456\nopacity=255\n", Write::InPlace);
	ASSERT_TRUE(Follows(run, kBlur, 0xFF563412, run.observer().now_ms()));

	PostMessageW(run.tray_window(), WM_CLOSE, 0, 0);
	ASSERT_TRUE(run.wait_exit(10000));
	EXPECT_EQ(Narrow(testsupport::Resolved(folders.config())), Narrow(target)) << "the link was replaced";
	EXPECT_EQ(ReadBytes(target), Normalised({{"accent=clear ;", "accent=blur  ;"},
	                                         {"\r\ncolor=000000", "\r\ncolor=123456"},
	                                         {"\r\nopacity=0  ", "\r\nopacity=255"}}));
	EXPECT_FALSE(GetFileAttributesW((target + L".tmp").c_str()) != INVALID_FILE_ATTRIBUTES);
}

} // namespace
