#pragma once
#include <windows.h>

#include <atomic>
#include <cstdint>
#include <mutex>
#include <unordered_map>

#include "config/config.hpp"
#include "windows/window.hpp"

// Why the message loop ended.
enum class EXITREASON : int32_t {
	NewInstance = 0,     // a second instance took over: no save, no restore
	UserAction = 1,      // "退出", WM_CLOSE, or any stray quit message
	UserActionNoSave = 2 // "不保存退出": restore, but do not save
};

struct TaskbarEntry {
	Window window;
	// One of the Config appearance records, never owned: a colour or accent
	// change reaches the taskbar at the next application.
	TASKBAR_APPEARANCE *appearance;
};

// The engine lock: guards taskbars and main_taskbar. The worker holds it for
// a whole iteration, RefreshHandles while it rebuilds the map. Lock order:
// this first, then the blacklist lock, then one window-cache lock, then the
// log lock.
inline std::mutex taskbars_mutex;
inline Window main_taskbar = NullWindow;
inline std::unordered_map<HMONITOR, TaskbarEntry> taskbars;

// Flags that cross threads without the lock; each change only has to become
// visible to the worker eventually.
inline std::atomic<bool> should_show_peek = true; // worker only
inline std::atomic<bool> is_running = true;       // main writes once, worker reads
inline std::atomic<bool> peek_active = false;     // peek hook (main) writes
inline std::atomic<bool> start_visible = false;   // Start-menu sink writes
inline std::atomic<EXITREASON> exit_reason = EXITREASON::UserAction;

// Records why we stop and posts the quit message. Shaped as a message
// callback so it serves as a window-message handler and a menu action.
LRESULT ExitApp(const EXITREASON &reason);
