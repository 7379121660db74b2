/*
 * Adds each built-in marketplace connector type to the registry with the descriptor from its
 * namespace; the open-delivery connector type is added three times, each time with a descriptor
 * built from a different code.
 */
#include "app/Connectors.h"

#include "connectors/Registry.h"
#include "connectors/aiqfome/AiqFomeConnector.h"
#include "connectors/amodelivery/AmoDeliveryConnector.h"
#include "connectors/anotaai/AnotaAiConnector.h"
#include "connectors/deliverydireto/DeliveryDiretoConnector.h"
#include "connectors/deliverymuch/DeliveryMuchConnector.h"
#include "connectors/ifood/IfoodConnector.h"
#include "connectors/meupedido/MeuPedidoConnector.h"
#include "connectors/opendelivery/OpenDeliveryConnector.h"
#include "connectors/ubereats/UberEatsConnector.h"

namespace vornic {

// One line per marketplace.
void registerConnectors(ConnectorRegistry& registry) {
    registry.add<ifood::IfoodConnector>(ifood::descriptor());
    registry.add<deliverydireto::DeliveryDiretoConnector>(deliverydireto::descriptor());
    registry.add<ubereats::UberEatsConnector>(ubereats::descriptor());
    registry.add<anotaai::AnotaAiConnector>(anotaai::descriptor());
    registry.add<deliverymuch::DeliveryMuchConnector>(deliverymuch::descriptor());
    registry.add<meupedido::MeuPedidoConnector>(meupedido::descriptor());
    registry.add<amodelivery::AmoDeliveryConnector>(amodelivery::descriptor());
    registry.add<aiqfome::AiqFomeConnector>(aiqfome::descriptor());
    // One connector class serves three entries here; only the code passed to descriptor tells them
    // apart.
    registry.add<opendelivery::OpenDeliveryConnector>(opendelivery::descriptor("GD"));
    registry.add<opendelivery::OpenDeliveryConnector>(opendelivery::descriptor("DI"));
    registry.add<opendelivery::OpenDeliveryConnector>(opendelivery::descriptor("MC"));
}

} // namespace vornic
