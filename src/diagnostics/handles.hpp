#pragma once
#include <windows.h>
#include <wtsapi32.h>

#include "diagnostics/errorreporting.hpp"
#include "diagnostics/uniqueowner.hpp"

// The program's owned handle kinds, one line each. A failed release is only
// reported, through the one reporting path, with the text and at the level
// given here. The reporting path and what it stands on (the log file, the
// package's folders) hold their own few owners, since these report through
// them: the log file hands a failed release back as a value, the reporting
// path reports its own, and a Windows Runtime string's release never fails.
namespace owner
{
template <ErrorLevel level, const wchar_t *text> void Report(HRESULT result) noexcept
{
	ErrorHandle(result, level, text);
}
inline constexpr wchar_t kCloseFile[] = L"Failed to close a file.";
inline constexpr wchar_t kCloseThread[] = L"Failed to close a thread handle.";
inline constexpr wchar_t kCloseProcess[] = L"Failed to close a process handle.";
inline constexpr wchar_t kCloseMutex[] = L"Failed to close the instance mutex.";
inline constexpr wchar_t kCloseEvent[] = L"Failed to close an event.";
inline constexpr wchar_t kCloseSemaphore[] = L"Failed to close a semaphore.";
inline constexpr wchar_t kCloseMapping[] = L"Failed to close a file mapping.";
inline constexpr wchar_t kUnmapView[] = L"Failed to unmap a view of a file mapping.";
inline constexpr wchar_t kCloseRegistryKey[] = L"Failed to close a registry key.";
inline constexpr wchar_t kFreeMemory[] = L"Failed to free memory.";
inline constexpr wchar_t kUnregisterPower[] = L"Failed to undo a power setting notification.";
inline constexpr wchar_t kUnregisterSession[] = L"Failed to undo the session notification.";
// The registry answers a Win32 error code, not a BOOL. HRESULT_FROM_WIN32 is
// a macro that reads its argument twice: call first, convert after.
inline HRESULT CloseRegistryKey(HKEY key) noexcept
{
	const LSTATUS status = RegCloseKey(key);
	return HRESULT_FROM_WIN32(status);
}
} // namespace owner

using FileHandle =
    UniqueOwner<HANDLE, CloseHandle, owner::Report<ErrorLevel::Log, owner::kCloseFile>, owner::InvalidHandle>;
using ThreadHandle = UniqueOwner<HANDLE, CloseHandle, owner::Report<ErrorLevel::Log, owner::kCloseThread>>;
using ProcessHandle = UniqueOwner<HANDLE, CloseHandle, owner::Report<ErrorLevel::Log, owner::kCloseProcess>>;
using EventHandle = UniqueOwner<HANDLE, CloseHandle, owner::Report<ErrorLevel::Log, owner::kCloseEvent>>;
using SemaphoreHandle = UniqueOwner<HANDLE, CloseHandle, owner::Report<ErrorLevel::Log, owner::kCloseSemaphore>>;
using MutexHandle = UniqueOwner<HANDLE, CloseHandle, owner::Report<ErrorLevel::Log, owner::kCloseMutex>>;
using RegistryKey =
    UniqueOwner<HKEY, owner::CloseRegistryKey, owner::Report<ErrorLevel::Log, owner::kCloseRegistryKey>>;
using MappingHandle = UniqueOwner<HANDLE, CloseHandle, owner::Report<ErrorLevel::Log, owner::kCloseMapping>>;
using MappedView = UniqueOwner<void *, UnmapViewOfFile, owner::Report<ErrorLevel::Log, owner::kUnmapView>>;
// A block the system allocated with LocalAlloc for us (a path the shell
// combined), seen as a T*.
template <typename T>
using LocalBlock = UniqueOwner<T *, owner::FreeLocal, owner::Report<ErrorLevel::Log, owner::kFreeMemory>>;
using GlobalBlock = UniqueOwner<HGLOBAL, owner::FreeGlobal, owner::Report<ErrorLevel::Log, owner::kFreeMemory>>;
using PowerNotification = UniqueOwner<HPOWERNOTIFY, UnregisterPowerSettingNotification,
                                      owner::Report<ErrorLevel::Log, owner::kUnregisterPower>>;
// The window a session notification was registered for. Wine's unregister
// answers FALSE without an error, which reports nothing.
using SessionNotification =
    UniqueOwner<HWND, WTSUnRegisterSessionNotification, owner::Report<ErrorLevel::Log, owner::kUnregisterSession>>;
