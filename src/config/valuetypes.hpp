#pragma once
// The values every layer shares: the looks a taskbar can take, a look's
// accent and colour, and the peek button's mode. Nothing else is included,
// so any header may use them.
#include <cstdint>

// The accent vocabulary of the composition-attribute call. 1 to 4 go to the
// platform unchanged; Normal is our own and means "the system's look".
namespace swca
{
enum class ACCENT : int32_t {
	Opaque = 1,
	Clear = 2,
	Blur = 3,
	Fluent = 4, // acrylic, build kFluentBuild and later
	Normal = 150
};
} // namespace swca

// The situations a taskbar has a look for. Cortana is the search look.
enum class Look { Regular, Maximised, Start, Cortana, Timeline };
inline constexpr unsigned kLookCount = 5;

// The first Windows 10 build with acrylic (the "fluent" accent) and the
// Timeline.
inline constexpr unsigned int kFluentBuild = 17063;

using COLOR = uint32_t; // 0xAARRGGBB, alpha is the opacity

namespace Config
{
enum class PEEK : int32_t { Hide = 0, Dynamic = 1, Show = 2 };
} // namespace Config
