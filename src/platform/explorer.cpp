/*
 * Recognises errors from an ended Explorer and counts restarts; a changed count marks older
 * objects as stale.
 */
#include "platform/explorer.hpp"

#include <atomic>

namespace
{
constinit std::atomic<unsigned> generation = 0;
} // namespace

bool explorer::IsGone(HRESULT result) noexcept
{
	switch (result) {
	case RPC_E_DISCONNECTED:
	case HRESULT_FROM_WIN32(RPC_S_SERVER_UNAVAILABLE):
	case CO_E_OBJNOTCONNECTED:
	case HRESULT_FROM_WIN32(ERROR_INVALID_STATE):
		return true;
	default:
		return false;
	}
}

unsigned explorer::Generation() noexcept
{
	return generation.load(std::memory_order_relaxed);
}

void explorer::NoteRestart() noexcept
{
	// Relaxed order is enough: the count publishes no other data.
	generation.fetch_add(1, std::memory_order_relaxed);
}
