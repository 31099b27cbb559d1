#pragma once

// Rebuilds the per-monitor taskbar map from scratch. Main thread; takes the
// engine lock while it rebuilds.
void RefreshHandles();
