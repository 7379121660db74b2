#pragma once
// The marketplaces built into this program.

namespace vornic {

class Engine;

// Registers every connector with the Engine and the scheduler (before Engine::start).
void registerConnectors(Engine& engine);

} // namespace vornic
