#pragma once
#include <cstdint>

// The accent vocabulary of the composition-attribute call. 1 to 4 go to the
// platform unchanged; Normal is our own and means "the system's look".
// Kept apart from swca.hpp so the settings grammar builds without windows.h.
namespace swca
{
enum class ACCENT : int32_t {
	Opaque = 1,
	Clear = 2,
	Blur = 3,
	Fluent = 4, // acrylic, build 17063 and later
	Normal = 150
};
} // namespace swca
