#include "platform/autostart.hpp"

#include <roapi.h>
#include <winstring.h>

#include <mutex>
#include <stdexcept>
#include <utility>
#include <vector>

#include "diagnostics/errorreporting.hpp"
#include "diagnostics/msplog.hpp"
#include "diagnostics/packageidentity.hpp"
#include "diagnostics/winrterror.hpp"
#include "platform/runkey.hpp"
#include "platform/win32.hpp"
#include "platform/winrtasync.hpp"

using Microsoft::WRL::ComPtr;
using winrt_abi::IStartupTask;
using winrt_abi::IVectorView;
using winrt_abi::StartupTask;
using winrt_abi::StartupTaskState;

namespace
{
using TaskCallback = std::function<void(HRESULT, ComPtr<IStartupTask>)>;

// The task once known, and who waits for the request in flight. A failed
// request stores nothing, so the next caller starts a new one.
struct TaskCache {
	std::mutex lock;
	ComPtr<IStartupTask> task;
	bool requesting = false;
	std::vector<TaskCallback> waiting;
};

// Never destroyed: completions may still arrive on system threads while the
// process exits, and the task must not be released after the runtime is gone.
TaskCache &Cache()
{
	static TaskCache *const cache = new TaskCache;
	return *cache;
}

void FinishRequest(HRESULT hr, const ComPtr<IStartupTask> &task)
{
	std::vector<TaskCallback> waiting;
	{
		TaskCache &cache = Cache();
		std::scoped_lock guard(cache.lock);
		if (SUCCEEDED(hr)) {
			cache.task = task;
		}
		cache.requesting = false;
		waiting.swap(cache.waiting);
	}
	for (auto &callback : waiting) {
		callback(hr, task);
	}
}

void RequestTask()
{
	using winrt_abi::RuntimeClass_StartupTask;
	HSTRING_HEADER header;
	HSTRING name;
	HRESULT hr =
	    WindowsCreateStringReference(RuntimeClass_StartupTask, ARRAYSIZE(RuntimeClass_StartupTask) - 1, &header, &name);
	ComPtr<winrt_abi::IStartupTaskStatics> statics;
	if (SUCCEEDED(hr)) {
		hr = RoGetActivationFactory(name, __uuidof(winrt_abi::IStartupTaskStatics),
		                            reinterpret_cast<void **>(statics.GetAddressOf()));
	}
	ComPtr<winrt_abi::IAsyncOperation<IVectorView<StartupTask>>> operation;
	if (SUCCEEDED(hr)) {
		hr = statics->GetForCurrentPackageAsync(operation.GetAddressOf());
	}
	if (FAILED(hr)) {
		FinishRequest(hr, nullptr);
		return;
	}
	winrt_abi::OnCompleted<IVectorView<StartupTask>>(
	    operation.Get(), [](HRESULT hr, ComPtr<IVectorView<StartupTask>> tasks) {
		    ComPtr<IStartupTask> task;
		    UINT32 count = 0;
		    if (SUCCEEDED(hr)) {
			    hr = tasks->get_Size(&count);
		    }
		    if (SUCCEEDED(hr)) {
			    // The package declares no task at all.
			    hr = count == 0 ? winrt_abi::kBoundsError : tasks->GetAt(0, task.GetAddressOf());
		    }
		    if (SUCCEEDED(hr) && !task) {
			    hr = E_POINTER;
		    }
		    FinishRequest(hr, task);
	    });
}

// A macro rather than a function, so each failure logs its own line.
#define ReportChangeFailure(hr) ErrorHandle((hr), ErrorLevel::Error, ReportText(IDS_ERR_STARTUP_CHANGE))

// Without a package there is no startup task: the Run key stands in for it,
// with the same states, texts and reports. The run's paths have settled the
// question before the menu exists; should it still be open, the package's
// way is tried and reports what fails.
bool UsesRunKey()
{
	try {
		return !HasPackageIdentity();
	} catch (const WinRtError &) {
		return false;
	}
}

StartupTaskState RunKeyState()
{
	StartupTaskState state;
	if (!ErrorHandle(RunKey::GetState(win32::GetExeLocation(), state), ErrorLevel::Log,
	                 L"Getting startup task state failed.")) {
		state = StartupTaskState::Disabled;
	}
	return state;
}

// Synchronous: registry calls do not wait for anyone.
std::exception_ptr SetRunKeyState(StartupTaskState state)
{
	switch (state) {
	case StartupTaskState::Enabled:
		if (RunKeyState() == StartupTaskState::DisabledByUser) {
			// Task Manager's switch stands, as it does for the package's task.
			Log::OutputMessage(L"Failed to change startup state.");
		} else {
			ReportChangeFailure(RunKey::Enable(win32::GetExeLocation()));
		}
		return nullptr;
	case StartupTaskState::Disabled:
		ReportChangeFailure(RunKey::Disable());
		return nullptr;
	default:
		return std::make_exception_ptr(std::invalid_argument("Can only set state to enabled or disabled"));
	}
}
} // namespace

namespace Autostart
{

void GetStartupTask(TaskCallback done)
{
	TaskCache &cache = Cache();
	{
		std::unique_lock guard(cache.lock);
		if (cache.task) {
			ComPtr<IStartupTask> task = cache.task;
			guard.unlock();
			done(S_OK, std::move(task));
			return;
		}
		cache.waiting.push_back(std::move(done));
		if (cache.requesting) {
			return;
		}
		cache.requesting = true;
	}
	RequestTask();
}

void GetStartupState(std::function<void(StartupTaskState)> done)
{
	if (UsesRunKey()) {
		done(RunKeyState());
		return;
	}
	GetStartupTask([done = std::move(done)](HRESULT hr, ComPtr<IStartupTask> task) {
		StartupTaskState state = StartupTaskState::Disabled;
		if (SUCCEEDED(hr)) {
			hr = task->get_State(&state);
		}
		if (FAILED(hr)) {
			ErrorHandle(hr, ErrorLevel::Log, L"Getting startup task state failed.");
			state = StartupTaskState::Disabled;
		}
		done(state);
	});
}

void SetStartupState(StartupTaskState state, std::function<void(std::exception_ptr)> done)
{
	auto finish = [done = std::move(done)](std::exception_ptr error) {
		if (done) {
			done(std::move(error));
		}
	};
	if (UsesRunKey()) {
		finish(SetRunKeyState(state));
		return;
	}
	GetStartupTask([state, finish](HRESULT hr, ComPtr<IStartupTask> task) {
		if (FAILED(hr)) {
			ReportChangeFailure(hr);
			finish(nullptr);
			return;
		}
		switch (state) {
		case StartupTaskState::Enabled: {
			ComPtr<winrt_abi::IAsyncOperation<StartupTaskState>> operation;
			hr = task->RequestEnableAsync(operation.GetAddressOf());
			if (FAILED(hr)) {
				ReportChangeFailure(hr);
				finish(nullptr);
				return;
			}
			winrt_abi::OnCompleted<StartupTaskState>(operation.Get(), [finish](HRESULT hr, StartupTaskState result) {
				if (FAILED(hr)) {
					ReportChangeFailure(hr);
				} else if (result != StartupTaskState::Enabled) {
					// The user or a policy said no; that is their choice, not an error.
					Log::OutputMessage(L"Failed to change startup state.");
				}
				finish(nullptr);
			});
			return;
		}
		case StartupTaskState::Disabled:
			ReportChangeFailure(task->Disable());
			finish(nullptr);
			return;
		default:
			finish(std::make_exception_ptr(std::invalid_argument("Can only set state to enabled or disabled")));
			return;
		}
	});
}

} // namespace Autostart
