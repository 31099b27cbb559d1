#include "observer.hpp"

#include <cwctype>

namespace
{

constexpr BYTE kInt3 = 0xCC;
constexpr DWORD kTrapFlag = 0x100;

// Where the export lies inside user32: the same offset in every process that
// maps the same user32, whatever its load address.
uintptr_t ExportOffset()
{
	HMODULE user32 = GetModuleHandleW(L"user32.dll");
	if (!user32) {
		user32 = LoadLibraryW(L"user32.dll");
	}
	const auto address = reinterpret_cast<uintptr_t>(GetProcAddress(user32, "SetWindowCompositionAttribute"));
	return address ? address - reinterpret_cast<uintptr_t>(user32) : 0;
}

bool EndsWithUser32(std::wstring path)
{
	for (auto &c : path) {
		c = static_cast<wchar_t>(std::towlower(c));
	}
	const std::wstring tail = L"\\user32.dll";
	return path.size() >= tail.size() && path.compare(path.size() - tail.size(), tail.size(), tail) == 0;
}

std::wstring FileName(HANDLE file)
{
	wchar_t buffer[MAX_PATH * 2];
	const DWORD length = GetFinalPathNameByHandleW(file, buffer, ARRAYSIZE(buffer), FILE_NAME_NORMALIZED);
	return length && length < ARRAYSIZE(buffer) ? std::wstring(buffer, length) : std::wstring();
}

} // namespace

std::wstring ExecutableFolder()
{
	wchar_t buffer[MAX_PATH * 2];
	const DWORD length = GetModuleFileNameW(nullptr, buffer, ARRAYSIZE(buffer));
	std::wstring path(buffer, length);
	return path.substr(0, path.find_last_of(L'\\') + 1);
}

AccentObserver::AccentObserver(std::wstring program, std::wstring arguments, std::wstring directory)
{
	QueryPerformanceFrequency(&frequency_);
	QueryPerformanceCounter(&start_);
	loop_ = std::thread(&AccentObserver::run, this, std::move(program), std::move(arguments), std::move(directory));
	std::unique_lock lock(mutex_);
	changed_.wait(lock, [this] { return launched_; });
}

AccentObserver::~AccentObserver()
{
	terminate();
	if (loop_.joinable()) {
		loop_.join();
	}
}

double AccentObserver::now_ms() const
{
	LARGE_INTEGER now;
	QueryPerformanceCounter(&now);
	return double(now.QuadPart - start_.QuadPart) * 1000.0 / double(frequency_.QuadPart);
}

bool AccentObserver::started() const
{
	std::lock_guard lock(mutex_);
	return started_;
}

DWORD AccentObserver::start_error() const
{
	std::lock_guard lock(mutex_);
	return start_error_;
}

DWORD AccentObserver::process_id() const
{
	std::lock_guard lock(mutex_);
	return process_id_;
}

bool AccentObserver::armed() const
{
	std::lock_guard lock(mutex_);
	return armed_;
}

std::vector<AccentCall> AccentObserver::calls() const
{
	std::lock_guard lock(mutex_);
	return calls_;
}

size_t AccentObserver::call_count() const
{
	std::lock_guard lock(mutex_);
	return calls_.size();
}

std::vector<std::wstring> AccentObserver::debug_output() const
{
	std::lock_guard lock(mutex_);
	return output_;
}

bool AccentObserver::wait_until(const std::function<bool(const std::vector<AccentCall> &)> &done,
                                DWORD timeout_ms) const
{
	std::unique_lock lock(mutex_);
	bool result = false;
	changed_.wait_for(lock, std::chrono::milliseconds(timeout_ms), [&] {
		result = done(calls_);
		return result || exited_;
	});
	return result;
}

bool AccentObserver::wait_exit(DWORD timeout_ms, DWORD *exit_code) const
{
	std::unique_lock lock(mutex_);
	const bool ended =
	    changed_.wait_for(lock, std::chrono::milliseconds(timeout_ms), [this] { return exited_ || !started_; });
	if (ended && exit_code) {
		*exit_code = exit_code_;
	}
	return ended && started_;
}

bool AccentObserver::running() const
{
	std::lock_guard lock(mutex_);
	return started_ && !exited_;
}

void AccentObserver::terminate()
{
	DWORD id = 0;
	{
		std::lock_guard lock(mutex_);
		if (!started_ || exited_) {
			return;
		}
		id = process_id_;
	}
	// A handle of our own: the debugger thread's one may close under us.
	HANDLE process = OpenProcess(PROCESS_TERMINATE, FALSE, id);
	if (process) {
		TerminateProcess(process, 0xDEAD);
		CloseHandle(process);
	}
	wait_exit(10000);
}

bool AccentObserver::write_byte(uintptr_t address, BYTE value)
{
	SIZE_T written = 0;
	const bool ok =
	    WriteProcessMemory(process_, reinterpret_cast<void *>(address), &value, 1, &written) && written == 1;
	FlushInstructionCache(process_, reinterpret_cast<void *>(address), 1);
	return ok;
}

void AccentObserver::on_load(const LOAD_DLL_DEBUG_INFO &info)
{
	if (breakpoint_ || !info.hFile || !EndsWithUser32(FileName(info.hFile))) {
		return;
	}
	const uintptr_t offset = ExportOffset();
	if (!offset) {
		return;
	}
	const uintptr_t address = reinterpret_cast<uintptr_t>(info.lpBaseOfDll) + offset;
	SIZE_T read = 0;
	if (!ReadProcessMemory(process_, reinterpret_cast<void *>(address), &original_, 1, &read) || read != 1) {
		return;
	}
	if (write_byte(address, kInt3)) {
		breakpoint_ = address;
		std::lock_guard lock(mutex_);
		armed_ = true;
	}
}

void AccentObserver::record(HANDLE thread, DWORD thread_id)
{
	CONTEXT context{};
	context.ContextFlags = CONTEXT_CONTROL | CONTEXT_INTEGER;
	if (!GetThreadContext(thread, &context)) {
		return;
	}
	AccentCall call;
	call.thread = thread_id;
	call.time_ms = now_ms();
	auto read = [this](uint32_t address, void *into, SIZE_T size) {
		SIZE_T got = 0;
		return address && ReadProcessMemory(process_, reinterpret_cast<void *>(uintptr_t(address)), into, size, &got) &&
		       got == size;
	};
	// At the first byte of the export: [esp] is the return address, then the
	// two stdcall arguments.
	uint32_t arguments[2] = {};
	if (read(context.Esp + 4, arguments, sizeof(arguments))) {
		call.window = reinterpret_cast<HWND>(uintptr_t(arguments[0]));
		uint32_t data[3] = {}; // attribute, record address, record size
		if (read(arguments[1], data, sizeof(data))) {
			call.attribute = int32_t(data[0]);
			call.data = data[1];
			call.size = data[2];
			int32_t policy[4] = {};
			if (call.attribute == 19 && call.size >= sizeof(policy) && read(call.data, policy, sizeof(policy))) {
				call.has_policy = true;
				call.state = policy[0];
				call.flags = policy[1];
				call.gradient = uint32_t(policy[2]);
				call.animation = policy[3];
			}
		}
	}
	// Run the real first instruction next: the byte back, one step, and the
	// single-step event arms the breakpoint again.
	context.Eip = DWORD(breakpoint_);
	context.EFlags |= kTrapFlag;
	SetThreadContext(thread, &context);
	write_byte(breakpoint_, original_);
	stepping_[thread_id] = true;

	std::lock_guard lock(mutex_);
	calls_.push_back(call);
	changed_.notify_all();
}

DWORD AccentObserver::on_exception(const DEBUG_EVENT &event)
{
	const EXCEPTION_RECORD &exception = event.u.Exception.ExceptionRecord;
	const auto address = reinterpret_cast<uintptr_t>(exception.ExceptionAddress);
	if (exception.ExceptionCode == EXCEPTION_BREAKPOINT) {
		if (breakpoint_ && (address == breakpoint_ || address == breakpoint_ + 1)) {
			const auto thread = threads_.find(event.dwThreadId);
			if (thread != threads_.end()) {
				record(thread->second, event.dwThreadId);
			}
			return DBG_CONTINUE;
		}
		if (!loader_breakpoint_seen_) {
			loader_breakpoint_seen_ = true;
			return DBG_CONTINUE;
		}
		return DBG_EXCEPTION_NOT_HANDLED;
	}
	if (exception.ExceptionCode == EXCEPTION_SINGLE_STEP && stepping_[event.dwThreadId]) {
		stepping_[event.dwThreadId] = false;
		write_byte(breakpoint_, kInt3);
		return DBG_CONTINUE;
	}
	return DBG_EXCEPTION_NOT_HANDLED;
}

void AccentObserver::run(std::wstring program, std::wstring arguments, std::wstring directory)
{
	std::wstring command_line = L"\"" + program + L"\"";
	if (!arguments.empty()) {
		command_line += L" " + arguments;
	}
	STARTUPINFOW startup{};
	startup.cb = sizeof(startup);
	PROCESS_INFORMATION info{};
	const BOOL created =
	    CreateProcessW(program.c_str(), command_line.data(), nullptr, nullptr, FALSE, DEBUG_ONLY_THIS_PROCESS, nullptr,
	                   directory.empty() ? nullptr : directory.c_str(), &startup, &info);
	{
		std::lock_guard lock(mutex_);
		launched_ = true;
		started_ = created;
		start_error_ = created ? 0 : GetLastError();
		process_id_ = created ? info.dwProcessId : 0;
		changed_.notify_all();
	}
	if (!created) {
		return;
	}
	// The debug events hand out handles of their own for the process and its
	// threads; these two are ours.
	CloseHandle(info.hThread);
	HANDLE own_process = info.hProcess;

	for (;;) {
		DEBUG_EVENT event{};
		if (!WaitForDebugEvent(&event, INFINITE)) {
			break;
		}
		DWORD status = DBG_CONTINUE;
		switch (event.dwDebugEventCode) {
		case CREATE_PROCESS_DEBUG_EVENT:
			process_ = event.u.CreateProcessInfo.hProcess;
			threads_[event.dwThreadId] = event.u.CreateProcessInfo.hThread;
			if (event.u.CreateProcessInfo.hFile) {
				CloseHandle(event.u.CreateProcessInfo.hFile);
			}
			break;
		case CREATE_THREAD_DEBUG_EVENT:
			threads_[event.dwThreadId] = event.u.CreateThread.hThread;
			break;
		case EXIT_THREAD_DEBUG_EVENT:
			threads_.erase(event.dwThreadId);
			stepping_.erase(event.dwThreadId);
			break;
		case LOAD_DLL_DEBUG_EVENT:
			on_load(event.u.LoadDll);
			if (event.u.LoadDll.hFile) {
				CloseHandle(event.u.LoadDll.hFile);
			}
			break;
		case OUTPUT_DEBUG_STRING_EVENT: {
			const auto &text = event.u.DebugString;
			std::wstring line;
			if (text.fUnicode) {
				line.resize(text.nDebugStringLength);
				ReadProcessMemory(process_, text.lpDebugStringData, line.data(), line.size() * sizeof(wchar_t),
				                  nullptr);
			} else {
				std::string narrow(text.nDebugStringLength, '\0');
				ReadProcessMemory(process_, text.lpDebugStringData, narrow.data(), narrow.size(), nullptr);
				line.assign(narrow.begin(), narrow.end());
			}
			while (!line.empty() && (line.back() == L'\0' || line.back() == L'\n' || line.back() == L'\r')) {
				line.pop_back();
			}
			std::lock_guard lock(mutex_);
			output_.push_back(std::move(line));
			break;
		}
		case EXCEPTION_DEBUG_EVENT:
			status = on_exception(event);
			break;
		case EXIT_PROCESS_DEBUG_EVENT: {
			std::lock_guard lock(mutex_);
			exit_code_ = event.u.ExitProcess.dwExitCode;
			exited_ = true;
			changed_.notify_all();
			break;
		}
		default:
			break;
		}
		ContinueDebugEvent(event.dwProcessId, event.dwThreadId, status);
		if (event.dwDebugEventCode == EXIT_PROCESS_DEBUG_EVENT) {
			break;
		}
	}
	CloseHandle(own_process);
	std::lock_guard lock(mutex_);
	exited_ = true;
	changed_.notify_all();
}
