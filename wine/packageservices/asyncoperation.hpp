#pragma once
// The generic half of the stand-ins' asynchronous operations: an
// IAsyncOperation<T> whose work runs after a delay on the system's thread
// pool, as the platform's operations complete, with the one completion
// handler the interface allows.
#include <windows.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <type_traits>
#include <utility>

#include <wrl/client.h>

#include "platform/winrtasync.hpp"
#include "standinobject.hpp"

namespace standin
{

using winrt_abi::AbiType;
using winrt_abi::AsyncOperationCompletedHandler;
using winrt_abi::AsyncStatus;
using winrt_abi::IAsyncInfo;
using winrt_abi::IAsyncOperation;

constexpr HRESULT kIllegalMethodCall = static_cast<HRESULT>(0x8000000E);
constexpr HRESULT kIllegalDelegateAssignment = static_cast<HRESULT>(0x80000018);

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
using Held = std::conditional_t<std::is_pointer_v<AbiType<T>>,
                                Microsoft::WRL::ComPtr<std::remove_pointer_t<AbiType<T>>>, AbiType<T>>;

// One asynchronous operation yielding a T, completed by Start's work.
template <typename T> class AsyncOperation final : public standin::Object<IAsyncOperation<T>, IAsyncInfo>
{
public:
	AsyncOperation() : standin::Object<IAsyncOperation<T>, IAsyncInfo>(Signature()), id_(++next_id) {}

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

	// Runs `work` on the completing thread after `delay_ms` and completes
	// with what it yields, or fails with its HRESULT.
	template <typename Work> void Start(DWORD delay_ms, Work work)
	{
		const DWORD delay = delay_ms;
		Microsoft::WRL::ComPtr<AsyncOperation> self(this);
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

	static std::wstring Signature()
	{
		const std::string signature = IAsyncOperation<T>::Signature();
		return std::wstring(signature.begin(), signature.end());
	}

	void Finish(AsyncStatus status, HRESULT error, Held<T> result)
	{
		Microsoft::WRL::ComPtr<AsyncOperationCompletedHandler<T>> handler;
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
	const UINT32 id_;
	std::mutex lock_;
	AsyncStatus status_ = AsyncStatus::Started;
	HRESULT error_ = S_OK;
	Held<T> result_{};
	Microsoft::WRL::ComPtr<AsyncOperationCompletedHandler<T>> handler_;
	bool handler_taken_ = false;
};

} // namespace standin
