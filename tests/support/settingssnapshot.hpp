#pragma once
// How a test shows a settings record: a test's snapshot of the settings is a
// plain copy of the record (`*Config::Current()`), put back with
// Config::Publish; Settings{} holds the defaults.
#include <ostream>

#include "config/config.hpp"

// GoogleTest finds it beside the record.
void PrintTo(const Settings &settings, std::ostream *out);
