#pragma once
#include <cstdint>

// Why the message loop ended.
enum class EXITREASON : int32_t {
	NewInstance = 0,     // a second instance took over: no save, no restore
	UserAction = 1,      // "退出", WM_CLOSE, or any stray quit message
	UserActionNoSave = 2 // "不保存退出": restore, but do not save
};
