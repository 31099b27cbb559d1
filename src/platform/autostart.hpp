#pragma once
#include <windows.h>
#include <wrl/client.h>

#include <exception>
#include <functional>

#include "platform/winrtstartuptask.hpp"

// The package's startup task, which starts us at sign-in; without a package,
// the current user's Run key (RunKey) in its place, with the same states. Every
// operation is asynchronous: it runs on the caller's thread until the system
// operation it waits for, then finishes on the thread that completes that
// operation (or at once on the caller's thread once the task is known, and
// always with the Run key). No call waits for the system, but a failed change
// shows a warning box, which waits for the user on whichever of those threads
// finishes it: the menu (tray/autostartitem.hpp) runs its toggle on a command
// thread of its own for that reason.
namespace Autostart
{
using winrt_abi::StartupTaskState;

// The package's first startup task, asked for once per process and kept; a
// failed attempt keeps nothing, so the next call asks again. Concurrent first
// requests share one system request. `done` gets S_OK and the task, or the
// failure (E_BOUNDS when the package declares no task).
void GetStartupTask(std::function<void(HRESULT, Microsoft::WRL::ComPtr<winrt_abi::IStartupTask>)> done);

// The task's state; never fails: any error is logged and gives Disabled.
void GetStartupState(std::function<void(StartupTaskState)> done);

// Enables (Enabled) or disables (Disabled) the task. An enable request the
// system answers with another state gets one plain log line; an error gets a
// warning box. `done`, when given, gets null, or for any other state an
// std::invalid_argument.
void SetStartupState(StartupTaskState state, std::function<void(std::exception_ptr)> done = {});
} // namespace Autostart
