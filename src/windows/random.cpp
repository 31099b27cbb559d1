/*
 * Keeps one function-local generator, so all callers draw from the same sequence.
 */
#include "windows/random.hpp"

std::mt19937 &RandomEngine()
{
	static std::mt19937 engine(std::random_device{}());
	return engine;
}
