#include "app/Connectors.h"

#include "connectors/Registry.h"
#include "connectors/deliverydireto/DeliveryDiretoConnector.h"
#include "connectors/deliverymuch/DeliveryMuchConnector.h"
#include "connectors/ifood/IfoodConnector.h"
#include "connectors/meupedido/MeuPedidoConnector.h"
#include "connectors/opendelivery/OpenDeliveryConnector.h"

namespace vornic {

// One line per marketplace.
void registerConnectors(ConnectorRegistry& registry) {
    registry.add<ifood::IfoodConnector>(ifood::descriptor());
    registry.add<deliverydireto::DeliveryDiretoConnector>(deliverydireto::descriptor());
    registry.add<deliverymuch::DeliveryMuchConnector>(deliverymuch::descriptor());
    registry.add<meupedido::MeuPedidoConnector>(meupedido::descriptor());
    registry.add<opendelivery::OpenDeliveryConnector>(opendelivery::descriptor("GD"));
    registry.add<opendelivery::OpenDeliveryConnector>(opendelivery::descriptor("DI"));
    registry.add<opendelivery::OpenDeliveryConnector>(opendelivery::descriptor("MC"));
}

} // namespace vornic
