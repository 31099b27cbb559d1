/*
 * Backs the settings tests with watchers for debugger output and message boxes, plus file helpers.
 * An exception handler installed before main appends messages to one shared list while a
 * LogCapture lives. A global test environment logs once before the first case, so that a box about
 * a log that cannot open is dealt with early. BoxWatcher polls from a thread of its own, so a test
 * thread stuck in a message box is still released.
 */
#include "settingsfiles.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <mutex>

#include "config/blacklist.hpp"
#include "diagnostics/msplog.hpp"
#include "testsupport.hpp"

namespace testsupport
{

namespace
{

// Guards `captured`, because the handler runs on whichever thread sent the message.
std::mutex capture_mutex;
std::vector<std::wstring> captured;
// Number of living LogCapture objects; at zero the handler leaves before it takes the lock.
std::atomic<int> captures = 0;

// Debugger output is raised as an exception first; watching it here sees
// each message without changing what happens to it afterwards.
LONG CALLBACK OnDebugOutput(EXCEPTION_POINTERS *pointers)
{
	const EXCEPTION_RECORD *record = pointers->ExceptionRecord;
	// Both kinds of message carry the text pointer as their second parameter. Other exceptions of
	// the process come through here too, so the code is checked before the pointer is used.
	if (captures.load() == 0 || record->NumberParameters < 2) {
		return EXCEPTION_CONTINUE_SEARCH;
	}
	std::wstring text;
	if (record->ExceptionCode == DBG_PRINTEXCEPTION_C) {
		const auto *ansi = reinterpret_cast<const unsigned char *>(record->ExceptionInformation[1]);
		for (; ansi && *ansi; ++ansi) {
			// Going through unsigned char keeps the byte 0xE9 at 0x00E9; a signed char would be
			// sign-extended.
			text.push_back(static_cast<wchar_t>(*ansi));
		}
	} else if (record->ExceptionCode == 0x4001000A /* DBG_PRINTEXCEPTION_WIDE_C */) {
		text = reinterpret_cast<const wchar_t *>(record->ExceptionInformation[1]);
	} else {
		return EXCEPTION_CONTINUE_SEARCH;
	}
	// Just one line end is cut: "a\n\n" is kept as "a\n".
	if (!text.empty() && text.back() == L'\n') {
		text.pop_back();
	}
	std::lock_guard lock(capture_mutex);
	captured.push_back(std::move(text));
	return EXCEPTION_CONTINUE_SEARCH;
}

// The 1 puts the handler ahead of those already registered. It must stay below the list and the
// mutex it uses, since objects in one file are built in the order written.
const PVOID handler = AddVectoredExceptionHandler(1, OnDebugOutput);

struct FindBoxes {
	std::vector<HWND> found;
	static BOOL CALLBACK Each(HWND window, LPARAM param)
	{
		DWORD pid = 0;
		GetWindowThreadProcessId(window, &pid);
		wchar_t name[32];
		// "#32770" is the system's window class for dialogs. A longer class name is cut to 31
		// characters and cannot match by accident.
		if (pid == GetCurrentProcessId() && IsWindowVisible(window) && GetClassNameW(window, name, 32) &&
		    lstrcmpW(name, L"#32770") == 0) {
			reinterpret_cast<FindBoxes *>(param)->found.push_back(window);
		}
		return TRUE;
	}
};

// Visible dialog windows of this process: message boxes of this test only,
// whatever other programs show meanwhile.
std::vector<HWND> OwnBoxes()
{
	FindBoxes boxes;
	EnumWindows(FindBoxes::Each, reinterpret_cast<LPARAM>(&boxes));
	return boxes.found;
}

// The first message opens the log. When that fails, the program says so once
// in a box of its own; let it happen before any case watches the log or
// boxes.
class LogStart : public ::testing::Environment
{
public:
	void SetUp() override
	{
		Log::OutputMessage(L"Settings tests start.");
		if (!Log::GetFilePath().empty()) {
			return;
		}
		// The result is ignored on purpose: no box within ten seconds is not an error here.
		PumpUntil(
		    [] {
			    for (HWND box : OwnBoxes()) {
				    wchar_t caption[64] = {};
				    GetWindowTextW(box, caption, 64);
				    if (std::wstring(caption) == L"Mistpane - Error") {
					    // Posted, not sent, so the box closes from its own message loop; the inner
					    // wait then pumps until its window is gone.
					    PostMessageW(box, WM_COMMAND, IDOK, 0);
					    PumpUntil([box] { return !IsWindow(box); }, std::chrono::seconds(10));
					    return true;
				    }
			    }
			    return false;
		    },
		    std::chrono::seconds(10));
	}
};
const auto *log_start = ::testing::AddGlobalTestEnvironment(new LogStart);

} // namespace

LogCapture::LogCapture()
{
	// The list is shared by all captures, so starting a second one empties what the first has
	// gathered.
	std::lock_guard lock(capture_mutex);
	captured.clear();
	++captures;
}

LogCapture::~LogCapture()
{
	--captures;
}

std::vector<std::wstring> LogCapture::lines() const
{
	// Returns a copy made under the lock, since other threads may still be adding messages.
	std::lock_guard lock(capture_mutex);
	return captured;
}

TempFolder::TempFolder()
{
	static std::atomic<int> counter = 0;
	wchar_t base[MAX_PATH + 1];
	const DWORD length = GetTempPathW(MAX_PATH + 1, base);
	std::wstring folder(base, length);
	// GetTempPathW ends its answer with a backslash, and the join below adds one.
	if (!folder.empty() && folder.back() == L'\\') {
		folder.pop_back();
	}
	path_ =
	    folder + L"\\mistpane-settings-" + std::to_wstring(GetCurrentProcessId()) + L"-" + std::to_wstring(++counter);
	// Process ids are reused, so an earlier run may have left a folder of the same name.
	RemoveTree(path_);
	CreateDirectoryW(path_.c_str(), nullptr);
}

TempFolder::~TempFolder()
{
	RemoveTree(path_);
}

void RemoveTree(const std::wstring &path)
{
	const DWORD attributes = GetFileAttributesW(path.c_str());
	if (attributes == INVALID_FILE_ATTRIBUTES) {
		return;
	}
	if (!(attributes & FILE_ATTRIBUTE_DIRECTORY)) {
		// A read-only file cannot be deleted until that attribute is cleared.
		SetFileAttributesW(path.c_str(), FILE_ATTRIBUTE_NORMAL);
		DeleteFileW(path.c_str());
		return;
	}
	WIN32_FIND_DATAW data;
	const HANDLE find = FindFirstFileW((path + L"\\*").c_str(), &data);
	if (find != INVALID_HANDLE_VALUE) {
		do {
			const std::wstring name = data.cFileName;
			// Following "." or ".." would recurse without end or climb out of the tree.
			if (name != L"." && name != L"..") {
				RemoveTree(path + L"\\" + name);
			}
		} while (FindNextFileW(find, &data));
		// The search must be closed before the folder is removed, as its open handle can keep the
		// folder in place.
		FindClose(find);
	}
	RemoveDirectoryW(path.c_str());
}

void WriteBytes(const std::wstring &path, const std::string &bytes)
{
	// A failed ASSERT leaves only this function: the case is marked failed but its next lines
	// still run.
	ASSERT_TRUE(WriteFileBytes(path, bytes)) << "cannot write fixture " << ::testing::PrintToString(path);
}

std::string ReadBytes(const std::wstring &path, bool *exists)
{
	const HANDLE file = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
	                                nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
	if (exists) {
		*exists = file != INVALID_HANDLE_VALUE;
	}
	std::string bytes;
	if (file == INVALID_HANDLE_VALUE) {
		return bytes;
	}
	char buffer[4096];
	DWORD read = 0;
	// The end of the file is a successful read of zero bytes. A read error also ends the loop, and
	// what came before it is returned.
	while (ReadFile(file, buffer, sizeof(buffer), &read, nullptr) && read > 0) {
		bytes.append(buffer, read);
	}
	CloseHandle(file);
	return bytes;
}

bool PathExists(const std::wstring &path)
{
	return GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

std::wstring SourceStockFile(const std::wstring &name)
{
	// The source tree is reached through Wine's drive for the Unix root.
	std::wstring path = L"Z:" + std::wstring(MISTPANE_STOCK_DIR) + L"/" + name;
	for (auto &c : path) {
		if (c == L'/') {
			c = L'\\';
		}
	}
	return path;
}

std::string Encode(UINT codepage, const std::wstring &text)
{
	// The first call only measures. The length is passed explicitly, so no closing zero is
	// counted: "é" in UTF-8 gives size 2.
	const int size =
	    WideCharToMultiByte(codepage, 0, text.c_str(), static_cast<int>(text.size()), nullptr, 0, nullptr, nullptr);
	std::string bytes(static_cast<size_t>(size), '\0');
	WideCharToMultiByte(codepage, 0, text.c_str(), static_cast<int>(text.size()), bytes.data(), size, nullptr, nullptr);
	return bytes;
}

std::string StockConfig()
{
	bool exists = false;
	std::string bytes = ReadBytes(SourceStockFile(L"config.cfg"), &exists);
	EXPECT_TRUE(exists) << "stock config.cfg missing from the source tree";
	return bytes;
}

std::string Replace(std::string text, const std::string &from, const std::string &to)
{
	const auto at = text.find(from);
	EXPECT_NE(at, std::string::npos) << from;
	if (at != std::string::npos) {
		text.replace(at, from.size(), to);
	}
	return text;
}

void SettingsFilesTest::SetUp()
{
	Config::Publish(Settings{});
}

void SettingsFilesTest::TearDown()
{
	Config::Publish(Settings{});
	BlacklistFile(folder / L"none.csv").Read();
}

struct BoxWatcher::State {
	std::mutex mutex;
	std::vector<Box> boxes;
	std::atomic<bool> stop = false;
};

namespace
{
BOOL CALLBACK CollectText(HWND child, LPARAM param)
{
	wchar_t name[32];
	if (GetClassNameW(child, name, 32) && lstrcmpiW(name, L"Static") == 0) {
		const int length = GetWindowTextLengthW(child);
		if (length > 0) {
			// One character more than the length leaves room for the closing zero; the resize then
			// drops it.
			std::wstring text(length + 1, L'\0');
			text.resize(GetWindowTextW(child, text.data(), length + 1));
			auto *out = reinterpret_cast<std::wstring *>(param);
			*out += text;
		}
	}
	return TRUE;
}

} // namespace

BoxWatcher::BoxWatcher() : state_(new State)
{
	thread_ = std::thread([state = state_] {
		std::vector<HWND> closed;
		while (!state->stop) {
			for (HWND box : OwnBoxes()) {
				// A box stays listed until it has handled the posted IDOK, and would otherwise be
				// recorded again each round.
				if (std::find(closed.begin(), closed.end(), box) != closed.end() && IsWindow(box)) {
					continue;
				}
				Box seen;
				wchar_t caption[256] = {};
				// A box on its way out has lost its caption already.
				if (!GetWindowTextW(box, caption, 256)) {
					continue;
				}
				seen.caption = caption;
				EnumChildWindows(box, CollectText, reinterpret_cast<LPARAM>(&seen.text));
				{
					// Recorded before the box is told to close, so once the call that showed it
					// returns, boxes() already has it.
					std::lock_guard lock(state->mutex);
					state->boxes.push_back(std::move(seen));
				}
				closed.push_back(box);
				PostMessageW(box, WM_COMMAND, IDOK, 0);
			}
			Sleep(20);
		}
	});
}

BoxWatcher::~BoxWatcher()
{
	// The order matters: the thread uses the state until it is joined, so the state is deleted
	// last.
	state_->stop = true;
	thread_.join();
	delete state_;
}

std::vector<BoxWatcher::Box> BoxWatcher::boxes() const
{
	std::lock_guard lock(state_->mutex);
	return state_->boxes;
}

} // namespace testsupport
