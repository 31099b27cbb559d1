#include "shellclient.hpp"

#include <atomic>
#include <cwchar>
#include <stdexcept>

using namespace mistshell;

namespace
{

std::wstring OwnFolder()
{
	std::wstring path(MAX_PATH * 4, L'\0');
	const DWORD size = GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
	path.resize(size);
	return path.substr(0, path.find_last_of(L"\\/") + 1);
}

[[noreturn]] void Fail(const char *what)
{
	throw std::runtime_error(std::string("stand-in shell: ") + what + " (error " + std::to_string(GetLastError()) +
	                         ")");
}

// Cuts the text to 127 characters. wcsncpy writes no terminator when the source fills the count,
// hence the explicit one.
void Copy(wchar_t (&to)[128], const std::wstring &from)
{
	wcsncpy(to, from.c_str(), 127);
	to[127] = L'\0';
}

} // namespace

TestShell::TestShell(TestShellOptions options)
{
	// The process id separates test programs running side by side, the counter separates shells
	// within one: shell-1234-0, then shell-1234-1.
	static std::atomic<int> counter = 0;
	tag_ = L"shell-" + std::to_wstring(GetCurrentProcessId()) + L"-" + std::to_wstring(counter++);

	wchar_t temp[MAX_PATH];
	GetTempPathW(MAX_PATH, temp);
	folder_ = std::wstring(temp) + L"mistshell-" + tag_;
	if (!CreateDirectoryW(folder_.c_str(), nullptr) && GetLastError() != ERROR_ALREADY_EXISTS) {
		Fail("cannot create its folder");
	}
	image_path_ = folder_ + L"\\" + options.image_name;
	if (!CopyFileW((OwnFolder() + L"mistshell.exe").c_str(), image_path_.c_str(), FALSE)) {
		Fail("cannot copy mistshell.exe");
	}

	// Quoted because the temporary folder may contain spaces. CreateProcessW may write to the
	// command line, so it gets the string's own buffer.
	std::wstring command = L"\"" + image_path_ + L"\" --tag " + tag_;
	if (!options.taskbars) {
		command += L" --no-taskbars";
	}
	STARTUPINFOW startup = {};
	startup.cb = sizeof(startup);
	PROCESS_INFORMATION info = {};
	if (!CreateProcessW(image_path_.c_str(), command.data(), nullptr, nullptr, FALSE, 0, nullptr, folder_.c_str(),
	                    &startup, &info)) {
		Fail("cannot start");
	}
	CloseHandle(info.hThread);
	process_ = info.hProcess;

	const std::wstring mapping_name = std::wstring(kStateName) + tag_;
	for (int waited = 0; waited < 20000; waited += 10) {
		// The shell creates the mapping itself, so opening it fails until the child has come that
		// far; the loop simply tries again.
		if (!mapping_) {
			mapping_ = OpenFileMappingW(FILE_MAP_READ, FALSE, mapping_name.c_str());
			if (mapping_) {
				state_ =
				    static_cast<const SharedState *>(MapViewOfFile(mapping_, FILE_MAP_READ, 0, 0, sizeof(SharedState)));
			}
		}
		// The shell sets ready after creating its control window, whose title is the tag, so this
		// finds the window of this very shell.
		if (state_ && state_->ready) {
			control_ = FindWindowExW(HWND_MESSAGE, nullptr, kControlClass, tag_.c_str());
			if (control_) {
				return;
			}
		}
		// Doubles as the pause between two tries, and ends the loop early when the shell has
		// already exited.
		if (WaitForSingleObject(process_, 10) == WAIT_OBJECT_0) {
			break;
		}
	}
	// A constructor that throws gets no destructor call, so the process, handles and folder are
	// released here.
	stop();
	Fail("did not come up");
}

TestShell::~TestShell()
{
	stop();
}

// Also copes with a half-started shell: each step checks what exists and clears it, so a second
// call does nothing.
void TestShell::stop() noexcept
{
	if (process_) {
		if (control_) {
			DWORD_PTR answer = 0;
			COPYDATASTRUCT data = {static_cast<ULONG_PTR>(Command::Quit), 0, nullptr};
			// The shell exits while handling Quit, so the result says nothing useful; the wait
			// below decides whether it has ended.
			SendMessageTimeoutW(control_, WM_COPYDATA, 0, reinterpret_cast<LPARAM>(&data), SMTO_ABORTIFHUNG, 5000,
			                    &answer);
		}
		if (WaitForSingleObject(process_, 5000) != WAIT_OBJECT_0) {
			TerminateProcess(process_, 1);
			WaitForSingleObject(process_, 5000);
		}
		CloseHandle(process_);
		process_ = nullptr;
	}
	if (state_) {
		UnmapViewOfFile(state_);
		state_ = nullptr;
	}
	if (mapping_) {
		CloseHandle(mapping_);
		mapping_ = nullptr;
	}
	// Comes after the process has ended, because Windows does not delete the image of a running
	// program.
	if (!image_path_.empty()) {
		DeleteFileW(image_path_.c_str());
		RemoveDirectoryW(folder_.c_str());
		image_path_.clear();
	}
	control_ = nullptr;
}

// Blocks until the shell has handled the command, for at most 10 seconds, then throws. What 0
// means depends on the command.
LRESULT TestShell::send(Command command, const void *data, DWORD size) const
{
	COPYDATASTRUCT copy = {static_cast<ULONG_PTR>(command), size, const_cast<void *>(data)};
	DWORD_PTR answer = 0;
	if (!SendMessageTimeoutW(control_, WM_COPYDATA, 0, reinterpret_cast<LPARAM>(&copy), SMTO_NORMAL, 10000, &answer)) {
		Fail("no answer");
	}
	return static_cast<LRESULT>(answer);
}

DWORD TestShell::process_id() const
{
	return state_->process_id;
}

std::vector<RECT> TestShell::monitors() const
{
	return {state_->monitors, state_->monitors + state_->monitor_count};
}

std::vector<HMONITOR> TestShell::monitor_handles() const
{
	return {state_->monitor_handles, state_->monitor_handles + state_->monitor_count};
}

std::vector<HWND> TestShell::taskbars() const
{
	std::vector<HWND> result;
	for (int i = 0; i < state_->taskbar_count; ++i) {
		// A taskbar the shell is making right now has its slot before its window.
		if (state_->taskbars[i].window) {
			result.push_back(state_->taskbars[i].window);
		}
	}
	return result;
}

HWND TestShell::main_taskbar() const
{
	return state_->taskbar_count ? state_->taskbars[0].window : nullptr;
}

HWND TestShell::peek_button() const
{
	return state_->taskbar_count ? state_->taskbars[0].peek_button : nullptr;
}

long TestShell::theme_changes(HWND taskbar) const
{
	for (int i = 0; i < state_->taskbar_count; ++i) {
		if (state_->taskbars[i].window == taskbar) {
			return state_->taskbars[i].theme_changes;
		}
	}
	// Tells an unknown taskbar from a known one that has had no theme change, which gives 0.
	return -1;
}

LONGLONG TestShell::theme_change_time(HWND taskbar) const
{
	for (int i = 0; i < state_->taskbar_count; ++i) {
		if (state_->taskbars[i].window == taskbar) {
			return state_->taskbars[i].theme_change_time;
		}
	}
	return 0;
}

HWND TestShell::open_window(const ShellWindowRequest &request)
{
	OpenWindowArgs args = {};
	Copy(args.classname, request.classname);
	Copy(args.title, request.title);
	args.show = request.show;
	args.monitor = request.monitor;
	args.style = request.style;
	args.exstyle = request.exstyle;
	args.foreground = request.foreground;
	args.desktop_state = request.desktop_state;
	args.full_screen = request.full_screen;
	const HWND window = reinterpret_cast<HWND>(send(Command::OpenWindow, args));
	if (!window) {
		Fail("could not open a window");
	}
	return window;
}

// False for a window the shell did not open on request, or has already closed by this call.
bool TestShell::close_window(HWND window)
{
	return send(Command::CloseWindow, WindowArgs{window}) != 0;
}

void TestShell::rename_window(HWND window, const std::wstring &title, bool notify)
{
	RenameArgs args = {};
	args.window = window;
	Copy(args.title, title);
	args.notify = notify;
	send(Command::RenameWindow, args);
}

void TestShell::show_window(HWND window, int show)
{
	send(Command::ShowWindow, ShowArgs{window, show});
}

bool TestShell::set_foreground(HWND window)
{
	return send(Command::SetForeground, WindowArgs{window}) != 0;
}

HWND TestShell::clear_foreground()
{
	return reinterpret_cast<HWND>(send(Command::ClearForeground));
}

void TestShell::raise_event(DWORD event, HWND window, LONG object, LONG child)
{
	send(Command::RaiseEvent, EventArgs{event, window, object, child});
}

void TestShell::peek_start()
{
	send(Command::PeekStart);
}

void TestShell::peek_end()
{
	send(Command::PeekEnd);
}

HWND TestShell::restart_taskbars()
{
	return reinterpret_cast<HWND>(send(Command::RestartTaskbars));
}

void TestShell::remove_taskbars()
{
	send(Command::RemoveTaskbars);
}

void TestShell::set_desktop_state(HWND window, int state)
{
	send(Command::SetDesktopState, DesktopArgs{window, state});
}

// Clears the theme change counts and the tray log's count; moments_played() keeps running.
void TestShell::reset_counts()
{
	send(Command::ResetCounts);
}

// An armed moment plays once, at the next matching trigger, and moments_played() rises only after
// its actions are done.
void TestShell::arm_moment(mistshell::Moment trigger, uint32_t actions)
{
	send(Command::ArmMoment, mistshell::MomentArgs{trigger, actions});
}

long TestShell::moments_played() const
{
	return state_->moments_played;
}

// Returns before the hang is over, since the shell replies first and sleeps afterwards. The next
// command waits out the rest.
void TestShell::hang(DWORD milliseconds)
{
	send(Command::Hang, mistshell::HangArgs{milliseconds});
}

// Returns before the taskbar exists: the shell announces the display change now and adds the
// taskbar when its timer fires.
void TestShell::plug_monitor(DWORD taskbar_after_ms)
{
	send(Command::PlugMonitor, mistshell::HangArgs{taskbar_after_ms});
}

bool TestShell::unplug_monitor(DWORD taskbar_after_ms)
{
	return send(Command::UnplugMonitor, mistshell::HangArgs{taskbar_after_ms}) != 0;
}

void TestShell::hang_desktop_manager(HWND window, DWORD milliseconds)
{
	// The duration travels in the field that otherwise carries the desktop state.
	send(Command::HangDesktopManager, mistshell::DesktopArgs{window, static_cast<int32_t>(milliseconds)});
}

void TestShell::host_xaml_content()
{
	send(Command::HostXamlContent);
}

HWND TestShell::recreate_peek_button()
{
	return reinterpret_cast<HWND>(send(Command::RecreatePeekButton));
}

// The log is a ring and the count keeps growing, so only the newest records remain, returned
// oldest first. With room for 4 and a count of 6, records 2 to 5 are read from slots 2, 3, 0, 1.
std::vector<TrayRecord> TestShell::tray_records() const
{
	const long total = state_->tray_count;
	const long first = total > kTrayLogSize ? total - kTrayLogSize : 0;
	std::vector<TrayRecord> result;
	for (long i = first; i < total; ++i) {
		result.push_back(state_->tray[i % kTrayLogSize]);
	}
	return result;
}
