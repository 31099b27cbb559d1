#pragma once
#include <random>

// The process-wide random engine, seeded once from the system's random device
// on first use. Not locked after that: every user runs on the main thread.
std::mt19937 &RandomEngine();

// A uniformly distributed integer in [minimum, maximum]. Main thread only.
template <typename T> T GetRandomNumber(T minimum, T maximum)
{
	return std::uniform_int_distribution<T>(minimum, maximum)(RandomEngine());
}
