#pragma once
// The marketplaces built into this program.

namespace vornic {

class ConnectorRegistry;

// Registers every marketplace of this build (before the Engine starts).
void registerConnectors(ConnectorRegistry& registry);

} // namespace vornic
