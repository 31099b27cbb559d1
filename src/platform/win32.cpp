#include "platform/win32.hpp"

#include <cxxabi.h>
#include <pthread.h>
#include <shellapi.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <cwchar>
#include <memory>
#include <mutex>
#include <vector>

#include "diagnostics/errorreporting.hpp"
#include "diagnostics/handles.hpp"
#include "platform/clipboardcontext.hpp"

namespace
{
// The manifest declares long paths, so paths can be this long.
constexpr DWORD kLongPath = 33000;
std::wstring exe_location;

// The threads a send gave up on since GiveUpOnHungThreadsForGood.
std::atomic<bool> remember_hung_threads = false;
std::mutex hung_threads_mutex;
std::vector<DWORD> hung_threads;

// Shared by EditFile and OpenLink: the shell could not open it, offer to copy.
// `failure` is taken by the caller right after the shell call, before
// building these texts can touch the last error.
void OfferCopy(const std::wstring &text, unsigned message, HRESULT failure)
{
	if (MessageBoxW(nullptr, ShownText(message, {text, DescribeHresult(failure)}).c_str(),
	                ShownText(IDS_CAPTION_ERROR).c_str(), MB_YESNO | MB_ICONWARNING | MB_SETFOREGROUND) == IDYES) {
		win32::CopyToClipboard(text);
	}
}
} // namespace

namespace win32
{

const std::wstring &GetExeLocation()
{
	if (!exe_location.empty()) {
		return exe_location;
	}
	std::wstring buffer(kLongPath, L'\0');
	DWORD size = kLongPath;
	if (QueryFullProcessImageNameW(GetCurrentProcess(), 0, buffer.data(), &size)) {
		buffer.resize(size);
		exe_location = std::move(buffer);
	} else {
		LastErrorHandle(ErrorLevel::Fatal, ReportText(IDS_ERR_EXE_LOCATION));
	}
	return exe_location;
}

bool IsAtLeastBuild(const unsigned int &build)
{
	OSVERSIONINFOEXW version = {};
	version.dwOSVersionInfoSize = sizeof(version);
	version.dwMajorVersion = 10;
	version.dwMinorVersion = 0;
	version.dwBuildNumber = build;

	DWORDLONG mask = 0;
	mask = VerSetConditionMask(mask, VER_MAJORVERSION, VER_GREATER_EQUAL);
	mask = VerSetConditionMask(mask, VER_MINORVERSION, VER_GREATER_EQUAL);
	mask = VerSetConditionMask(mask, VER_BUILDNUMBER, VER_GREATER_EQUAL);

	if (VerifyVersionInfoW(&version, VER_MAJORVERSION | VER_MINORVERSION | VER_BUILDNUMBER, mask)) {
		return true;
	}
	const DWORD error = GetLastError();
	if (error != ERROR_OLD_WIN_VERSION) {
		ErrorHandle(HRESULT_FROM_WIN32(error), ErrorLevel::Log, L"获取版本信息时出错。");
	}
	return false;
}

MessageFilterFn change_message_filter = ChangeWindowMessageFilterEx;

void AllowMessageFromLowerIntegrity(HWND window, UINT message)
{
	CHANGEFILTERSTRUCT status = {};
	status.cbSize = sizeof(status);
	if (!change_message_filter(window, message, MSGFLT_ALLOW, &status)) {
		LastErrorHandle(ErrorLevel::Log, L"Failed to let a message through to the tray window from lower integrity.");
	}
}

bool FileExists(const std::wstring &path)
{
	const DWORD attributes = GetFileAttributesW(path.c_str());
	if (attributes != INVALID_FILE_ATTRIBUTES) {
		return !(attributes & FILE_ATTRIBUTE_DIRECTORY);
	}
	const DWORD error = GetLastError();
	if (error != ERROR_FILE_NOT_FOUND && error != ERROR_PATH_NOT_FOUND) {
		ErrorHandle(HRESULT_FROM_WIN32(error), ErrorLevel::Log, L"无法检查文件是否存在。");
	}
	return false;
}

void CopyToClipboard(const std::wstring &text)
{
	ClipboardContext context;
	if (!context) {
		LastErrorHandle(ErrorLevel::Error, ReportText(IDS_ERR_OPEN_CLIPBOARD));
		return;
	}
	if (!EmptyClipboard()) {
		LastErrorHandle(ErrorLevel::Error, ReportText(IDS_ERR_EMPTY_CLIPBOARD));
		return;
	}
	GlobalBlock block(GlobalAlloc(GMEM_ZEROINIT, (text.length() + 1) * sizeof(wchar_t)));
	if (!block) {
		LastErrorHandle(ErrorLevel::Error, ReportText(IDS_ERR_CLIPBOARD_MEMORY));
		return;
	}
	{
		// GMEM_FIXED memory: the handle is the address.
		auto *destination = static_cast<wchar_t *>(block.get());
		wcscpy_s(destination, text.length() + 1, text.c_str());
	}
	if (SetClipboardData(CF_UNICODETEXT, block.get())) {
		block.release(); // the system owns it now
	} else {
		LastErrorHandle(ErrorLevel::Error, ReportText(IDS_ERR_SET_CLIPBOARD));
	}
}

void EditFile(const std::wstring &path)
{
	SHELLEXECUTEINFOW info = {};
	info.cbSize = sizeof(info);
	info.fMask = SEE_MASK_NOCLOSEPROCESS | SEE_MASK_CLASSNAME;
	info.lpVerb = L"open";
	info.lpFile = path.c_str();
	info.nShow = SW_SHOW;
	info.lpClass = L"txtfile";

	if (ShellExecuteExW(&info)) {
		// The shell hands out no process when an editor that was already
		// running took the file (DDE and the like): then there is nothing to
		// wait for.
		if (const ProcessHandle editor(info.hProcess); editor) {
			if (WaitForSingleObject(editor.get(), INFINITE) == WAIT_FAILED) {
				LastErrorHandle(ErrorLevel::Log, L"无法等待文本编辑器关闭。");
			}
		}
	} else {
		const HRESULT failure = HresultFromLastError();
		OfferCopy(path, IDS_OPEN_FILE_FAILED, failure);
	}
}

StartedProcess StartThisProgram(const std::wstring &arguments, DWORD flags)
{
	std::wstring line = L"\"" + GetExeLocation() + L"\"";
	if (!arguments.empty()) {
		line += L" " + arguments;
	}
	STARTUPINFOW startup = {};
	startup.cb = sizeof(startup);
	PROCESS_INFORMATION started = {};
	if (!CreateProcessW(GetExeLocation().c_str(), line.data(), nullptr, nullptr, FALSE, flags, nullptr, nullptr,
	                    &startup, &started)) {
		return {};
	}
	return {ProcessHandle(started.hProcess), ThreadHandle(started.hThread), started.dwProcessId};
}

bool SendOrGiveUp(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
	const bool remember = remember_hung_threads.load(std::memory_order_acquire);
	// 0 for a window that is gone: the send below fails at once for it.
	const DWORD thread = remember ? GetWindowThreadProcessId(window, nullptr) : 0;
	if (thread) {
		{
			std::lock_guard lock(hung_threads_mutex);
			if (std::ranges::find(hung_threads, thread) != hung_threads.end()) {
				return false;
			}
		}
		// Only a thread that lets an empty message give up counts as hung: a
		// message with work to do (a theme change repaints the whole bar) may
		// take longer than the timeout on a thread that is merely busy.
		if (message != WM_NULL && !SendOrGiveUp(window, WM_NULL)) {
			return false;
		}
	}
	DWORD_PTR result = 0;
	const bool answered = SendMessageTimeoutW(window, message, wParam, lParam, SMTO_ABORTIFHUNG | SMTO_NORMAL,
	                                          kSendTimeoutMs, &result) != 0;
	// A window destroyed in the meantime says nothing about its thread.
	if (!answered && thread && message == WM_NULL && IsWindow(window)) {
		std::lock_guard lock(hung_threads_mutex);
		if (std::ranges::find(hung_threads, thread) == hung_threads.end()) {
			hung_threads.push_back(thread);
		}
	}
	return answered;
}

void GiveUpOnHungThreadsForGood()
{
	remember_hung_threads.store(true, std::memory_order_release);
}

DWORD WaitPumping(HANDLE handle, DWORD timeout_ms)
{
	const ULONGLONG start = GetTickCount64();
	for (;;) {
		DWORD left = timeout_ms;
		if (timeout_ms != INFINITE) {
			const ULONGLONG spent = GetTickCount64() - start;
			left = spent >= timeout_ms ? 0 : static_cast<DWORD>(timeout_ms - spent);
		}
		// Sent messages only: a posted one would run a handler in the middle
		// of whatever this thread is waiting for.
		const DWORD woke = MsgWaitForMultipleObjectsEx(1, &handle, left, QS_SENDMESSAGE, MWMO_INPUTAVAILABLE);
		if (woke != WAIT_OBJECT_0 + 1) {
			return woke;
		}
		MSG message;
		PeekMessageW(&message, nullptr, 0, 0, PM_NOREMOVE | PM_QS_SENDMESSAGE);
	}
}

void SleepPumping(DWORD ms)
{
	// The running process is never signalled while it runs: only the timeout
	// ends the wait.
	WaitPumping(GetCurrentProcess(), ms);
}

bool JoinPumping(std::thread &thread, DWORD timeout_ms)
{
	if (!thread.joinable()) {
		return true;
	}
	if (const HANDLE handle = pthread_gethandle(thread.native_handle())) {
		switch (WaitPumping(handle, timeout_ms)) {
		case WAIT_TIMEOUT:
			return false;
		case WAIT_FAILED:
			LastErrorHandle(ErrorLevel::Log, L"Failed to wait for a thread to end.");
			break;
		default:
			break;
		}
	}
	thread.join();
	return true;
}

bool Answers(HWND window)
{
	return SendOrGiveUp(window, WM_NULL);
}

const wchar_t *LinkClass(const std::wstring &link)
{
	return link.length() > 4 && link[4] == L's' ? L"https" : L"http";
}

void OpenLink(const std::wstring &link)
{
	SHELLEXECUTEINFOW info = {};
	info.cbSize = sizeof(info);
	info.fMask = SEE_MASK_CLASSNAME;
	info.lpVerb = L"open";
	info.lpFile = link.c_str();
	info.nShow = SW_SHOW;
	info.lpClass = LinkClass(link);

	if (!ShellExecuteExW(&info)) {
		const HRESULT failure = HresultFromLastError();
		OfferCopy(link, IDS_OPEN_LINK_FAILED, failure);
	}
}

} // namespace win32

std::wstring InterfaceDisplayName(const char *type_name)
{
	// GCC hands out mangled names; demangle first when it can.
	int status = 0;
	std::unique_ptr<char, decltype(&std::free)> demangled(abi::__cxa_demangle(type_name, nullptr, nullptr, &status),
	                                                      &std::free);
	std::wstring name = Utf8ToWide(status == 0 && demangled ? demangled.get() : type_name);
	for (const std::wstring prefix : {L"struct ", L"class "}) {
		if (name.starts_with(prefix)) {
			name.erase(0, prefix.length());
		}
	}
	if (name.empty()) {
		name = L"[failed to convert interface name to UTF-16]";
	}
	return name;
}
