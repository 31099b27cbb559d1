#pragma once
#include <windows.h>

// Explorer's own objects, the Start-menu visibility service and the
// virtual-desktop manager, are proxies into Explorer's process. When Explorer
// ends (a crash, a restart from Task Manager) every call on them fails and an
// advised sink is never called again; the new Explorer announces itself with
// "TaskbarCreated", and only objects made after that work.
namespace explorer
{

// True for the errors a call on an object of an ended Explorer gives:
// RPC_E_DISCONNECTED, RPC_S_SERVER_UNAVAILABLE, CO_E_OBJNOTCONNECTED and
// 0x8007139F (what an old virtual-desktop manager answers).
bool IsGone(HRESULT result) noexcept;

// How many times a new Explorer announced itself in this run. Any thread.
unsigned Generation() noexcept;
// "TaskbarCreated" arrived: objects made before it are to be made again.
// Main thread.
void NoteRestart() noexcept;

} // namespace explorer
