#pragma once
// Delivery Direto ("DD"): no token; the changed-orders list is polled alternately for new
// ("00") and scheduled ("06") orders, each listed order is fetched with its items and stored
// whole, and the store's progress is confirmed with a processing status.

#include "connectors/Connector.h"
#include "connectors/ImportedOrders.h"
#include "connectors/deliverydireto/DeliveryDiretoClient.h"

#include <QList>
#include <QMutex>
#include <QSet>
#include <QSqlDatabase>
#include <QStringList>
#include <map>

namespace vornic::deliverydireto {

PlatformDescriptor descriptor();

// The order ids of a list answer's body: an array of ids, an array of objects carrying
// "codPedido", or a single value.
QStringList listedOrders(const nlohmann::ordered_json& body);

class DeliveryDiretoConnector : public Connector {
public:
    explicit DeliveryDiretoConnector(ConnectorContext context);

    void poll() override;
    void pollFinished() override;

    bool confirm(const OrderRef& order) override;
    bool cancelledThere(const OrderRef& order) override;
    ActionResult dispatched(const OrderRef& order) override;
    ActionResult ready(const OrderRef& order) override;
    void concluded(const OrderRef& order) override;
    void cancel(const OrderRef& order, const CancelRequest& request) override;
    QString orderJson(const OrderRef& order) override;
    void manualAction(const QString& action, const QString& orderCode) override;
    // The support window's load: the order answer in json and the items answer in itemsJson
    // (each with or without its "wspdv-response" envelope), written without asking the store.
    TestImportResult importTest(const QString& variant, const QString& json,
                                const QString& itemsJson) override;

    DeliveryDiretoClient& client() { return client_; }

    struct Imported {
        qlonglong cod = 0;
        bool scheduled = false;
    };
    // One poll: the orders it stored, for its completion.
    QList<Imported> ChecarListaPedidosDD();
    // Fetches and stores one listed order over its "X" row; true when it is stored now.
    bool importOrder(const QSqlDatabase& db, const QString& codPedido, bool fromScheduledList,
                     QList<Imported>& imported);
    // The status the next poll asks for.
    QString nextFilter() const;

private:
    void importFailed(const QString& codPedido, const QString& error);

    DeliveryDiretoClient client_;
    mutable QMutex mutex_;
    QString filter_ = "00"; // the last filter sent; the first poll asks for "06"
    QList<Imported> done_;  // from the poll job to its completion
    // Touched only by the poll job (one at a time).
    ImportFailures failures_;
    // The orders of the last good answer of each list ("00" and "06").
    std::map<QString, QSet<QString>> lastListed_;
};

} // namespace vornic::deliverydireto
