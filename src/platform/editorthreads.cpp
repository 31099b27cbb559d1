#include "platform/editorthreads.hpp"

// Placeholders until the editor threads land.
void StartLogEditor() {}
void StartConfigEditor() {}
void StartBlacklistEditor() {}
