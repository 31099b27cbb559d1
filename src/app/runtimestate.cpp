#include "app/runtimestate.hpp"

LRESULT ExitApp(EXITREASON &why, EXITREASON reason)
{
	why = reason;
	PostQuitMessage(0);
	return 0;
}

WindowState::Tables *WindowState::CurrentTables() noexcept
{
	// Window queries come from hook callbacks and window procedures on any
	// thread, none of which can be handed the engine.
	EngineState *engine = CurrentEngine();
	return engine ? &engine->windows : nullptr;
}
