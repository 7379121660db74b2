#pragma once
// Meu Pedido ("MP"): a login token, a polled list of orders, each RECEIVED order fetched and
// imported whole, and the status actions APPROVE, READY, TRAFFIC and CONCLUDED.

#include "connectors/Connector.h"
#include "connectors/ImportedOrders.h"
#include "connectors/meupedido/MeuPedidoClient.h"

#include <QList>
#include <QMutex>
#include <QSqlDatabase>

namespace vornic::meupedido {

PlatformDescriptor descriptor();

class MeuPedidoConnector : public Connector {
public:
    explicit MeuPedidoConnector(ConnectorContext context);

    void refreshToken() override;
    void poll() override;
    void pollFinished() override;

    bool confirm(const OrderRef& order) override;
    bool cancelledThere(const OrderRef& order) override;
    ActionResult dispatched(const OrderRef& order) override;
    ActionResult ready(const OrderRef& order) override;
    void concluded(const OrderRef& order) override;
    void cancel(const OrderRef& order, const CancelRequest& request) override;
    void manualAction(const QString& action, const QString& orderCode) override;
    // GetPedidoMP("TESTE"): a stored or pasted order document, written without asking Meu
    // Pedido.
    TestImportResult importTest(const QString& variant, const QString& json,
                                const QString& itemsJson) override;

    MeuPedidoClient& client() { return client_; }

    // One poll: the CODs of the orders it imported. A poll that finds another one running
    // returns at once with nothing.
    QList<qlonglong> ListarPedidosMP();
    // Fetches and stores one listed order over its "X" row; true when it is stored now.
    bool importOrder(const QSqlDatabase& db, const QString& orderId, QList<qlonglong>& imported);

private:
    ActionResult action(const QString& acao, const OrderRef& order);

    MeuPedidoClient client_;
    QMutex pollBusy_;     // one poll at a time: list, registrations, fetches and imports
    ImportedOrders done_; // from the poll job to its completion
    ImportFailures failures_;
};

} // namespace vornic::meupedido
