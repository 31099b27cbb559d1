// A tiny program with known calls of SetWindowCompositionAttribute, resolved
// by name as Mistpane does, to prove the accent observer against.
//   swca-probe table         the calls of kProbeRecords, then kProbeThreadCalls from a second thread
//   swca-probe repeat N      N calls in a row
//   swca-probe exception     raises an exception it handles itself, then one call
// The exit code is the number of calls made (plus kProbeLostException when
// the exception never reached the probe's handler).
#include <windows.h>

#include <cstdlib>
#include <cwchar>
#include <thread>

#include "probe_records.hpp"

namespace
{

struct Data {
	int32_t attribute;
	void *data;
	uint32_t size;
};
using Entry = BOOL(WINAPI *)(HWND, Data *);

Entry Resolve()
{
	return reinterpret_cast<Entry>(
	    reinterpret_cast<void *>(GetProcAddress(GetModuleHandleW(L"user32.dll"), "SetWindowCompositionAttribute")));
}

void Call(Entry entry, uintptr_t window, int32_t attribute, uint32_t size, int32_t state, int32_t flags,
          uint32_t gradient, int32_t animation)
{
	int32_t policy[4] = {state, flags, int32_t(gradient), animation};
	Data data{attribute, policy, size};
	entry(reinterpret_cast<HWND>(window), &data);
}

constexpr DWORD kOwnException = 0xE0005157;
volatile LONG handled = 0;

LONG CALLBACK Handler(EXCEPTION_POINTERS *pointers)
{
	if (pointers->ExceptionRecord->ExceptionCode != kOwnException) {
		return EXCEPTION_CONTINUE_SEARCH;
	}
	handled = 1;
	return EXCEPTION_CONTINUE_EXECUTION;
}

} // namespace

int wmain(int argc, wchar_t **argv)
{
	// Load user32 the way a GUI program has it: mapped at start-up.
	GetSystemMetrics(SM_CXSCREEN);
	const Entry entry = Resolve();
	if (!entry || argc < 2) {
		return -1;
	}
	int calls = 0;
	if (std::wcscmp(argv[1], L"table") == 0) {
		for (const auto &r : kProbeRecords) {
			Call(entry, r.window, r.attribute, r.size, r.state, r.flags, r.gradient, r.animation);
			++calls;
		}
		std::thread([&] {
			for (int i = 0; i < kProbeThreadCalls; ++i) {
				Call(entry, kProbeThreadWindow, 19, 16, 3, 2, 0x80000000u + i, 0);
			}
		}).join();
		calls += kProbeThreadCalls;
	} else if (std::wcscmp(argv[1], L"repeat") == 0 && argc >= 3) {
		const int count = _wtoi(argv[2]);
		for (int i = 0; i < count; ++i) {
			Call(entry, 0x30000 + i, 19, 16, 2, 2, uint32_t(i), 0);
			++calls;
		}
	} else if (std::wcscmp(argv[1], L"exception") == 0) {
		AddVectoredExceptionHandler(1, Handler);
		RaiseException(kOwnException, 0, 0, nullptr);
		Call(entry, 0x40000, 19, 16, 2, 2, 0, 0);
		++calls;
		if (!handled) {
			calls += kProbeLostException;
		}
	}
	return calls;
}
