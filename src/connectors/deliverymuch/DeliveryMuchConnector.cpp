/*
 * Connects the Delivery Much client to the connector framework. descriptor() declares the
 * platform's code, settings keys and ranks. The token tick runs refreshToken, which also opens or
 * closes the store on the marketplace to match the switch. The poll lists open orders, registers
 * each new OPENED order waiting for the company once and imports it through GetPedidoDM and
 * writeOrder, collecting the new ids in done_ for pollFinished to announce. Order actions map onto
 * the client's PATCH calls. pollBusy_ lets one listing run at a time, and storeBusy_ lets one
 * store-status call be in flight.
 */
#include "connectors/deliverymuch/DeliveryMuchConnector.h"

#include "connectors/deliverymuch/DeliveryMuchImport.h"
#include "core/Jobs.h"
#include "core/NameValueList.h"
#include "core/Settings.h"
#include "store/Db.h"
#include "store/JsonArchive.h"
#include "store/JsonValues.h"
#include "store/OrderWriter.h"
#include "store/Sql.h"

#include <QDateTime>
#include <QScopeGuard>

namespace vornic::deliverymuch {

namespace {

using Json = nlohmann::ordered_json;

// A DbError gives its own description; any other exception its what() text.
QString errorText(const std::exception& e) {
    if (const auto* db = dynamic_cast<const DbError*>(&e))
        return db->describe();
    return QString::fromUtf8(e.what());
}

} // namespace

// refreshToken reads the switch through enabled() on a descriptor built by this function.
PlatformDescriptor descriptor() {
    PlatformDescriptor d;
    d.code = "DM";
    d.name = "Delivery Much";
    d.logLabel = "(DELIVERY MUCH)";
    d.iniSection = "DELIVERYMUCH";
    d.switchKey = "HABILITARDM";
    d.logList = LogList::DM;
    d.jsonPane = JsonPane::DM;
    d.statusBarRank = 30;
    d.pollRank = 40;
    d.tokenRank = 20;
    d.endpointKeys = {"DELIVERYMUCH", "DELIVERYMUCHAUTH"};
    d.configColumns = {"LOGINDM", "SENHADM"};
    d.requiredColumns = {"LOGINDM", "SENHADM"};
    d.missingColumnsLog = "(DELIVERY MUCH) - ERRO: Login e senha não preenchidos em configurações.";
    d.manualActionTabs = {LogList::DM};
    d.ownManualActions = {"ListarPedidosDM", "TokenDM"};
    d.hasToken = true;
    d.fetchesOrderAgain = false; // no single-order request
    d.sendsConcluded = false;    // nothing is sent when the sale closes
    d.hasStoreSwitch = true;
    return d;
}

DeliveryMuchConnector::DeliveryMuchConnector(ConnectorContext context)
    : Connector(std::move(context)), client_(ctx_) {}

// --- ticks -------------------------------------------------------------------------------

void DeliveryMuchConnector::refreshToken() {
    client_.TokenDM();
    if (!descriptor().enabled())
        sendStoreStatus("OFFLINE"); // switched off while the token was asked
    else if (ctx_.tokens().value("dm_online") != "ONLINE" && !client_.token().isEmpty())
        sendStoreStatus("ONLINE");
}

void DeliveryMuchConnector::switchedOff() {
    // Whatever turned the switch off (the panel or the settings window), the store is closed
    // on the marketplace once.
    if (ctx_.tokens().value("dm_online") == "ONLINE" && !storeBusy_)
        ctx_.jobs().run("loja DM", [this] { sendStoreStatus("OFFLINE"); });
}

void DeliveryMuchConnector::closing() {
    // Run directly instead of as a job, so the closing call has finished when this returns.
    if (ctx_.tokens().value("dm_online") == "ONLINE")
        sendStoreStatus("OFFLINE");
}

void DeliveryMuchConnector::setStoreOpen(bool open) {
    // The switch is saved before the call is made; OnOffDM replaces the "Aguarde..." status with
    // the result.
    GravaIni("DELIVERYMUCH", "HABILITARDM", open ? "S" : "N");
    if (open)
        ctx_.orders().announceStoreStatus("DM", "Aguarde...", false);
    ctx_.jobs().run("loja DM", [this, open] { sendStoreStatus(open ? "ONLINE" : "OFFLINE"); });
}

void DeliveryMuchConnector::sendStoreStatus(const QString& status) {
    // exchange sets the flag and returns the earlier value, so a second caller returns at once and
    // its status is not sent.
    if (storeBusy_.exchange(true))
        return; // the call in flight decides; the next tick looks again
    // The guard clears the flag on every way out of this function, an exception included.
    const auto release = qScopeGuard([this] { storeBusy_ = false; });
    client_.OnOffDM(status);
}

bool DeliveryMuchConnector::DefinirTempoEntregaBuscarDM(int deliveryMinutes, int pickupMinutes) {
    return client_.DefinirTempoEntregaBuscarDM(deliveryMinutes, pickupMinutes);
}

void DeliveryMuchConnector::poll() {
    done_.add(ListarPedidosDM());
}

void DeliveryMuchConnector::pollFinished() {
    done_.announce(ctx_, "Delivery Much"); // Delivery Much orders are never scheduled
}

QList<qlonglong> DeliveryMuchConnector::ListarPedidosDM() {
    QList<qlonglong> imported;
    if (!pollBusy_.tryLock())
        return imported; // the running poll lists, registers and imports for both
    const auto release = qScopeGuard([this] { pollBusy_.unlock(); });
    if (client_.token().isEmpty())
        return imported;
    const auto response = client_.ListarPedidosDM();
    if (response.status != 200)
        return imported;
    const Json answer = Json::parse(response.body, nullptr, false);
    if (!answer.is_object()) {
        ctx_.log("(DELIVERY MUCH) - Erro: resposta da lista de pedidos inválida.");
        return imported;
    }
    // A list with no total returns before the placeholder step below.
    if (jsonNumber(answer, "total") <= 0)
        return imported;
    const Json& docs = jsonMember(answer, "docs");
    if (!docs.is_array()) {
        ctx_.log("(DELIVERY MUCH) - Erro: lista de pedidos sem \"docs\".");
        return imported;
    }
    const QString listText = bodyText(response);
    try {
        const QSqlDatabase db = db::connection(db::Role::dbIF);
        // Ids of this list's open orders: a repeated id in the list is skipped, and the set goes
        // to closeCancelledPlaceholders.
        QSet<QString> handled;
        for (const Json& doc : docs) {
            if (ctx_.jobs().stopping())
                break;
            const QString orderId = jsonString(doc, "id").trimmed();
            if (orderId.isEmpty()) {
                ctx_.log("(DELIVERY MUCH) - Erro: pedido sem \"id\" ignorado.");
                continue;
            }
            // Only orders with status OPENED and stage WAITING_COMPANY are registered and
            // imported.
            if (jsonString(doc, "status") != "OPENED" ||
                jsonString(doc, "stage") != "WAITING_COMPANY" || handled.contains(orderId))
                continue;
            handled.insert(orderId);
            try {
                // The short order code is stored as CODPEDIDOCURTO; the import is passed as a
                // callback that uses this same connection and list text.
                registerListedOrder(
                    db, "DM", orderId, {{"CODPEDIDOCURTO", jsonString(doc, "code")}},
                    [this](const QString& l) { ctx_.log(l); },
                    [&] { importOrder(db, doc, listText, imported); });
            } catch (const DbError& e) {
                // This order waits for the next poll; the others go on.
                ctx_.log("(DELIVERY MUCH) - Erro: pedido " + orderId + ": " + e.describe());
            }
        }
        // Skipped when stopping, since the loop may have ended before every listed order was added
        // to handled.
        if (!ctx_.jobs().stopping())
            closeCancelledPlaceholders(db, *this, handled, [this](const QString& l) {
                ctx_.log("(DELIVERY MUCH) - " + l);
            });
    } catch (const DbError& e) {
        ctx_.log("(DELIVERY MUCH) - Erro: " + e.describe());
    }
    return imported;
}

bool DeliveryMuchConnector::importOrder(const QSqlDatabase& db, const Json& order,
                                        const QString& listText, QList<qlonglong>& imported) {
    const QString orderId = jsonString(order, "id").trimmed();
    // The whole list text is archived under this order's id, and the order alone is shown indented
    // by two spaces.
    JsonLog(listText, orderId, "DM");
    ctx_.orders().announceJson(JsonPane::DM, QString::fromStdString(order.dump(2)));
    QString error;
    try {
        const auto log = [this](const QString& l) { ctx_.log(l); };
        const OrderDocument doc = GetPedidoDM(db, order, listText, LerIni("CONFIG", "FUSO"),
                                              QDateTime::currentDateTime(), log);
        imported << writeOrder(db, doc, log);
        ctx_.log("(DELIVERY MUCH) - Pedido " + orderId + " importado.");
        return true;
    } catch (const std::exception& e) {
        error = errorText(e);
    }
    // Reached only after an exception; the error text goes to failures_ with the order id.
    failures_.report(ctx_, "(DELIVERY MUCH)", orderId, error);
    return false;
}

// --- actions -----------------------------------------------------------------------------

ActionResult DeliveryMuchConnector::action(const QString& acao, const OrderRef& order) {
    return client_.DeliveryMuchAcoes(acao, order.codPedido) ? ActionResult::Done
                                                            : ActionResult::Failed;
}

bool DeliveryMuchConnector::confirm(const OrderRef& order) {
    // A RECEIVE refused because an earlier attempt received the order already is only logged:
    // the ACCEPT decides.
    client_.DeliveryMuchAcoes("RECEIVE", order.codPedido);
    return client_.DeliveryMuchAcoes("ACCEPT", order.codPedido);
}

// Delivery Much lists a cancelled order with the status CANCELED.
bool DeliveryMuchConnector::cancelledThere(const OrderRef& order) {
    // The whole list is fetched again; a failed or unreadable answer, or an order missing from it,
    // counts as not cancelled. The first document with the order's id decides.
    const auto response = client_.ListarPedidosDM();
    if (response.status != 200)
        return false;
    const Json answer = Json::parse(response.body, nullptr, false);
    const Json& docs = jsonMember(answer, "docs");
    for (const Json& doc : docs.is_array() ? docs : Json::array())
        if (jsonString(doc, "id").trimmed() == order.codPedido)
            return jsonString(doc, "status") == "CANCELED";
    return false;
}

ActionResult DeliveryMuchConnector::dispatched(const OrderRef& order) {
    // Dispatch and ready both send READY, the only action of the two here.
    return action("READY", order);
}

ActionResult DeliveryMuchConnector::ready(const OrderRef& order) {
    return action("READY", order);
}

void DeliveryMuchConnector::cancel(const OrderRef& order, const CancelRequest& request) {
    // motivo is used when filled, razao otherwise; the client sends nothing when the chosen text
    // has 10 characters or fewer.
    const QString description = request.motivo.isEmpty() ? request.razao : request.motivo;
    client_.CancelarPedidoDM(description, order.codPedido);
}

void DeliveryMuchConnector::manualAction(const QString& action, const QString& orderCode) {
    if (action == "ListarPedidosDM") {
        done_.add(ListarPedidosDM()); // announced by the next poll's completion
    } else if (action == "TokenDM") {
        // renewNow marks the clock refused, so TokenDM asks for a new token however long the held
        // one has left.
        client_.renewNow();
        client_.TokenDM();
    } else {
        // Any other action name goes to DeliveryMuchAcoes, which sends only the five known codes.
        client_.DeliveryMuchAcoes(action, orderCode);
    }
}

// --- support -----------------------------------------------------------------------------

TestImportResult DeliveryMuchConnector::importTest(const QString& /*variant*/, const QString& json,
                                                   const QString& itemsJson) {
    // The document is either one order or a list with "docs"; for a list, itemsJson holds the id
    // of the order wanted.
    const Json document = Json::parse(json.toStdString(), nullptr, false);
    if (!document.is_object())
        return {false, "O documento não é um JSON válido do Delivery Much.", 0};
    const Json* order = &document;
    if (document.contains("docs")) {
        const QString wanted = itemsJson.trimmed();
        const Json& docs = jsonMember(document, "docs");
        // With no id given, a list of exactly one order uses that order; a longer or empty list
        // needs the id.
        if (wanted.isEmpty() && docs.is_array() && docs.size() == 1)
            order = &docs[0];
        else if (wanted.isEmpty())
            return {false, "Informe o Nº do Pedido Delivery Much.", 0};
        else
            order = findOrder(document, wanted);
        if (!order)
            return {false, "Pedido " + wanted + " não encontrado no documento.", 0};
    }
    const QString orderId = jsonString(*order, "id").trimmed();
    if (orderId.isEmpty())
        return {false, "O pedido não tem \"id\".", 0};
    const QString status = jsonString(*order, "status");
    // An order without a status is accepted; one with a status must be OPENED. The stage is not
    // checked here, unlike in the poll.
    if (!status.isEmpty() && status != "OPENED")
        return {false, "O pedido " + orderId + " não está em aberto (" + status + ").", 0};
    try {
        const QSqlDatabase db = db::connection(db::Role::dbIF);
        const auto log = [this](const QString& l) { ctx_.log(l); };
        const OrderDocument doc = GetPedidoDM(db, *order, json, LerIni("CONFIG", "FUSO"),
                                              QDateTime::currentDateTime(), log);
        // reimportOrder's return value is given back as the third field of the result.
        return {true, QString(),
                reimportOrder(db, doc, {{"CODPEDIDOCURTO", jsonString(*order, "code")}}, log)};
    } catch (const std::exception& e) {
        return {false, "Não foi possivel importar o pedido " + orderId + ": " + errorText(e), 0};
    }
    return {false, QString(), 0};
}

} // namespace vornic::deliverymuch
