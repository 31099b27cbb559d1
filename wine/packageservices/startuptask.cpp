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
// Asynchronous operations complete on a thread of the stand-in's own, like
// the platform's.
#include <shlobj.h>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <wrl/client.h>

#include "packageservices.hpp"
#include "platform/winrtstartuptask.hpp"
#include "winrtobject.hpp"

using Microsoft::WRL::ComPtr;
using namespace winrt_abi;

namespace
{

constexpr wchar_t kTaskId[] = L"MistpaneStartup";
constexpr HRESULT kBounds = static_cast<HRESULT>(0x8000000B);
constexpr HRESULT kIllegalMethodCall = static_cast<HRESULT>(0x8000000E);
constexpr HRESULT kIllegalDelegateAssignment = static_cast<HRESULT>(0x80000018);

std::wstring SettingsFile()
{
	return standin::PackageRoot() + L"\\StartupTask.ini";
}

int Setting(const wchar_t *name, int fallback)
{
	return static_cast<int>(GetPrivateProfileIntW(L"StartupTask", name, fallback, SettingsFile().c_str()));
}

// Only one thread at a time changes the state.
std::mutex state_lock;

void StoreState(StartupTaskState state)
{
	SHCreateDirectoryExW(nullptr, standin::PackageRoot().c_str(), nullptr);
	WritePrivateProfileStringW(L"StartupTask", L"State", std::to_wstring(static_cast<int>(state)).c_str(),
	                           SettingsFile().c_str());
}

// Completes the asynchronous operations, each after its delay, on the
// system's thread pool, as the platform does: one thread of its own waits out
// the delays and lives as long as the process. (A new thread per operation
// would be simpler, but a thread that is still ending when the process exits
// can leave the loader lock held and hang the exit.) A completion handler that
// blocks, say in a message box, holds up only its own pool thread.
class Completer
{
public:
	static void Run(DWORD delay_ms, std::function<void()> work)
	{
		static Completer *const completer = new Completer; // never destroyed, like its thread
		completer->Add(Clock::now() + std::chrono::milliseconds(delay_ms), std::move(work));
	}

private:
	using Clock = std::chrono::steady_clock;

	Completer()
	{
		std::thread([this] { Loop(); }).detach();
	}

	void Add(Clock::time_point due, std::function<void()> work)
	{
		{
			std::scoped_lock guard(lock_);
			queue_.emplace(due, std::move(work));
		}
		changed_.notify_one();
	}

	void Loop()
	{
		std::unique_lock guard(lock_);
		for (;;) {
			if (queue_.empty()) {
				changed_.wait(guard);
				continue;
			}
			const auto next = queue_.begin();
			if (Clock::now() < next->first) {
				changed_.wait_until(guard, next->first);
				continue;
			}
			auto *work = new std::function<void()>(std::move(next->second));
			queue_.erase(next);
			if (!TrySubmitThreadpoolCallback(RunWork, work, nullptr)) {
				guard.unlock();
				RunWork(nullptr, work);
				guard.lock();
			}
		}
	}

	static void CALLBACK RunWork(PTP_CALLBACK_INSTANCE, void *context)
	{
		std::unique_ptr<std::function<void()>> work(static_cast<std::function<void()> *>(context));
		(*work)();
	}

	std::mutex lock_;
	std::condition_variable changed_;
	std::multimap<Clock::time_point, std::function<void()>> queue_;
};

template <typename T>
using Held = std::conditional_t<std::is_pointer_v<AbiType<T>>, ComPtr<std::remove_pointer_t<AbiType<T>>>, AbiType<T>>;

template <typename T> class AsyncOperation final : public IAsyncOperation<T>, public IAsyncInfo
{
public:
	AsyncOperation() : id_(++next_id) { ++standin::live_objects; }
	AsyncOperation(const AsyncOperation &) = delete;
	AsyncOperation &operator=(const AsyncOperation &) = delete;

	HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void **out) override
	{
		if (!out) {
			return E_POINTER;
		}
		*out = nullptr;
		if (iid == __uuidof(IUnknown) || iid == __uuidof(IInspectable) || iid == __uuidof(IAgileObject) ||
		    iid == IAsyncOperation<T>::Id()) {
			*out = static_cast<IAsyncOperation<T> *>(this);
		} else if (iid == __uuidof(IAsyncInfo)) {
			*out = static_cast<IAsyncInfo *>(this);
		} else {
			return E_NOINTERFACE;
		}
		AddRef();
		return S_OK;
	}
	ULONG STDMETHODCALLTYPE AddRef() override { return InterlockedIncrement(&references_); }
	ULONG STDMETHODCALLTYPE Release() override
	{
		const ULONG left = InterlockedDecrement(&references_);
		if (left == 0) {
			--standin::live_objects;
			delete this;
		}
		return left;
	}
	HRESULT STDMETHODCALLTYPE GetIids(ULONG *count, IID **iids) override
	{
		if (!count || !iids) {
			return E_POINTER;
		}
		auto *list = static_cast<IID *>(CoTaskMemAlloc(2 * sizeof(IID)));
		if (!list) {
			return E_OUTOFMEMORY;
		}
		list[0] = IAsyncOperation<T>::Id();
		list[1] = __uuidof(IAsyncInfo);
		*count = 2;
		*iids = list;
		return S_OK;
	}
	HRESULT STDMETHODCALLTYPE GetRuntimeClassName(HSTRING *name) override
	{
		const std::string signature = IAsyncOperation<T>::Signature();
		return standin::MakeHString(std::wstring(signature.begin(), signature.end()), name);
	}
	HRESULT STDMETHODCALLTYPE GetTrustLevel(TrustLevel *level) override
	{
		if (!level) {
			return E_POINTER;
		}
		*level = BaseTrust;
		return S_OK;
	}

	// An operation takes one handler; one attached after completion runs at
	// once, on the caller's thread.
	HRESULT STDMETHODCALLTYPE put_Completed(AsyncOperationCompletedHandler<T> *handler) override
	{
		std::unique_lock guard(lock_);
		if (handler_ || handler_taken_) {
			return kIllegalDelegateAssignment;
		}
		handler_ = handler;
		if (status_ == AsyncStatus::Started) {
			return S_OK;
		}
		handler_taken_ = true;
		const AsyncStatus status = status_;
		guard.unlock();
		handler->Invoke(this, status);
		return S_OK;
	}
	HRESULT STDMETHODCALLTYPE get_Completed(AsyncOperationCompletedHandler<T> **handler) override
	{
		if (!handler) {
			return E_POINTER;
		}
		std::scoped_lock guard(lock_);
		*handler = handler_.Get();
		if (*handler) {
			(*handler)->AddRef();
		}
		return S_OK;
	}
	HRESULT STDMETHODCALLTYPE GetResults(AbiType<T> *results) override
	{
		if (!results) {
			return E_POINTER;
		}
		std::scoped_lock guard(lock_);
		if (status_ == AsyncStatus::Error) {
			return error_;
		}
		if (status_ != AsyncStatus::Completed) {
			return kIllegalMethodCall;
		}
		if constexpr (std::is_pointer_v<AbiType<T>>) {
			*results = result_.Get();
			if (*results) {
				(*results)->AddRef();
			}
		} else {
			*results = result_;
		}
		return S_OK;
	}

	HRESULT STDMETHODCALLTYPE get_Id(UINT32 *id) override
	{
		if (!id) {
			return E_POINTER;
		}
		*id = id_;
		return S_OK;
	}
	HRESULT STDMETHODCALLTYPE get_Status(AsyncStatus *status) override
	{
		if (!status) {
			return E_POINTER;
		}
		std::scoped_lock guard(lock_);
		*status = status_;
		return S_OK;
	}
	HRESULT STDMETHODCALLTYPE get_ErrorCode(HRESULT *error) override
	{
		if (!error) {
			return E_POINTER;
		}
		std::scoped_lock guard(lock_);
		*error = status_ == AsyncStatus::Error ? error_ : S_OK;
		return S_OK;
	}
	HRESULT STDMETHODCALLTYPE Cancel() override
	{
		Finish(AsyncStatus::Canceled, HRESULT_FROM_WIN32(ERROR_CANCELLED), Held<T>{});
		return S_OK;
	}
	HRESULT STDMETHODCALLTYPE Close() override { return S_OK; }

	// Runs `work` on the completing thread after the configured delay and
	// completes with what it yields, or fails with its HRESULT.
	template <typename Work> void Start(Work work)
	{
		const DWORD delay = static_cast<DWORD>(Setting(L"DelayMs", 20));
		ComPtr<AsyncOperation> self(this);
		Completer::Run(delay, [self, work = std::move(work)]() mutable {
			Held<T> result{};
			const HRESULT hr = work(result);
			if (FAILED(hr)) {
				self->Finish(AsyncStatus::Error, hr, Held<T>{});
			} else {
				self->Finish(AsyncStatus::Completed, S_OK, std::move(result));
			}
		});
	}

private:
	~AsyncOperation() = default;

	void Finish(AsyncStatus status, HRESULT error, Held<T> result)
	{
		ComPtr<AsyncOperationCompletedHandler<T>> handler;
		{
			std::scoped_lock guard(lock_);
			if (status_ != AsyncStatus::Started) {
				return;
			}
			status_ = status;
			error_ = error;
			result_ = std::move(result);
			if (handler_ && !handler_taken_) {
				handler_taken_ = true;
				handler = handler_;
			}
		}
		if (handler) {
			handler->Invoke(this, status);
		}
	}

	static inline std::atomic<UINT32> next_id = 0;
	LONG references_ = 1;
	const UINT32 id_;
	std::mutex lock_;
	AsyncStatus status_ = AsyncStatus::Started;
	HRESULT error_ = S_OK;
	Held<T> result_{};
	ComPtr<AsyncOperationCompletedHandler<T>> handler_;
	bool handler_taken_ = false;
};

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
		request->Start([](StartupTaskState &result) {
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

class TaskList final : public IVectorView<StartupTask>
{
public:
	explicit TaskList(std::vector<ComPtr<IStartupTask>> tasks) : tasks_(std::move(tasks)) { ++standin::live_objects; }
	TaskList(const TaskList &) = delete;
	TaskList &operator=(const TaskList &) = delete;

	HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void **out) override
	{
		if (!out) {
			return E_POINTER;
		}
		*out = nullptr;
		if (iid == __uuidof(IUnknown) || iid == __uuidof(IInspectable) || iid == __uuidof(IAgileObject) ||
		    iid == IVectorView<StartupTask>::Id()) {
			*out = static_cast<IVectorView<StartupTask> *>(this);
			AddRef();
			return S_OK;
		}
		return E_NOINTERFACE;
	}
	ULONG STDMETHODCALLTYPE AddRef() override { return InterlockedIncrement(&references_); }
	ULONG STDMETHODCALLTYPE Release() override
	{
		const ULONG left = InterlockedDecrement(&references_);
		if (left == 0) {
			--standin::live_objects;
			delete this;
		}
		return left;
	}
	HRESULT STDMETHODCALLTYPE GetIids(ULONG *count, IID **iids) override
	{
		if (!count || !iids) {
			return E_POINTER;
		}
		auto *list = static_cast<IID *>(CoTaskMemAlloc(sizeof(IID)));
		if (!list) {
			return E_OUTOFMEMORY;
		}
		list[0] = IVectorView<StartupTask>::Id();
		*count = 1;
		*iids = list;
		return S_OK;
	}
	HRESULT STDMETHODCALLTYPE GetRuntimeClassName(HSTRING *name) override
	{
		const std::string signature = IVectorView<StartupTask>::Signature();
		return standin::MakeHString(std::wstring(signature.begin(), signature.end()), name);
	}
	HRESULT STDMETHODCALLTYPE GetTrustLevel(TrustLevel *level) override
	{
		if (!level) {
			return E_POINTER;
		}
		*level = BaseTrust;
		return S_OK;
	}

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

	LONG references_ = 1;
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
		request->Start([](ComPtr<IVectorView<StartupTask>> &result) {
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
		request->Start([wanted](ComPtr<IStartupTask> &result) {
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
