#include "main/takeover.hpp"

#include <chrono>

#include "diagnostics/errorreporting.hpp"
#include "diagnostics/msplog.hpp"
#include "platform/instance.hpp"
#include "windows/window.hpp"

namespace
{
// How long a start waits for the running instance to end, and how often it
// looks again meanwhile. An instance steps down within a few hundred
// milliseconds; one that does not answer in this time is hung, and we start
// beside it rather than not at all.
constexpr auto kTakeOverLimit = std::chrono::seconds(10);
constexpr DWORD kTakeOverPoll = 50;
} // namespace

// The request is posted, not sent: a send to an instance that does not answer
// (stopped, or stuck in a long call) times out and is never delivered, so
// once that instance ran again it would keep running beside us. A posted
// request waits in its queue and ends it then, without a save, whatever we
// did meanwhile. For the same reason an instance that started beside a hung
// one holds no instance mutex: the start after it finds the mutex free and
// still asks whatever instance window is there to step down.
TakeOverResult TakeOver(WPARAM why)
{
	win32::IsSingleInstance(); // opens the instance mutex
	const win32::StartOrder order;
	const UINT step_down = RegisterWindowMessageW(L"NewMSPInstance");
	const auto until = std::chrono::steady_clock::now() + kTakeOverLimit;
	HWND asked = nullptr;
	const auto ask = [&] {
		const Window old_instance = Window::Find(L"TrayWindow", L"Mistpane");
		if (old_instance && old_instance.handle() != asked) {
			if (PostMessageW(old_instance, step_down, why, 0)) {
				asked = old_instance.handle();
			} else {
				LastErrorHandle(ErrorLevel::Log, L"Failed to ask the running instance to step down.");
			}
		}
	};
	while (!win32::AcquireInstance(kTakeOverPoll)) {
		if (order.Superseded()) {
			return {false, asked != nullptr};
		}
		if (std::chrono::steady_clock::now() > until) {
			Log::OutputMessage(L"The running instance did not step down in time; starting beside it.");
			return {true, asked != nullptr};
		}
		ask();
	}
	ask();
	return {true, asked != nullptr};
}
