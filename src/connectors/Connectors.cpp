#include "connectors/Connectors.h"

#include "connectors/ifood/IfoodConnector.h"

namespace vornic {

void registerConnectors(Engine& engine) {
    ifood::registerIfood(engine);
}

} // namespace vornic
