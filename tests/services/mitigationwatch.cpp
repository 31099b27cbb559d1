#include "mitigationwatch.hpp"

#include <algorithm>
#include <cwctype>

#include "testsupport.hpp"

namespace
{

struct ExportLocation {
	std::wstring module; // lower-case base name, e.g. "kernelbase.dll"
	uintptr_t offset = 0;
};

// Where kernel32's export really lives (Wine forwards it to kernelbase), as
// a module name and an offset, which are the same in the watched program.
ExportLocation Locate(const char *name)
{
	ExportLocation location;
	const auto address = reinterpret_cast<uintptr_t>(GetProcAddress(GetModuleHandleW(L"kernel32.dll"), name));
	HMODULE module = nullptr;
	if (!address ||
	    !GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
	                        reinterpret_cast<LPCWSTR>(address), &module)) {
		return location;
	}
	wchar_t path[MAX_PATH];
	const DWORD length = GetModuleFileNameW(module, path, MAX_PATH);
	std::wstring file(path, length);
	file = file.substr(file.find_last_of(L"\\/") + 1);
	std::transform(file.begin(), file.end(), file.begin(), [](wchar_t c) { return std::towlower(c); });
	location.module = file;
	location.offset = address - reinterpret_cast<uintptr_t>(module);
	return location;
}

// The address of a thread's environment block, through the native query
// (the FS selector's base is not what Wine hands out for it).
uintptr_t ThreadEnvironmentBlock(HANDLE thread)
{
	struct BasicInformation {
		LONG exit_status;
		void *teb;
		void *client_id[2];
		ULONG_PTR affinity;
		LONG priority, base_priority;
	} information = {};
	using Query = LONG(WINAPI *)(HANDLE, int, void *, ULONG, ULONG *);
	const auto query = reinterpret_cast<Query>(
	    reinterpret_cast<void (*)()>(GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "NtQueryInformationThread")));
	if (!query || query(thread, 0 /* ThreadBasicInformation */, &information, sizeof(information), nullptr) < 0) {
		return 0;
	}
	return reinterpret_cast<uintptr_t>(information.teb);
}

std::wstring BaseName(HANDLE file)
{
	wchar_t path[MAX_PATH * 2];
	const DWORD length = GetFinalPathNameByHandleW(file, path, ARRAYSIZE(path), FILE_NAME_NORMALIZED);
	if (length == 0 || length >= ARRAYSIZE(path)) {
		return {};
	}
	std::wstring name(path, length);
	name = name.substr(name.find_last_of(L"\\/") + 1);
	std::transform(name.begin(), name.end(), name.begin(), [](wchar_t c) { return std::towlower(c); });
	return name;
}

} // namespace

MitigationWatch::MitigationWatch(std::wstring program, std::wstring package_root, Decide decide)
    : decide_(std::move(decide))
{
	loop_ = std::thread(&MitigationWatch::Run, this, std::move(program), std::move(package_root));
	std::unique_lock lock(mutex_);
	changed_.wait(lock, [this] { return launched_; });
}

MitigationWatch::~MitigationWatch()
{
	{
		std::unique_lock lock(mutex_);
		if (started_ && !exited_) {
			const HANDLE process = OpenProcess(PROCESS_TERMINATE, FALSE, pid_);
			if (process) {
				TerminateProcess(process, 1);
				CloseHandle(process);
			}
		}
	}
	loop_.join();
}

bool MitigationWatch::started() const
{
	std::scoped_lock lock(mutex_);
	return started_;
}

DWORD MitigationWatch::pid() const
{
	std::scoped_lock lock(mutex_);
	return pid_;
}

bool MitigationWatch::armed() const
{
	std::scoped_lock lock(mutex_);
	return armed_count_ == 2;
}

std::vector<MitigationCall> MitigationWatch::calls() const
{
	std::scoped_lock lock(mutex_);
	return calls_;
}

std::optional<DWORD> MitigationWatch::Wait(DWORD timeout_ms) const
{
	std::unique_lock lock(mutex_);
	if (!changed_.wait_for(lock, std::chrono::milliseconds(timeout_ms), [this] { return exited_ || !started_; }) ||
	    !started_) {
		return std::nullopt;
	}
	return exit_code_;
}

bool MitigationWatch::WriteByte(uintptr_t address, BYTE value)
{
	SIZE_T written = 0;
	const bool ok =
	    WriteProcessMemory(process_, reinterpret_cast<void *>(address), &value, 1, &written) && written == 1;
	FlushInstructionCache(process_, reinterpret_cast<void *>(address), 1);
	return ok;
}

void MitigationWatch::OnLoad(const LOAD_DLL_DEBUG_INFO &info)
{
	const std::wstring name = BaseName(info.hFile);
	const auto base = reinterpret_cast<uintptr_t>(info.lpBaseOfDll);
	for (const bool set : {false, true}) {
		const ExportLocation location = Locate(set ? "SetProcessMitigationPolicy" : "GetProcessMitigationPolicy");
		if (location.module.empty() || location.module != name) {
			continue;
		}
		Breakpoint breakpoint{set, base + location.offset, 0};
		SIZE_T read = 0;
		if (ReadProcessMemory(process_, reinterpret_cast<void *>(breakpoint.address), &breakpoint.original, 1, &read) &&
		    WriteByte(breakpoint.address, 0xCC)) {
			breakpoints_.push_back(breakpoint);
			std::scoped_lock lock(mutex_);
			++armed_count_;
		}
	}
}

DWORD MitigationWatch::OnBreakpoint(DWORD thread_id, uintptr_t address)
{
	const auto hit = std::find_if(breakpoints_.begin(), breakpoints_.end(),
	                              [&](const Breakpoint &b) { return b.address == address; });
	const auto thread = threads_.find(thread_id);
	if (hit == breakpoints_.end() || thread == threads_.end()) {
		return DBG_EXCEPTION_NOT_HANDLED;
	}
	CONTEXT context = {};
	context.ContextFlags = CONTEXT_FULL;
	GetThreadContext(thread->second, &context);

	// Stack on entry: return address, then the arguments (stdcall).
	DWORD stack[5] = {};
	ReadProcessMemory(process_, reinterpret_cast<void *>(static_cast<uintptr_t>(context.Esp)), stack, sizeof(stack),
	                  nullptr);
	MitigationCall call{hit->set, 0, 0, 0};
	DWORD buffer = 0;
	if (hit->set) { // (policy, buffer, length)
		call.policy = static_cast<int>(stack[1]);
		buffer = stack[2];
		call.length = stack[3];
		ReadProcessMemory(process_, reinterpret_cast<void *>(static_cast<uintptr_t>(buffer)), &call.flags,
		                  sizeof(call.flags), nullptr);
	} else { // (process, policy, buffer, length)
		call.policy = static_cast<int>(stack[2]);
		buffer = stack[3];
		call.length = stack[4];
	}
	{
		std::scoped_lock lock(mutex_);
		calls_.push_back(call);
	}
	const MitigationAnswer answer = decide_ ? decide_(call) : MitigationAnswer{};

	if (answer.run) {
		// Put the byte back, run the instruction once, arm again on the step.
		WriteByte(address, hit->original);
		context.Eip = static_cast<DWORD>(address);
		context.EFlags |= 0x100;
		SetThreadContext(thread->second, &context);
		stepping_[thread_id] = address;
		return DBG_CONTINUE;
	}

	// Answer for the function and return straight to its caller.
	if (answer.result && !hit->set) {
		WriteProcessMemory(process_, reinterpret_cast<void *>(static_cast<uintptr_t>(buffer)), &answer.flags,
		                   sizeof(answer.flags), nullptr);
	}
	if (!answer.result) {
		// The thread's last error lives in its TEB, at 0x34 on x86.
		const uintptr_t teb = ThreadEnvironmentBlock(thread->second);
		if (teb) {
			WriteProcessMemory(process_, reinterpret_cast<void *>(teb + 0x34), &answer.error, sizeof(answer.error),
			                   nullptr);
		}
	}
	const DWORD arguments = hit->set ? 3 : 4;
	context.Eax = static_cast<DWORD>(answer.result);
	context.Eip = stack[0];
	context.Esp += 4 * (1 + arguments);
	SetThreadContext(thread->second, &context);
	return DBG_CONTINUE;
}

void MitigationWatch::Run(std::wstring program, std::wstring package_root)
{
	testsupport::ProvideSettingsFolder(package_root);
	std::wstring previous(32767, L'\0');
	previous.resize(GetEnvironmentVariableW(L"MISTPANE_PACKAGE_ROOT", previous.data(), 32767));
	SetEnvironmentVariableW(L"MISTPANE_PACKAGE_ROOT", package_root.c_str());
	std::wstring command = L"\"" + program + L"\"";
	STARTUPINFOW startup = {};
	startup.cb = sizeof(startup);
	PROCESS_INFORMATION info = {};
	const bool ok = CreateProcessW(nullptr, command.data(), nullptr, nullptr, FALSE, DEBUG_ONLY_THIS_PROCESS, nullptr,
	                               nullptr, &startup, &info);
	SetEnvironmentVariableW(L"MISTPANE_PACKAGE_ROOT", previous.empty() ? nullptr : previous.c_str());
	{
		std::scoped_lock lock(mutex_);
		launched_ = true;
		started_ = ok;
		pid_ = info.dwProcessId;
	}
	changed_.notify_all();
	if (!ok) {
		return;
	}
	CloseHandle(info.hThread);
	CloseHandle(info.hProcess);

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
			if (event.u.CreateProcessInfo.hFile) {
				CloseHandle(event.u.CreateProcessInfo.hFile);
			}
			break;
		case CREATE_THREAD_DEBUG_EVENT:
			threads_[event.dwThreadId] = event.u.CreateThread.hThread;
			break;
		case EXIT_THREAD_DEBUG_EVENT:
			threads_.erase(event.dwThreadId);
			break;
		case LOAD_DLL_DEBUG_EVENT:
			if (event.u.LoadDll.hFile) {
				OnLoad(event.u.LoadDll);
				CloseHandle(event.u.LoadDll.hFile);
			}
			break;
		case EXCEPTION_DEBUG_EVENT: {
			const auto &record = event.u.Exception.ExceptionRecord;
			const auto address = reinterpret_cast<uintptr_t>(record.ExceptionAddress);
			if (record.ExceptionCode == EXCEPTION_BREAKPOINT) {
				status = OnBreakpoint(event.dwThreadId, address);
				if (status == DBG_EXCEPTION_NOT_HANDLED && !loader_breakpoint_seen_) {
					loader_breakpoint_seen_ = true;
					status = DBG_CONTINUE; // the loader's own, before the program runs
				}
			} else if (record.ExceptionCode == EXCEPTION_SINGLE_STEP && stepping_.count(event.dwThreadId)) {
				WriteByte(stepping_[event.dwThreadId], 0xCC);
				stepping_.erase(event.dwThreadId);
			} else {
				status = DBG_EXCEPTION_NOT_HANDLED;
			}
			break;
		}
		case EXIT_PROCESS_DEBUG_EVENT: {
			std::scoped_lock lock(mutex_);
			exited_ = true;
			exit_code_ = event.u.ExitProcess.dwExitCode;
			done = true;
			break;
		}
		default:
			break;
		}
		ContinueDebugEvent(event.dwProcessId, event.dwThreadId, status);
		if (done) {
			changed_.notify_all();
		}
	}
}
