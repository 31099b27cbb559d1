#pragma once
// Completion handlers over the raw asynchronous-operation ABI: the caller
// attaches a callable and never waits.
#include <windows.h>
#include <wrl/client.h>

#include <atomic>
#include <functional>
#include <type_traits>
#include <utility>

#include "platform/winrtstartuptask.hpp"

namespace winrt_abi
{

// Results the Windows Runtime uses that MinGW-w64 does not name.
inline constexpr HRESULT kBoundsError = static_cast<HRESULT>(0x8000000B);       // E_BOUNDS
inline constexpr HRESULT kIllegalMethodCall = static_cast<HRESULT>(0x8000000E); // E_ILLEGAL_METHOD_CALL

// What a callback receives: interface results as an owning pointer, values as they are.
template <typename T>
using AsyncResult = std::conditional_t<std::is_pointer_v<AbiType<T>>,
                                       Microsoft::WRL::ComPtr<std::remove_pointer_t<AbiType<T>>>, AbiType<T>>;

template <typename T> using AsyncCallback = std::function<void(HRESULT, AsyncResult<T>)>;

// Our end of AsyncOperationCompletedHandler<T>. Agile: the operation calls it
// on whatever thread completes it. Calls the callback once, with the result
// or with the failure (the operation's error code; ERROR_CANCELLED when it
// was cancelled).
template <typename T> class CompletionHandler final : public AsyncOperationCompletedHandler<T>
{
public:
	explicit CompletionHandler(AsyncCallback<T> callback) : callback_(std::move(callback)) {}
	CompletionHandler(const CompletionHandler &) = delete;
	CompletionHandler &operator=(const CompletionHandler &) = delete;

	HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void **object) override
	{
		if (!object) {
			return E_POINTER;
		}
		if (riid == __uuidof(IUnknown) || riid == __uuidof(IAgileObject) ||
		    riid == AsyncOperationCompletedHandler<T>::Id()) {
			*object = static_cast<AsyncOperationCompletedHandler<T> *>(this);
			AddRef();
			return S_OK;
		}
		*object = nullptr;
		return E_NOINTERFACE;
	}
	ULONG STDMETHODCALLTYPE AddRef() override { return InterlockedIncrement(&references_); }
	ULONG STDMETHODCALLTYPE Release() override
	{
		const ULONG left = InterlockedDecrement(&references_);
		if (left == 0) {
			delete this;
		}
		return left;
	}

	HRESULT STDMETHODCALLTYPE Invoke(IAsyncOperation<T> *operation, AsyncStatus status) override
	{
		if (called_.exchange(true)) {
			return S_OK;
		}
		HRESULT hr = S_OK;
		AsyncResult<T> result{};
		switch (status) {
		case AsyncStatus::Completed: {
			AbiType<T> raw{};
			hr = operation->GetResults(&raw);
			if (SUCCEEDED(hr)) {
				if constexpr (std::is_pointer_v<AbiType<T>>) {
					// Takes over the reference GetResults gave us. Not Attach:
					// MinGW-w64's Attach adds a reference of its own.
					*result.GetAddressOf() = raw;
				} else {
					result = raw;
				}
			}
			break;
		}
		case AsyncStatus::Error: {
			Microsoft::WRL::ComPtr<IAsyncInfo> info;
			hr = operation->QueryInterface(__uuidof(IAsyncInfo), reinterpret_cast<void **>(info.GetAddressOf()));
			if (SUCCEEDED(hr)) {
				HRESULT error = S_OK;
				hr = info->get_ErrorCode(&error);
				if (SUCCEEDED(hr)) {
					hr = FAILED(error) ? error : E_FAIL;
				}
			}
			break;
		}
		case AsyncStatus::Canceled:
			hr = HRESULT_FROM_WIN32(ERROR_CANCELLED);
			break;
		default:
			hr = kIllegalMethodCall;
			break;
		}
		try {
			callback_(hr, std::move(result));
		} catch (...) {
			// Nothing may cross the ABI; the callback reports its own failures.
		}
		callback_ = nullptr;
		return S_OK;
	}

private:
	LONG references_ = 1;
	std::atomic<bool> called_ = false;
	AsyncCallback<T> callback_;
};

// Calls `callback` once when `operation` has finished, on the thread that
// finishes it (at once when it already has). When the handler cannot be
// attached the callback gets that failure, on this thread.
template <typename T> void OnCompleted(IAsyncOperation<T> *operation, AsyncCallback<T> callback)
{
	auto *handler = new CompletionHandler<T>(callback);
	const HRESULT hr = operation->put_Completed(handler);
	handler->Release();
	if (FAILED(hr)) {
		callback(hr, AsyncResult<T>{});
	}
}

} // namespace winrt_abi
