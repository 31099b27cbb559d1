/*
 * Turns hits on a breakpoint in another process into a list of decoded calls that a test can query
 * or wait on. The debugger loop drives it through hooks: a module load places the breakpoint, each
 * hit copies the arguments out of the program's memory, and the exit releases waiters. Hook
 * results and the query methods meet in fields guarded by mutex_, with changed_ signalled on a new
 * call or on exit.
 */
#include "observer.hpp"

#include <cwctype>

#include "testsupport.hpp"

namespace
{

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

// The leading backslash in the tail keeps a name such as myuser32.dll from matching, and the size
// test keeps the unsigned subtraction from wrapping on short paths.
bool EndsWithUser32(std::wstring path)
{
	for (auto &c : path) {
		c = static_cast<wchar_t>(std::towlower(c));
	}
	const std::wstring tail = L"\\user32.dll";
	return path.size() >= tail.size() && path.compare(path.size() - tail.size(), tail.size(), tail) == 0;
}

LARGE_INTEGER Frequency()
{
	LARGE_INTEGER frequency;
	QueryPerformanceFrequency(&frequency);
	return frequency;
}

LARGE_INTEGER Now()
{
	LARGE_INTEGER now;
	QueryPerformanceCounter(&now);
	return now;
}

} // namespace

std::wstring ExecutableFolder()
{
	const std::wstring path = testsupport::ModulePath();
	// With no backslash, npos + 1 wraps to 0 and the result is empty.
	return path.substr(0, path.find_last_of(L'\\') + 1);
}

// The hooks capture this while the object is still being built; that works because the fields they
// use are declared before loop_ and so already initialised.
AccentObserver::AccentObserver(std::wstring program, std::wstring arguments, std::wstring directory)
    : frequency_(Frequency()), start_(Now()),
      loop_(testsupport::Launch(std::move(program), std::move(arguments), std::move(directory)),
            testsupport::DebugLoop::Hooks{
                [this](uintptr_t base, const std::wstring &path) { on_load(base, path); },
                [this](DWORD thread_id, HANDLE, uintptr_t, CONTEXT &context) { return on_hit(thread_id, context); },
                [this](std::wstring line) {
	                std::lock_guard lock(mutex_);
	                output_.push_back(std::move(line));
                },
                [this] { on_exit(); }})
{
}

AccentObserver::~AccentObserver()
{
	terminate();
}

double AccentObserver::now_ms() const
{
	// Converting to double first keeps the fraction: 25000 ticks at 10000000 per second give 2.5
	// ms.
	return double(Now().QuadPart - start_.QuadPart) * 1000.0 / double(frequency_.QuadPart);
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
	// `done` runs with mutex_ held, so it must use the vector it is given; calling calls() or
	// call_count() from it would lock the same mutex twice.
	changed_.wait_for(lock, std::chrono::milliseconds(timeout_ms), [&] {
		result = done(calls_);
		return result || exited_;
	});
	return result;
}

bool AccentObserver::wait_exit(DWORD timeout_ms, DWORD *exit_code) const
{
	const std::optional<DWORD> code = loop_.WaitExit(timeout_ms);
	// On a timeout the caller's exit_code is left untouched.
	if (code && exit_code) {
		*exit_code = *code;
	}
	return code.has_value();
}

void AccentObserver::on_exit()
{
	std::lock_guard lock(mutex_);
	exited_ = true;
	changed_.notify_all();
}

void AccentObserver::on_load(uintptr_t base, const std::wstring &path)
{
	if (armed() || !EndsWithUser32(path)) {
		return;
	}
	const uintptr_t offset = ExportOffset();
	// mutex_ is taken only after Arm succeeds, so a failed attempt leaves armed_ false and a later
	// load can try again.
	if (offset && loop_.Arm(base + offset)) {
		std::lock_guard lock(mutex_);
		armed_ = true;
	}
}

testsupport::DebugLoop::Then AccentObserver::on_hit(DWORD thread_id, const CONTEXT &context)
{
	AccentCall call;
	call.thread = thread_id;
	call.time_ms = now_ms();
	auto read = [this](uint32_t address, void *into, SIZE_T size) { return loop_.Read(address, into, size); };
	// At the first byte of the export: [esp] is the return address, then the
	// two stdcall arguments.
	uint32_t arguments[2] = {};
	// With Esp at 0x1000, the window is read from 0x1004 and the data pointer from 0x1008.
	if (read(context.Esp + 4, arguments, sizeof(arguments))) {
		call.window = reinterpret_cast<HWND>(uintptr_t(arguments[0]));
		uint32_t data[3] = {}; // attribute, record address, record size
		if (read(arguments[1], data, sizeof(data))) {
			call.attribute = int32_t(data[0]);
			call.data = data[1];
			call.size = data[2];
			int32_t policy[4] = {};
			// A record under 16 bytes leaves has_policy false.
			if (call.attribute == 19 && call.size >= sizeof(policy) && read(call.data, policy, sizeof(policy))) {
				call.has_policy = true;
				call.state = policy[0];
				call.flags = policy[1];
				call.gradient = uint32_t(policy[2]);
				call.animation = policy[3];
			}
		}
	}
	{
		// The call is stored even when a read failed, with the unread fields at their defaults, so
		// the count still matches the hits.
		std::lock_guard lock(mutex_);
		calls_.push_back(call);
		changed_.notify_all();
	}
	return testsupport::DebugLoop::Then::Step;
}
