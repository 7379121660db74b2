/*
 * Runs the Amo Delivery side of the integration. A poll lists new and scheduled orders, then
 * fetches, maps and writes each one not stored yet. The rows written are collected under
 * doneMutex_ until pollFinished announces them with one alert and one sound. pollBusy_ allows a
 * single listing at a time, and a second call returns an empty list at once. The status actions
 * map onto the client's status changes. importTest runs the same mapping and write over pasted
 * JSON.
 */
#include "connectors/amodelivery/AmoDeliveryConnector.h"

#include "connectors/amodelivery/AmoDeliveryImport.h"
#include "core/Jobs.h"
#include "core/Settings.h"
#include "store/Db.h"
#include "store/JsonArchive.h"
#include "store/JsonValues.h"
#include "store/OrderWriter.h"
#include "store/Sql.h"

#include <QScopeGuard>
#include <nlohmann/json.hpp>

namespace vornic::amodelivery {

namespace {

using Json = nlohmann::ordered_json;

// The "X" row carries the order's time; the rest (texts cut to their columns) comes with the
// write.
Columns registration(const OrderDocument& doc) {
    Columns out;
    for (const auto& [column, value] : doc.header)
        if (column == "DATAHORAPEDIDO")
            out.emplace_back(column, value);
    return out;
}

} // namespace

// hasToken is false because the client has no login: its token is the settings' TOKENAD.
PlatformDescriptor descriptor() {
    PlatformDescriptor d;
    d.code = "AD";
    d.name = "Amo Delivery";
    d.logLabel = "(Amo Delivery)";
    d.iniSection = "AMODELIVERY";
    d.switchKey = "HABILITARAD";
    d.logList = LogList::AD;
    d.jsonPane = JsonPane::AD;
    d.statusBarRank = 70;
    d.pollRank = 70;
    d.endpointKeys = {"AMODELIVERY"};
    d.configColumns = {"TOKENAD", "IDLOJAAD"};
    // The tab's status panel belongs to Meu Pedido; its extra button comes here.
    d.ownManualActions = {"ListarPedidosAD"};
    d.hasToken = false;
    d.fetchesOrderAgain = false;
    d.sendsConcluded = true;
    return d;
}

AmoDeliveryConnector::AmoDeliveryConnector(ConnectorContext context)
    : Connector(std::move(context)), client_(ctx_) {}

// --- poll --------------------------------------------------------------------------------

void AmoDeliveryConnector::poll() {
    // The listing runs outside the lock and only the append to done_ is guarded, so several runs
    // can add orders before pollFinished takes them.
    const QList<Imported> imported = ListarPedidosAD();
    QMutexLocker lock(&doneMutex_);
    done_ += imported;
}

void AmoDeliveryConnector::pollFinished() {
    QList<Imported> imported;
    {
        QMutexLocker lock(&doneMutex_);
        // The list is swapped out under the lock so the announcements run without holding it, and
        // each order is announced once.
        imported.swap(done_);
    }
    if (imported.isEmpty())
        return;
    for (const Imported& order : imported)
        ctx_.orders().orderImported(order.cod, order.scheduled);
    // One alert and one sound per batch, however many orders it holds.
    ctx_.orders().newOrdersAlert("Amo Delivery", "Você tem um novo pedido");
    ctx_.orders().playNewOrderSound();
}

QList<AmoDeliveryConnector::Imported> AmoDeliveryConnector::ListarPedidosAD() {
    QList<Imported> imported;
    if (!pollBusy_.tryLock())
        return imported; // the running poll lists, registers and imports for both
    // The guard releases pollBusy_ on every return, including the early ones and the paths that
    // catch an exception below.
    const auto release = qScopeGuard([this] { pollBusy_.unlock(); });
    if (client_.IdLojaAD().isEmpty()) {
        ctx_.log("(Amo Delivery) - Erro: loja (IDLOJAAD) não configurada.");
        ctx_.orders().announceConnected("AD", false);
        return imported;
    }
    try {
        const QSqlDatabase db = db::connection(db::Role::dbIF);
        const auto response = client_.ListarPedidosAD();
        // Any status other than 200 has already been logged and shown by the client.
        if (response.status != 200)
            return imported;
        // Parsed with exceptions off, so a malformed body does not throw here.
        const Json answer = Json::parse(response.body, nullptr, false);
        const Json& docs = jsonMember(answer, "docs");
        if (!docs.is_array()) {
            ctx_.log("(Amo Delivery) - Erro: resposta da lista de pedidos inválida: " +
                     bodyText(response).left(200));
            return imported;
        }
        QSet<QString> handled;
        for (const Json& row : docs) {
            // A stop request ends the loop between orders; the orders imported so far are still
            // returned.
            if (ctx_.jobs().stopping())
                break;
            const QString status = jsonString(row, "status");
            if (status != "new" && status != "scheduled")
                continue;
            const QString orderId = jsonString(row, "_id").trimmed();
            if (orderId.isEmpty()) {
                ctx_.log("(Amo Delivery) - Erro: pedido sem \"_id\" ignorado.");
                continue;
            }
            // An id listed twice is handled only once per poll.
            if (handled.contains(orderId))
                continue;
            handled.insert(orderId);
            try {
                // Placeholders are imported again too: an "X" row left by a failed write is
                // retried on each poll until it is stored.
                if (knownOrder(db, "AD", orderId) != Known::Stored)
                    importOrder(db, orderId, imported);
            } catch (const DbError& e) {
                // This order waits for the next poll; the others go on.
                ctx_.log("(Amo Delivery) - Erro: pedido " + orderId + ": " + e.describe());
            }
        }
    } catch (const DbError& e) {
        ctx_.log("(Amo Delivery) - Erro: " + e.describe());
    }
    return imported;
}

bool AmoDeliveryConnector::importOrder(const QSqlDatabase& db, const QString& orderId,
                                       QList<Imported>& imported) {
    // Fetched before any row is written: a failed fetch leaves nothing behind.
    const auto response = client_.GetJsonPedidoAD(orderId);
    // A failed fetch was already logged by the client. The order is not reported as a failure and
    // is tried again on the next poll.
    if (response.status != 200)
        return false;
    const QString received = bodyText(response);
    // The body is archived, shown in the JSON pane and logged before it is parsed, so an order
    // that fails to import is still on record.
    JsonLog(received, orderId, "AD");
    ctx_.orders().announceJson(descriptor().jsonPane, received);
    ctx_.log("---------- JSON -------------", "");
    ctx_.log(received, "");
    QString error;
    try {
        const Json order = Json::parse(response.body, nullptr, false);
        if (order.is_discarded())
            throw ImportError("resposta não é um JSON válido");
        // The answer must carry the id that was asked for; any other is rejected before mapping.
        if (jsonString(order, "_id").trimmed() != orderId)
            throw ImportError("o pedido recebido não é o pedido pedido");
        const auto log = [this](const QString& l) { ctx_.log(l); };
        const auto mapped = GetPedidoAD(db, order, received, LerIni("CONFIG", "FUSO"), log);
        // Nothing is written and no failure is reported.
        if (!mapped)
            return false; // no longer new nor scheduled: nothing to store
        // Registered only now, with everything ready to write: an "X" row stays only when the
        // write itself fails, and the next poll imports it again.
        if (knownOrder(db, "AD", orderId) == Known::No)
            ctx_.log(insertPlaceholder(db, "AD", orderId, registration(mapped->document)));
        // writeOrder stores over either the placeholder just inserted or one left by an earlier
        // failed write; only an order not known at all gets a new one.
        imported << Imported{writeOrder(db, mapped->document, log), mapped->scheduled};
        ctx_.log("(Amo Delivery) - Pedido " + orderId + " importado.");
        return true;
    } catch (const ImportError& e) {
        error = QString::fromUtf8(e.what());
    } catch (const DbError& e) {
        error = e.describe();
    } catch (const std::exception& e) {
        error = QString::fromUtf8(e.what());
    }
    // Every mapping, database or other error reaches the failure reporter with the order id. The
    // order stays unstored, or as its placeholder, and is retried on the next poll.
    failures_.report(ctx_, "(Amo Delivery)", orderId, error);
    return false;
}

// --- actions -----------------------------------------------------------------------------

bool AmoDeliveryConnector::confirm(const OrderRef& order) {
    return client_.AmoDeliveryAcoes("CONFIRMED", order.codPedido);
}

bool AmoDeliveryConnector::cancelledThere(const OrderRef& order) {
    const auto response = client_.GetJsonPedidoAD(order.codPedido);
    // True only for a 200 answer whose status is "canceled"; a failed fetch counts as not
    // cancelled.
    return response.status == 200 &&
           jsonString(Json::parse(response.body, nullptr, false), "status") == "canceled";
}

ActionResult AmoDeliveryConnector::dispatched(const OrderRef& order) {
    return client_.AmoDeliveryAcoes("SENT", order.codPedido) ? ActionResult::Done
                                                             : ActionResult::Failed;
}

ActionResult AmoDeliveryConnector::ready(const OrderRef& order) {
    // Ready sends the same SENT as dispatched and returns its result.
    return dispatched(order);
}

void AmoDeliveryConnector::concluded(const OrderRef& order) {
    // Amo Delivery has no closing status of its own; a second "SENT" is answered 409.
    client_.AmoDeliveryAcoes("SENT", order.codPedido);
}

void AmoDeliveryConnector::cancel(const OrderRef& order, const CancelRequest& request) {
    client_.AmoDeliveryAcoes("CANCELED", order.codPedido, request.tipoCancelamento, request.razao);
}

void AmoDeliveryConnector::manualAction(const QString& action, const QString& orderCode) {
    // Only ListarPedidosAD is handled here; every other action is logged and not sent.
    if (action != "ListarPedidosAD") {
        ctx_.log("(Amo Delivery) - Ação " + action + " do pedido " + orderCode +
                 " não é enviada por aqui.");
        return;
    }
    // poll runs on the calling thread and blocks it for the whole listing.
    poll();
    // The orders it stored are announced on the integration thread, as a tick's are.
    ctx_.jobs().run(
        "ListarPedidosAD", [] {}, [this] { pollFinished(); });
}

// --- support -----------------------------------------------------------------------------

TestImportResult AmoDeliveryConnector::importTest(const QString& variant, const QString& json,
                                                  const QString& /*itemsJson*/) {
    // Only the TESTE variant is supported, and itemsJson is not read.
    if (variant != "TESTE")
        return {false, "Opção " + variant + " não disponível para o Amo Delivery.", 0};
    const Json order = Json::parse(json.toStdString(), nullptr, false);
    if (!order.is_object())
        return {false, QStringLiteral("O texto não é um pedido JSON válido."), 0};
    const auto log = [this](const QString& l) { ctx_.log(l); };
    try {
        const QSqlDatabase db = db::connection(db::Role::dbIF);
        auto mapped = GetPedidoAD(db, order, json, LerIni("CONFIG", "FUSO"), log);
        if (!mapped)
            return {false,
                    "Pedido com status \"" + jsonString(order, "status") +
                        "\": só pedidos \"new\" ou \"scheduled\" são importados.",
                    0};
        OrderDocument& doc = mapped->document;
        // Unlike the poll, an order that is already stored is written again with reimport set, and
        // a new order first gets its placeholder.
        switch (knownOrder(db, "AD", doc.codPedido)) {
        case Known::No:
            ctx_.log(insertPlaceholder(db, "AD", doc.codPedido, registration(doc)));
            break;
        case Known::Placeholder:
            break;
        case Known::Stored:
            doc.reimport = true;
            break;
        }
        const qlonglong cod = writeOrder(db, doc, log);
        ctx_.log("(Amo Delivery) - Pedido " + doc.codPedido + " importado (TESTE).");
        return {true, {}, cod};
    } catch (const ImportError& e) {
        // Errors come back as the message in the result and do not go to the failure reporter.
        return {false, "Pedido inválido: " + QString::fromUtf8(e.what()), 0};
    } catch (const DbError& e) {
        return {false, "Erro no banco: " + e.describe(), 0};
    } catch (const std::exception& e) {
        return {false, "Pedido inválido: " + QString::fromUtf8(e.what()), 0};
    }
}

} // namespace vornic::amodelivery
