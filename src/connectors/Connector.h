#pragma once
// The seam between the program and a marketplace. A connector describes its platform
// (PlatformDescriptor), receives a small context (ConnectorContext) and implements the
// operations below. Every operation that speaks to the marketplace runs on a pool thread and
// blocks it for at most its request time-outs; the program decides when each runs and records
// the answer on the integration thread. A connector never sees another connector, the Engine or
// the windows.

#include "connectors/ConnectorContext.h"
#include "connectors/PlatformDescriptor.h"

#include <QString>
#include <optional>

namespace vornic {

// The order as the integration tables know it.
struct OrderRef {
    qlonglong cod = 0; // ifoodmovimento.COD
    QString codPedido; // ifoodmovimento.CODPEDIDO: the marketplace's order id
    QString idPedido;  // ifoodmovimento.IDPEDIDO: the marketplace's event id, where it has one
    QString platform;  // ifoodmovimento.PLATAFORMA
};

// The answer of a support re-import (importTest).
struct TestImportResult {
    bool ok = false;
    QString error;     // for the operator, when !ok
    qlonglong cod = 0; // the order stored, when ok
};

// The operator's reasons from the cancellation window.
struct CancelRequest {
    QString action;           // "CANCEL" or "DENY"
    QString razao;            // reason code or text the marketplace wants
    QString motivo;           // free text
    QString tipoCancelamento; // Amo Delivery: "client", "establishment", "admin"
    QString codigo;           // iFood: three-digit cancellation code
};

// The answer to a status action the monitor sends.
enum class ActionResult {
    Done,    // the marketplace accepted it: record it
    Failed,  // send it again at the next pass
    Refused, // the marketplace refuses the change for good (the order is cancelled there)
};

class Connector {
public:
    explicit Connector(ConnectorContext context) : ctx_(std::move(context)) {}
    virtual ~Connector() = default;
    Connector(const Connector&) = delete;
    Connector& operator=(const Connector&) = delete;

    const PlatformDescriptor& descriptor() const { return ctx_.descriptor(); }
    ConnectorContext& context() { return ctx_; }

    // --- ticks; at most one of each runs at a time per platform ---------------------------
    // Token tick (pool), for platforms whose descriptor says hasToken.
    virtual void refreshToken() {}
    // Poll tick (pool), then pollFinished on the integration thread, where the orders the poll
    // stored are announced through the context's order sink.
    virtual void poll() {}
    virtual void pollFinished() {}
    // Follow-up tick, for platforms whose descriptor has followUpMs: while followUpWanted()
    // (any thread, cheap), followUp() runs as a pool job, at most one at a time, then
    // followUpFinished() on the integration thread.
    virtual bool followUpWanted() const { return false; }
    virtual void followUp() {}
    virtual void followUpFinished() {}
    // Token tick while the platform's switch is off (integration thread; never waits: a
    // request goes to the job runner).
    virtual void switchedOff() {}
    // The program is closing: last words to the marketplace, before the jobs stop
    // (integration thread; blocks for at most one request time-out).
    virtual void closing() {}

    // --- the store, for platforms whose descriptor says hasStoreSwitch ---------------------
    // The operator opens or closes the store (integration thread; the request is a job).
    virtual void setStoreOpen(bool /*open*/) {}

    // --- actions (pool) --------------------------------------------------------------------
    // The accept step: true only when the marketplace confirmed the order.
    virtual bool confirm(const OrderRef& order) = 0;
    // Asked after a confirmation that failed: true when the marketplace shows the order
    // cancelled on its side, so that it is closed as refused instead of being offered again.
    virtual bool cancelledThere(const OrderRef& /*order*/) { return false; }
    // Point-of-sale progress, reported by the status monitor.
    virtual ActionResult dispatched(const OrderRef& order) = 0;
    virtual ActionResult ready(const OrderRef& order) = 0;
    // The sale was closed; the answer is not checked (only when the descriptor sendsConcluded).
    virtual void concluded(const OrderRef& /*order*/) {}
    // After the order was copied to the archive for the first time.
    virtual void archived(const OrderRef& /*order*/) {}
    // The cancellation window's "Salvar", after its checks.
    virtual void cancel(const OrderRef& order, const CancelRequest& request) = 0;
    // The order's document as the marketplace has it now (descriptor fetchesOrderAgain); it is
    // shown in the platform's JSON pane.
    virtual QString orderJson(const OrderRef& /*order*/) { return {}; }
    // The logs window's "Confirmar Status" panel and buttons: the action exactly as listed.
    virtual void manualAction(const QString& action, const QString& orderCode) = 0;

    // --- store settings ------------------------------------------------------------------
    // The settings window's "Definir Tempo": the store's average delivery and pick-up times in
    // minutes. Blocking (pool). True when the marketplace took them (the connector tells the
    // operator why not); nullopt where the platform has no such setting.
    virtual std::optional<bool> setDeliveryTimes(int /*entrega*/, int /*buscar*/) {
        return std::nullopt;
    }

    // --- support ---------------------------------------------------------------------------
    // The support window re-imports a stored or pasted document without asking the marketplace
    // for it: variant "TESTE" (pasted, or a stored row), "TESTE1" (a stored row) or "TESTE2"
    // (pasted); itemsJson only where the platform keeps its items apart. Blocking; runs on a
    // pool thread with its own connection; never writes half an order.
    virtual TestImportResult importTest(const QString& /*variant*/, const QString& /*json*/,
                                        const QString& /*itemsJson*/) {
        return {false, QStringLiteral("Plataforma não disponível nesta versão."), 0};
    }

protected:
    ConnectorContext ctx_;
};

} // namespace vornic
