#pragma once

// True when Windows is build kFluentBuild or later, so "fluent" is a word of
// config.cfg. On its own, below the grammar (configtext.*), which builds
// without windows.h: the fuzz targets link a stand-in of their own
// (fuzz/shim.cpp).
bool FluentAccentAvailable();
