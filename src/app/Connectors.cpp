#include "app/Connectors.h"

#include "connectors/Registry.h"
#include "connectors/ifood/IfoodConnector.h"

namespace vornic {

// One line per marketplace.
void registerConnectors(ConnectorRegistry& registry) {
    registry.add<ifood::IfoodConnector>(ifood::descriptor());
}

} // namespace vornic
