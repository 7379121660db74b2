#pragma once
// Delivery Much ("DM"): a password-grant token, the open-order list read at every poll (each
// order waiting for the store is registered and imported from the list itself), the actions
// RECEIVE, ACCEPT and READY, cancellations with a description, and the store's online/offline
// switch and delivery times.

#include "connectors/Connector.h"
#include "connectors/ImportedOrders.h"
#include "connectors/deliverymuch/DeliveryMuchClient.h"

#include <QList>
#include <QMutex>
#include <QSqlDatabase>
#include <atomic>
#include <nlohmann/json.hpp>

namespace vornic::deliverymuch {

PlatformDescriptor descriptor();

class DeliveryMuchConnector : public Connector {
public:
    explicit DeliveryMuchConnector(ConnectorContext context);

    // The token (when due), then the store's state: online while the switch is on, offline
    // when it was turned off meanwhile.
    void refreshToken() override;
    void poll() override;
    void pollFinished() override;
    void switchedOff() override;
    void closing() override;

    bool confirm(const OrderRef& order) override;
    bool cancelledThere(const OrderRef& order) override;
    ActionResult dispatched(const OrderRef& order) override;
    ActionResult ready(const OrderRef& order) override;
    void cancel(const OrderRef& order, const CancelRequest& request) override;
    void manualAction(const QString& action, const QString& orderCode) override;
    // json: a list answer ({"docs":[...]}) or one order; itemsJson: the order id typed in the
    // support window, needed when the list holds several orders.
    TestImportResult importTest(const QString& variant, const QString& json,
                                const QString& itemsJson) override;

    // The store panel's switch (integration thread): records the switch and opens or closes
    // the store on the marketplace in a job.
    void setStoreOpen(bool open) override;
    // The settings window's "Definir Tempo" (pool): true when the marketplace took the times.
    bool DefinirTempoEntregaBuscarDM(int deliveryMinutes, int pickupMinutes);
    std::optional<bool> setDeliveryTimes(int deliveryMinutes, int pickupMinutes) override {
        return DefinirTempoEntregaBuscarDM(deliveryMinutes, pickupMinutes);
    }

    DeliveryMuchClient& client() { return client_; }

    // One poll: the CODs of the orders it imported. A poll that finds another one running
    // returns at once with nothing.
    QList<qlonglong> ListarPedidosDM();

private:
    // Stores one listed order over its "X" row; true when it is stored now.
    bool importOrder(const QSqlDatabase& db, const nlohmann::ordered_json& order,
                     const QString& listText, QList<qlonglong>& imported);
    ActionResult action(const QString& acao, const OrderRef& order);
    // One store-status request at a time, on the pool.
    void sendStoreStatus(const QString& status);

    DeliveryMuchClient client_;
    QMutex pollBusy_;     // one poll at a time: list, registrations and imports
    ImportedOrders done_; // from the poll job to its completion
    ImportFailures failures_;
    std::atomic<bool> storeBusy_{false};
};

} // namespace vornic::deliverymuch
