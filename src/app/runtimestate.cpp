#include "app/runtimestate.hpp"

LRESULT ExitApp(const EXITREASON &reason)
{
	exit_reason.store(reason, std::memory_order_relaxed);
	PostQuitMessage(0);
	return 0;
}

namespace
{
constinit std::atomic<EngineState *> current_engine = nullptr;
} // namespace

Engine::Engine() : state_(std::make_unique<EngineState>())
{
	EngineState *expected = nullptr;
	if (!current_engine.compare_exchange_strong(expected, state_.get(), std::memory_order_acq_rel)) {
		// A second engine would never be asked; this one stays unused.
		state_.reset();
	}
}

Engine::~Engine()
{
	if (state_) {
		current_engine.store(nullptr, std::memory_order_release);
	}
}

EngineState *CurrentEngine() noexcept
{
	return current_engine.load(std::memory_order_acquire);
}

WindowState::Tables *WindowState::CurrentTables() noexcept
{
	EngineState *engine = CurrentEngine();
	return engine ? &engine->windows : nullptr;
}
