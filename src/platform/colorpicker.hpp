#pragma once

namespace win32 {
// Opens a colour dialog for `colour` on a new thread; returns its thread id,
// or 0 when no thread could be started.
unsigned long PickColor(unsigned int &colour);
// Closes every open colour dialog and waits for their threads. Main thread,
// after the message loop has ended.
void ClosePickers();
} // namespace win32
