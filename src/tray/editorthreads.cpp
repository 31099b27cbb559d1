#include "tray/editorthreads.hpp"

#include <windows.h>

#include <memory>

#include "diagnostics/errorreporting.hpp"
#include "diagnostics/handles.hpp"
#include "diagnostics/msplog.hpp"
#include "platform/win32.hpp"

// The reloads take the file's own lock, so they are safe beside the worker
// and the menu. They read only what changed since the program last read or
// wrote it: the settings watch may have followed the editor's save already,
// and a file the editor still holds is read by the watch once it is free.

namespace
{
DWORD WINAPI CommandThreadProc(void *parameter)
{
	const std::unique_ptr<std::function<void()>> body(static_cast<std::function<void()> *>(parameter));
	(*body)();
	return 0;
}
} // namespace

bool StartCommandThread(std::function<void()> body, const wchar_t *failure)
{
	// CreateThread rather than std::thread: a refusal then carries the
	// system's own error, and nothing throws through the window procedure.
	auto owned = std::make_unique<std::function<void()>>(std::move(body));
	const ThreadHandle thread(CreateThread(nullptr, 0, CommandThreadProc, owned.get(), 0, nullptr));
	if (!thread) {
		// Logged, not shown: a box here would wait on the calling thread,
		// which is the main one for every menu command.
		LastErrorHandle(ErrorLevel::Log, failure);
		return false;
	}
	owned.release(); // the thread owns it now
	return true;
}

void StartLogEditor()
{
	StartCommandThread(
	    [] {
		    Log::Flush();
		    win32::EditFile(Log::GetFilePath());
	    },
	    L"无法启动日志文件编辑器线程！");
}

void StartConfigEditor(std::shared_ptr<ConfigFile> file)
{
	StartCommandThread(
	    [file = std::move(file)] {
		    win32::EditFile(file->path());
		    file->ReloadIfChanged();
	    },
	    L"无法启动配置文件编辑器线程！");
}

void StartBlacklistEditor(std::shared_ptr<BlacklistFile> file)
{
	StartCommandThread(
	    [file = std::move(file)] {
		    win32::EditFile(file->path());
		    file->ReloadIfChanged();
	    },
	    L"无法启动黑名单编辑器线程！");
}
