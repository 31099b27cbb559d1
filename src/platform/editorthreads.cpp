#include "platform/editorthreads.hpp"

#include <thread>

#include "config/blacklist.hpp"
#include "config/configfile.hpp"
#include "config/paths.hpp"
#include "diagnostics/msplog.hpp"
#include "platform/win32.hpp"

// The editor blocks its thread until the user closes it, so each runs on a
// thread of its own, detached at once: the menu returns immediately and the
// program keeps working meanwhile. The reloads take the file's or the
// blacklist's own lock, so they are safe beside the worker and the menu.

void StartLogEditor()
{
	std::thread([] {
		Log::Flush();
		win32::EditFile(Log::GetFilePath());
	}).detach();
}

void StartConfigEditor()
{
	std::thread([] {
		win32::EditFile(config_file);
		ParseConfigFile(config_file);
	}).detach();
}

void StartBlacklistEditor()
{
	std::thread([] {
		win32::EditFile(exclude_file);
		ParseBlacklistFile(exclude_file);
	}).detach();
}
