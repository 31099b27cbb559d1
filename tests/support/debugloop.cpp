/*
 * Starts a program as its debugger and turns its debug events into hook calls. Run creates the
 * process on the loop thread, publishes the outcome, then handles one event at a time until the
 * exit event or a failed wait. Launch and exit fields are shared with callers under mutex_ and
 * signalled through changed_; the handles and maps carry no lock and belong to the loop thread. A
 * breakpoint goes from Arm to a hit in OnException and, for Then::Step, to a single-step exception
 * that arms it again.
 */
#include "debugloop.hpp"

#include "testsupport.hpp"

namespace testsupport
{

namespace
{
constexpr BYTE kInt3 = 0xCC;
constexpr DWORD kTrapFlag = 0x100;

std::wstring PathOf(HANDLE file)
{
	return FinalPath(file);
}
} // namespace

DebugLoop::DebugLoop(Launch launch, Hooks hooks) : hooks_(std::move(hooks))
{
	launch.flags |= DEBUG_ONLY_THIS_PROCESS;
	loop_ = std::thread(&DebugLoop::Run, this, std::move(launch));
	std::unique_lock lock(mutex_);
	// launched_ is set on failure too, so a program that cannot start does not leave the
	// constructor waiting.
	changed_.wait(lock, [this] { return launched_; });
}

DebugLoop::~DebugLoop()
{
	// The join below would otherwise last as long as the program runs.
	Terminate(1);
	if (loop_.joinable()) {
		loop_.join();
	}
}

bool DebugLoop::started() const
{
	std::scoped_lock lock(mutex_);
	return started_;
}

DWORD DebugLoop::start_error() const
{
	std::scoped_lock lock(mutex_);
	return start_error_;
}

DWORD DebugLoop::pid() const
{
	std::scoped_lock lock(mutex_);
	return pid_;
}

bool DebugLoop::running() const
{
	std::scoped_lock lock(mutex_);
	return started_ && !exited_;
}

std::optional<DWORD> DebugLoop::WaitExit(DWORD timeout_ms) const
{
	std::unique_lock lock(mutex_);
	// A program that never started satisfies the predicate at once and costs no timeout; the
	// second test then turns it into nullopt.
	if (!changed_.wait_for(lock, std::chrono::milliseconds(timeout_ms), [this] { return exited_ || !started_; }) ||
	    !started_) {
		return std::nullopt;
	}
	return exit_code_;
}

void DebugLoop::Terminate(UINT code)
{
	DWORD id = 0;
	{
		// The lock ends with this block because WaitExit below takes the same mutex, which is not
		// recursive.
		std::scoped_lock lock(mutex_);
		if (!started_ || exited_) {
			return;
		}
		id = pid_;
	}
	// A handle of our own: the loop's may be closed under us.
	if (const HANDLE process = OpenProcess(PROCESS_TERMINATE, FALSE, id)) {
		TerminateProcess(process, code);
		CloseHandle(process);
	}
	WaitExit(10000);
}

bool DebugLoop::Read(uintptr_t address, void *into, SIZE_T size) const
{
	SIZE_T read = 0;
	// A partial read counts as failure. An armed address yields kInt3, not the byte it covers.
	return address && ReadProcessMemory(process_, reinterpret_cast<void *>(address), into, size, &read) && read == size;
}

bool DebugLoop::Write(uintptr_t address, const void *from, SIZE_T size) const
{
	SIZE_T written = 0;
	return address && WriteProcessMemory(process_, reinterpret_cast<void *>(address), from, size, &written) &&
	       written == size;
}

bool DebugLoop::WriteCode(uintptr_t address, BYTE value) const
{
	const bool ok = Write(address, &value, 1);
	FlushInstructionCache(process_, reinterpret_cast<void *>(address), 1);
	return ok;
}

bool DebugLoop::Arm(uintptr_t address)
{
	BYTE original = 0;
	// Arming an address twice must fail: the second read would save kInt3 as the original byte,
	// and the real instruction could not be restored.
	if (breakpoints_.count(address) || !Read(address, &original, 1) || !WriteCode(address, kInt3)) {
		return false;
	}
	breakpoints_[address] = original;
	return true;
}

DWORD DebugLoop::OnException(const DEBUG_EVENT &event)
{
	const EXCEPTION_RECORD &exception = event.u.Exception.ExceptionRecord;
	const auto address = reinterpret_cast<uintptr_t>(exception.ExceptionAddress);
	if (exception.ExceptionCode == EXCEPTION_BREAKPOINT) {
		// Reported at the int3 or just after it, depending on the system.
		auto hit = breakpoints_.find(address);
		// int3 is one byte long, so with a breakpoint at 0x401000 a report of 0x401001 is looked
		// up again as 0x401000.
		if (hit == breakpoints_.end() && address) {
			hit = breakpoints_.find(address - 1);
		}
		const auto thread = threads_.find(event.dwThreadId);
		if (hit != breakpoints_.end() && thread != threads_.end()) {
			CONTEXT context = {};
			context.ContextFlags = CONTEXT_FULL;
			GetThreadContext(thread->second, &context);
			const Then then =
			    hooks_.hit ? hooks_.hit(event.dwThreadId, thread->second, hit->first, context) : Then::Step;
			// The covered instruction has to run from its start, so Eip goes back from 0x401001 to
			// 0x401000. The trap flag stops the thread after that one instruction, and stepping_
			// tells which address to arm again. Then::Resume skips this and kInt3 stays in place.
			if (then == Then::Step) {
				WriteCode(hit->first, hit->second);
				context.Eip = static_cast<DWORD>(hit->first);
				context.EFlags |= kTrapFlag;
				stepping_[event.dwThreadId] = hit->first;
			}
			SetThreadContext(thread->second, &context);
			return DBG_CONTINUE;
		}
		if (!loader_breakpoint_seen_) {
			loader_breakpoint_seen_ = true; // the loader's own, before the program runs
			return DBG_CONTINUE;
		}
		return DBG_EXCEPTION_NOT_HANDLED;
	}
	if (exception.ExceptionCode == EXCEPTION_SINGLE_STEP) {
		// A single step is ours only if this thread has an entry here; the program's own goes back
		// to it.
		const auto step = stepping_.find(event.dwThreadId);
		if (step != stepping_.end()) {
			WriteCode(step->second, kInt3);
			stepping_.erase(step);
			return DBG_CONTINUE;
		}
	}
	return DBG_EXCEPTION_NOT_HANDLED;
}

void DebugLoop::OnOutput(const OUTPUT_DEBUG_STRING_INFO &text)
{
	const auto address = reinterpret_cast<uintptr_t>(text.lpDebugStringData);
	std::wstring line;
	if (text.fUnicode) {
		line.resize(text.nDebugStringLength);
		Read(address, line.data(), line.size() * sizeof(wchar_t));
	} else {
		std::string narrow(text.nDebugStringLength, '\0');
		Read(address, narrow.data(), narrow.size());
		line.assign(narrow.begin(), narrow.end());
	}
	// The length counts the terminating null, so "ready\r\n\0" becomes "ready".
	while (!line.empty() && (line.back() == L'\0' || line.back() == L'\n' || line.back() == L'\r')) {
		line.pop_back();
	}
	hooks_.output(std::move(line));
}

void DebugLoop::Run(Launch launch)
{
	PROCESS_INFORMATION info = {};
	const bool created = StartProcess(launch, info);
	// Read before the lock: a lock another thread holds makes this one wait,
	// and the wait's own calls may leave a last error of 0.
	const DWORD error = created ? 0 : GetLastError();
	{
		std::scoped_lock lock(mutex_);
		launched_ = true;
		started_ = created;
		start_error_ = error;
		pid_ = info.dwProcessId;
	}
	changed_.notify_all();
	if (!created) {
		return;
	}
	// The debug events hand out handles of their own for the process and its
	// threads; these two are ours, the process one kept until the end.
	CloseHandle(info.hThread);

	for (bool done = false; !done;) {
		DEBUG_EVENT event = {};
		if (!WaitForDebugEvent(&event, INFINITE)) {
			break;
		}
		DWORD status = DBG_CONTINUE;
		switch (event.dwDebugEventCode) {
		case CREATE_PROCESS_DEBUG_EVENT:
			process_ = event.u.CreateProcessInfo.hProcess;
			threads_[event.dwThreadId] = event.u.CreateProcessInfo.hThread;
			// The debugger has to close this file handle itself; the system closes the event's
			// process and thread handles once their exit events are continued.
			if (event.u.CreateProcessInfo.hFile) {
				CloseHandle(event.u.CreateProcessInfo.hFile);
			}
			break;
		case CREATE_THREAD_DEBUG_EVENT:
			threads_[event.dwThreadId] = event.u.CreateThread.hThread;
			break;
		case EXIT_THREAD_DEBUG_EVENT:
			threads_.erase(event.dwThreadId);
			// Windows may reuse a thread id, and a later thread must not inherit this step.
			stepping_.erase(event.dwThreadId);
			break;
		case LOAD_DLL_DEBUG_EVENT:
			if (event.u.LoadDll.hFile) {
				if (hooks_.load) {
					// The program stands still until ContinueDebugEvent, so the hook can arm
					// breakpoints before the module's code runs.
					hooks_.load(reinterpret_cast<uintptr_t>(event.u.LoadDll.lpBaseOfDll),
					            PathOf(event.u.LoadDll.hFile));
				}
				CloseHandle(event.u.LoadDll.hFile);
			}
			break;
		case OUTPUT_DEBUG_STRING_EVENT:
			if (hooks_.output) {
				OnOutput(event.u.DebugString);
			}
			break;
		case EXCEPTION_DEBUG_EVENT:
			status = OnException(event);
			break;
		case EXIT_PROCESS_DEBUG_EVENT: {
			std::scoped_lock lock(mutex_);
			exit_code_ = event.u.ExitProcess.dwExitCode;
			exited_ = true;
			done = true;
			break;
		}
		default:
			break;
		}
		ContinueDebugEvent(event.dwProcessId, event.dwThreadId, status);
	}
	CloseHandle(info.hProcess);
	{
		std::scoped_lock lock(mutex_);
		// Covers a failed WaitForDebugEvent, which brings no exit event; without it waiters would
		// sleep until their timeout.
		exited_ = true;
	}
	changed_.notify_all();
	if (hooks_.exited) {
		hooks_.exited();
	}
}

} // namespace testsupport
