#pragma once

// Each starts a detached thread that opens a file in the user's text editor
// and, for the settings files, reloads it once the editor has closed.
void StartLogEditor();
void StartConfigEditor();
void StartBlacklistEditor();
