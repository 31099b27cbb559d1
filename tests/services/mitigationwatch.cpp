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
	std::wstring file = testsupport::ModulePath(module);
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

std::wstring BaseName(const std::wstring &path)
{
	std::wstring name = path.substr(path.find_last_of(L"\\/") + 1);
	std::transform(name.begin(), name.end(), name.begin(), [](wchar_t c) { return std::towlower(c); });
	return name;
}

} // namespace

MitigationWatch::MitigationWatch(std::wstring program, std::wstring package_root, Decide decide)
    : decide_(std::move(decide)),
      loop_(
          [&] {
	          testsupport::ProvideSettingsFolder(package_root);
	          testsupport::Launch launch(std::move(program));
	          launch.package_root = std::move(package_root);
	          return launch;
          }(),
          testsupport::DebugLoop::Hooks{[this](uintptr_t base, const std::wstring &path) { OnLoad(base, path); },
                                        [this](DWORD, HANDLE thread, uintptr_t address, CONTEXT &context) {
	                                        return OnHit(thread, address, context);
                                        },
                                        {},
                                        {}})
{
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

void MitigationWatch::OnLoad(uintptr_t base, const std::wstring &path)
{
	const std::wstring name = BaseName(path);
	for (const bool set : {false, true}) {
		const ExportLocation location = Locate(set ? "SetProcessMitigationPolicy" : "GetProcessMitigationPolicy");
		if (location.module.empty() || location.module != name) {
			continue;
		}
		const uintptr_t address = base + location.offset;
		if (loop_.Arm(address)) {
			breakpoints_[address] = set;
			std::scoped_lock lock(mutex_);
			++armed_count_;
		}
	}
}

testsupport::DebugLoop::Then MitigationWatch::OnHit(HANDLE thread, uintptr_t address, CONTEXT &context)
{
	const bool set = breakpoints_.at(address);
	// Stack on entry: return address, then the arguments (stdcall).
	DWORD stack[5] = {};
	loop_.Read(context.Esp, stack, sizeof(stack));
	MitigationCall call{set, 0, 0, 0};
	DWORD buffer = 0;
	if (set) { // (policy, buffer, length)
		call.policy = static_cast<int>(stack[1]);
		buffer = stack[2];
		call.length = stack[3];
		loop_.Read(buffer, &call.flags, sizeof(call.flags));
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
		return testsupport::DebugLoop::Then::Step;
	}

	// Answer for the function and return straight to its caller.
	if (answer.result && !set) {
		loop_.Write(buffer, &answer.flags, sizeof(answer.flags));
	}
	if (!answer.result) {
		// The thread's last error lives in its TEB, at 0x34 on x86.
		if (const uintptr_t teb = ThreadEnvironmentBlock(thread)) {
			loop_.Write(teb + 0x34, &answer.error, sizeof(answer.error));
		}
	}
	const DWORD arguments = set ? 3 : 4;
	context.Eax = static_cast<DWORD>(answer.result);
	context.Eip = stack[0];
	context.Esp += 4 * (1 + arguments);
	return testsupport::DebugLoop::Then::Resume;
}
