#pragma once
#include <cstdint>

// Why the message loop ended.
enum class EXITREASON : int32_t {
	NewInstance = 0,      // a second instance took over: no save, no restore
	UserAction = 1,       // "退出", WM_CLOSE, or any stray quit message
	UserActionNoSave = 2, // "不保存退出": restore, but do not save
	CheckStepsIn = 3      // a check took over: save as an exit does, no restore
};

// The wParam of the handover message ("NewMSPInstance") from a check. A plain
// start sends 0: the running instance ends without a save, since the new one
// reads the file itself. A check starts the program again when it is done, so
// the instance saves what it holds first (a file that already holds it is
// left as it is) and the start after the check has the settings it had.
inline constexpr uintptr_t kHandOverForCheck = 1;
