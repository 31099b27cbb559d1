// The clipboard and the text editor, as another program and the user see
// them.
#include <gtest/gtest.h>

#include <future>
#include <thread>

#include "platform/clipboardcontext.hpp"
#include "platform/win32.hpp"
#include "testsupport.hpp"

using namespace std::chrono_literals;

namespace
{

std::wstring FromEnvironment(const wchar_t *name)
{
	wchar_t value[32767];
	return std::wstring(value, GetEnvironmentVariableW(name, value, ARRAYSIZE(value)));
}

// Reads the clipboard in another process, the way any other program would.
std::optional<std::wstring> ClipboardSeenByAnotherProgram()
{
	const std::wstring answer = testsupport::ScratchFolder() + L"\\clipboard.txt";
	SetEnvironmentVariableW(L"MISTPANE_ANSWER_FILE", answer.c_str());
	testsupport::ChildProcess child("print_clipboard", L"");
	SetEnvironmentVariableW(L"MISTPANE_ANSWER_FILE", nullptr);
	if (child.Wait() != 0u) {
		return std::nullopt;
	}
	return testsupport::ReadUtf16(answer);
}

void PutOnClipboard(const std::wstring &text)
{
	ClipboardContext clipboard;
	ASSERT_TRUE(clipboard);
	EmptyClipboard();
	const HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE, (text.size() + 1) * sizeof(wchar_t));
	wcscpy_s(static_cast<wchar_t *>(GlobalLock(block)), text.size() + 1, text.c_str());
	GlobalUnlock(block);
	ASSERT_TRUE(SetClipboardData(CF_UNICODETEXT, block));
}

// A top-level window of any process whose title contains `part`.
HWND FindWindowTitled(const std::wstring &part, std::chrono::milliseconds timeout)
{
	struct Search {
		const std::wstring *part;
		HWND found;
	};
	const auto deadline = std::chrono::steady_clock::now() + timeout;
	do {
		Search search = {&part, nullptr};
		EnumWindows(
		    [](HWND window, LPARAM param) WINAPI -> BOOL {
			    auto *s = reinterpret_cast<Search *>(param);
			    wchar_t title[512];
			    const int length = GetWindowTextW(window, title, ARRAYSIZE(title));
			    if (IsWindowVisible(window) && std::wstring(title, length).find(*s->part) != std::wstring::npos) {
				    s->found = window;
				    return FALSE;
			    }
			    return TRUE;
		    },
		    reinterpret_cast<LPARAM>(&search));
		if (search.found) {
			return search.found;
		}
		std::this_thread::sleep_for(20ms);
	} while (std::chrono::steady_clock::now() < deadline);
	return nullptr;
}

// Runs `work` on a thread of its own. Unlike std::async's, the future does
// not wait for the thread when a failed test leaves it blocked.
template <typename Work> std::future<void> Detached(Work work)
{
	std::packaged_task<void()> task(std::move(work));
	auto done = task.get_future();
	std::thread(std::move(task)).detach();
	return done;
}

// Wine's shell first tells the user itself that nothing opens the file (the
// call does not turn its own interface off); that box is closed as a user
// would, and the program's own box comes next.
HWND WaitForProgramBoxPastTheShells(std::chrono::milliseconds timeout)
{
	const auto deadline = std::chrono::steady_clock::now() + timeout;
	while (std::chrono::steady_clock::now() < deadline) {
		if (const HWND ours = testsupport::WaitForWindow(GetCurrentProcessId(), L"Mistpane - Error", 100ms)) {
			return ours;
		}
		for (HWND box = nullptr; (box = FindWindowExW(nullptr, box, L"#32770", nullptr));) {
			DWORD pid = 0;
			GetWindowThreadProcessId(box, &pid);
			wchar_t caption[64];
			const int length = GetWindowTextW(box, caption, ARRAYSIZE(caption));
			if (pid == GetCurrentProcessId() && IsWindowVisible(box) &&
			    std::wstring(caption, length) != L"Mistpane - Error") {
				testsupport::PressButton(box, IDOK);
			}
		}
	}
	return nullptr;
}

} // namespace

CHILD_SCENARIO(print_clipboard)
{
	ClipboardContext clipboard;
	if (!clipboard) {
		return 2;
	}
	const HANDLE data = GetClipboardData(CF_UNICODETEXT);
	if (!data) {
		return 3;
	}
	const std::wstring text(static_cast<const wchar_t *>(GlobalLock(data)));
	GlobalUnlock(data);
	const std::string bytes(reinterpret_cast<const char *>(text.data()), text.size() * sizeof(wchar_t));
	return testsupport::WriteFileBytes(FromEnvironment(L"MISTPANE_ANSWER_FILE"), bytes) ? 0 : 4;
}

TEST(CopyToClipboard, LeavesUnicodeTextThatOtherProgramsRead)
{
	for (const std::wstring text : {L"C:\\Users\\某人\\配置 config.cfg \U0001F600", L""}) {
		win32::CopyToClipboard(text);
		EXPECT_EQ(ClipboardSeenByAnotherProgram(), text);
	}
}

TEST(EditFile, OpensTheTextEditorAndReturnsOnceItIsClosed)
{
	const std::wstring file = testsupport::ScratchFolder() + L"\\mistpane-edit-probe.cfg";
	ASSERT_TRUE(testsupport::WriteFileBytes(file, "a=1\r\n"));
	auto editing = Detached([file] { win32::EditFile(file); });

	const HWND editor = FindWindowTitled(L"mistpane-edit-probe", 20s);
	ASSERT_TRUE(editor) << "no editor window";
	EXPECT_EQ(editing.wait_for(300ms), std::future_status::timeout) << "returned while the editor was open";
	PostMessageW(editor, WM_CLOSE, 0, 0);
	EXPECT_EQ(editing.wait_for(20s), std::future_status::ready);
}

// Wine's shell opens even a missing file in its editor, so this runs under a
// prefix without a text editor (prefix-variant.sh no-text-editor).
TEST(EditFile, OffersToCopyThePathWhenTheShellCannotOpenIt)
{
	if (FromEnvironment(L"MISTPANE_NO_TEXT_EDITOR").empty()) {
		GTEST_SKIP() << "needs a prefix without a text editor";
	}
	const std::wstring missing = testsupport::ScratchFolder() + L"\\config.cfg";
	struct Case {
		int button;
		std::wstring clipboard_after;
	};
	const Case cases[] = {{IDNO, L"left alone"}, {IDYES, missing}};
	for (const auto &c : cases) {
		PutOnClipboard(L"left alone");
		auto editing = Detached([missing] { win32::EditFile(missing); });
		const HWND box = WaitForProgramBoxPastTheShells(20s);
		ASSERT_TRUE(box);
		const std::wstring text = testsupport::MessageBoxText(box);
		EXPECT_TRUE(text.starts_with(L"打开文件 \"" + missing + L"\" 失败。\n\nException from HRESULT: ")) << text;
		EXPECT_TRUE(text.ends_with(L")\n\n复制文件路径到剪贴板？")) << text;
		testsupport::PressButton(box, c.button);
		ASSERT_EQ(editing.wait_for(10s), std::future_status::ready);
		EXPECT_EQ(ClipboardSeenByAnotherProgram(), c.clipboard_after);
	}
}
