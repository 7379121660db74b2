#pragma once
// What the order desk, the status monitor and the logs window ask of a marketplace. Each
// connector implements it; none of them knows another's HTTP. Every call runs on the
// integration thread and may block for at most the request time-outs of its marketplace.

#include "app/Platforms.h"

#include <QString>

namespace vornic {

// The order as the integration tables know it.
struct OrderRef {
    qlonglong cod = 0;  // ifoodmovimento.COD
    QString codPedido;  // ifoodmovimento.CODPEDIDO: the marketplace's order id
    QString idPedido;   // ifoodmovimento.IDPEDIDO: the marketplace's event id, where it has one
    QString platform;   // ifoodmovimento.PLATAFORMA
};

// The operator's reasons from the cancellation window.
struct CancelRequest {
    QString action;           // "CANCEL" or "DENY"
    QString razao;            // reason code or text the marketplace wants
    QString motivo;           // free text
    QString tipoCancelamento; // Amo Delivery: "client", "establishment", "admin"
    QString codigo;           // iFood: three-digit cancellation code
};

// The outcome of a status action the monitor sends.
enum class ActionResult {
    Done,    // the marketplace accepted it: record it
    Failed,  // try again at the next pass
    Pending, // sent in the background, no answer yet: look again at the next pass
    Refused, // the marketplace refuses the change for good (the order is cancelled there)
};

class Connector {
public:
    virtual ~Connector() = default;
    virtual Platform platform() const = 0;

    // The accept step: true only when the marketplace confirmed the order.
    virtual bool confirm(const OrderRef& order) = 0;
    // Point-of-sale progress, reported by the status monitor.
    virtual ActionResult dispatched(const OrderRef& order) = 0;
    virtual ActionResult ready(const OrderRef& order) = 0;
    virtual void concluded(const OrderRef& order) = 0; // the answer is not checked
    // After the order was copied to the archive for the first time.
    virtual void archived(const OrderRef& /*order*/) {}
    // The cancellation window's "Salvar", after its checks.
    virtual void cancel(const OrderRef& order, const CancelRequest& request) = 0;
    // A double click on an order of the list: the order's JSON as the marketplace has it now,
    // into the logs window. Only marketplaces that can fetch an order again do anything.
    virtual void showOrderJson(const OrderRef& /*order*/) {}
    // The logs window's "Confirmar Status" panel and buttons: the action exactly as listed.
    virtual void manualAction(const QString& action, const QString& orderCode) = 0;
};

} // namespace vornic
