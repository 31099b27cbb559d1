// Windows.ApplicationModel.StartupTask for Wine: the package's one startup
// task, "MistpaneStartup" as the package manifest declares it. Its state
// lives in <package root>\StartupTask.ini, section [StartupTask], so a test
// can set it and read it back (every read goes to the file):
//   State=0..4         the StartupTaskState (default 0, Disabled)
//   Tasks=0|1          how many tasks the package declares (default 1)
//   RefuseEnable=0|1   1: an enable request is declined, as a user who says
//                      no in the system's prompt: the task becomes
//                      DisabledByUser and the request yields that
//   EnableError=HRESULT, DisableError=HRESULT   the request fails with it
//   DelayMs=n          how long asynchronous operations take (default 20)
// Asynchronous operations complete on the system's thread pool, like the
// platform's (asyncoperation.hpp).
#include <shlobj.h>

#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include <wrl/client.h>

#include "asyncoperation.hpp"
#include "packageservices.hpp"
#include "platform/winrtstartuptask.hpp"
#include "standinobject.hpp"

using Microsoft::WRL::ComPtr;
using namespace winrt_abi;
using standin::AsyncOperation;

namespace
{

constexpr wchar_t kTaskId[] = L"MistpaneStartup";
constexpr HRESULT kBounds = static_cast<HRESULT>(0x8000000B);

std::wstring SettingsFile()
{
	return standin::PackageRoot() + L"\\StartupTask.ini";
}

int Setting(const wchar_t *name, int fallback)
{
	return static_cast<int>(GetPrivateProfileIntW(L"StartupTask", name, fallback, SettingsFile().c_str()));
}

// How long the asynchronous operations take.
DWORD Delay()
{
	return static_cast<DWORD>(Setting(L"DelayMs", 20));
}

// Only one thread at a time changes the state.
std::mutex state_lock;

void StoreState(StartupTaskState state)
{
	SHCreateDirectoryExW(nullptr, standin::PackageRoot().c_str(), nullptr);
	WritePrivateProfileStringW(L"StartupTask", L"State", std::to_wstring(static_cast<int>(state)).c_str(),
	                           SettingsFile().c_str());
}

class Task final : public standin::Object<IStartupTask>
{
public:
	Task() : Object(RuntimeClass_StartupTask) {}

	HRESULT STDMETHODCALLTYPE RequestEnableAsync(IAsyncOperation<StartupTaskState> **operation) override
	{
		if (!operation) {
			return E_POINTER;
		}
		auto *request = new AsyncOperation<StartupTaskState>;
		request->Start(Delay(), [](StartupTaskState &result) {
			const HRESULT error = static_cast<HRESULT>(Setting(L"EnableError", 0));
			if (FAILED(error)) {
				return error;
			}
			std::scoped_lock guard(state_lock);
			result = static_cast<StartupTaskState>(Setting(L"State", 0));
			// Only a plain Disabled task can be switched on; the user's and
			// the policy's decisions stand.
			if (result == StartupTaskState::Disabled) {
				result = Setting(L"RefuseEnable", 0) ? StartupTaskState::DisabledByUser : StartupTaskState::Enabled;
				StoreState(result);
			}
			return S_OK;
		});
		*operation = request;
		return S_OK;
	}
	HRESULT STDMETHODCALLTYPE Disable() override
	{
		const HRESULT error = static_cast<HRESULT>(Setting(L"DisableError", 0));
		if (FAILED(error)) {
			return error;
		}
		std::scoped_lock guard(state_lock);
		if (static_cast<StartupTaskState>(Setting(L"State", 0)) == StartupTaskState::Enabled) {
			StoreState(StartupTaskState::Disabled);
		}
		return S_OK;
	}
	HRESULT STDMETHODCALLTYPE get_State(StartupTaskState *state) override
	{
		if (!state) {
			return E_POINTER;
		}
		*state = static_cast<StartupTaskState>(Setting(L"State", 0));
		return S_OK;
	}
	HRESULT STDMETHODCALLTYPE get_TaskId(HSTRING *id) override { return standin::MakeHString(kTaskId, id); }
};

class TaskList final : public standin::Object<IVectorView<StartupTask>>
{
public:
	explicit TaskList(std::vector<ComPtr<IStartupTask>> tasks) : Object(Signature()), tasks_(std::move(tasks)) {}

	HRESULT STDMETHODCALLTYPE GetAt(UINT32 index, IStartupTask **item) override
	{
		if (!item) {
			return E_POINTER;
		}
		*item = nullptr;
		if (index >= tasks_.size()) {
			return kBounds;
		}
		*item = tasks_[index].Get();
		(*item)->AddRef();
		return S_OK;
	}
	HRESULT STDMETHODCALLTYPE get_Size(UINT32 *size) override
	{
		if (!size) {
			return E_POINTER;
		}
		*size = static_cast<UINT32>(tasks_.size());
		return S_OK;
	}
	HRESULT STDMETHODCALLTYPE IndexOf(IStartupTask *value, UINT32 *index, boolean *found) override
	{
		if (!index || !found) {
			return E_POINTER;
		}
		*index = 0;
		*found = false;
		for (UINT32 i = 0; i < tasks_.size(); ++i) {
			if (tasks_[i].Get() == value) {
				*index = i;
				*found = true;
				break;
			}
		}
		return S_OK;
	}
	HRESULT STDMETHODCALLTYPE GetMany(UINT32 start, UINT32 capacity, IStartupTask **items, UINT32 *actual) override
	{
		if (!actual || (capacity && !items)) {
			return E_POINTER;
		}
		*actual = 0;
		for (UINT32 i = start; i < tasks_.size() && *actual < capacity; ++i) {
			items[(*actual)++] = tasks_[i].Get();
			tasks_[i]->AddRef();
		}
		return S_OK;
	}

private:
	~TaskList() = default;

	static std::wstring Signature()
	{
		const std::string signature = IVectorView<StartupTask>::Signature();
		return std::wstring(signature.begin(), signature.end());
	}

	std::vector<ComPtr<IStartupTask>> tasks_;
};

// The package's tasks as the file declares them (zero or one).
std::vector<ComPtr<IStartupTask>> PackageTasks()
{
	std::vector<ComPtr<IStartupTask>> tasks;
	if (Setting(L"Tasks", 1) > 0) {
		ComPtr<IStartupTask> task;
		*task.GetAddressOf() = new Task; // its first reference
		tasks.push_back(std::move(task));
	}
	return tasks;
}

class Statics final : public standin::Object<IActivationFactory, IStartupTaskStatics>
{
public:
	Statics() : Object(RuntimeClass_StartupTask) {}

	HRESULT STDMETHODCALLTYPE ActivateInstance(IInspectable **instance) override
	{
		if (instance) {
			*instance = nullptr;
		}
		return E_NOTIMPL; // the class has no public constructor
	}

	HRESULT STDMETHODCALLTYPE GetForCurrentPackageAsync(IAsyncOperation<IVectorView<StartupTask>> **operation) override
	{
		if (!operation) {
			return E_POINTER;
		}
		*operation = nullptr;
		if (const HRESULT refused = standin::PackageError(); FAILED(refused)) {
			return refused;
		}
		auto *request = new AsyncOperation<IVectorView<StartupTask>>;
		request->Start(Delay(), [](ComPtr<IVectorView<StartupTask>> &result) {
			*result.GetAddressOf() = new TaskList(PackageTasks());
			return S_OK;
		});
		*operation = request;
		return S_OK;
	}

	HRESULT STDMETHODCALLTYPE GetAsync(HSTRING task_id, IAsyncOperation<StartupTask> **operation) override
	{
		if (!operation) {
			return E_POINTER;
		}
		*operation = nullptr;
		if (const HRESULT refused = standin::PackageError(); FAILED(refused)) {
			return refused;
		}
		const std::wstring wanted = WindowsGetStringRawBuffer(task_id, nullptr);
		auto *request = new AsyncOperation<StartupTask>;
		request->Start(Delay(), [wanted](ComPtr<IStartupTask> &result) {
			auto tasks = PackageTasks();
			if (tasks.empty() || wanted != kTaskId) {
				return E_INVALIDARG;
			}
			result = tasks.front();
			return S_OK;
		});
		*operation = request;
		return S_OK;
	}
};

} // namespace

namespace standin
{

HRESULT MakeStartupTaskFactory(IActivationFactory **factory)
{
	if (!factory) {
		return E_POINTER;
	}
	*factory = new Statics;
	return S_OK;
}

} // namespace standin
