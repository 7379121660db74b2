/*
 * Connects the iFood marketplace to the store's order tables. Each poll fetches events. A 200
 * answer replaces the kept batch, and every poll replays that batch in createdAt order. Each event
 * becomes a placeholder row, a status change or nothing, and then gets an acknowledgement. Orders
 * to import are fetched again in full and handed to importOrder. The desk actions become
 * IfoodClient requests. The poll job fills lastOutcome_, and pollFinished hands it to the desk on
 * the integration thread, so poll must run before pollFinished.
 */
#include "connectors/ifood/IfoodConnector.h"

#include "connectors/ifood/IfoodImport.h"
#include "connectors/ifood/IfoodLegacyImport.h"
#include "connectors/ifood/IfoodTime.h"
#include "core/Jobs.h"
#include "core/Settings.h"
#include "store/Db.h"
#include "store/JsonArchive.h"
#include "store/JsonValues.h"
#include "store/OrderWriter.h"
#include "store/Sql.h"
#include "store/TextHelpers.h"

#include <QDateTime>
#include <algorithm>
#include <numeric>

namespace vornic::ifood {

namespace {

using Json = nlohmann::ordered_json;

// Codes for which an unknown order is not created even with ICONNECT on. For example, a CONFIRMED
// for an order this store never stored is ignored.
bool finalWord(const QString& code) {
    return code == "CONCLUDED" || code == "CANCELLED" || code == "DISPATCHED" ||
           code == "CONFIRMED" || code == "READY_TO_PICKUP";
}

struct KnownOrder {
    bool found = false;
    qlonglong cod = 0;
    QString status, platform;
};

// Searches the live table and then the archive, and keeps only the first row returned. An order
// found only in ifoodmovimentoam still counts as found, but the later updates in processEvent
// touch ifoodmovimento only.
KnownOrder lookUp(const QSqlDatabase& db, const QString& orderId) {
    Sql sql(db, "select COD,CODPEDIDO,STATUS,STATUSIFOOD,PLATAFORMA from ifoodmovimento where "
                "CODPEDIDO=:live UNION ALL select COD,CODPEDIDO,STATUS,STATUSIFOOD,PLATAFORMA "
                "from ifoodmovimentoam where CODPEDIDO=:archived;");
    sql.bind(":live", orderId).bind(":archived", orderId).exec();
    KnownOrder known;
    if (sql.next()) {
        known.found = true;
        known.cod = sql.value("COD").toLongLong();
        known.status = sql.text("STATUS");
        known.platform = sql.text("PLATAFORMA");
    }
    return known;
}

} // namespace

// The code "IF" is the value processEvent compares with PLATAFORMA and that importOrder stores as
// the document's platform.
PlatformDescriptor descriptor() {
    PlatformDescriptor d;
    d.code = "IF";
    d.name = "iFood";
    d.logLabel = "(IFOOD)";
    d.iniSection = "IFOOD";
    d.switchKey = "HABILITARIF";
    d.logList = LogList::IF;
    d.jsonPane = JsonPane::IF;
    d.statusBarRank = 10;
    d.pollRank = 10;
    d.tokenRank = 10;
    d.endpointKeys = {"IFOOD", "IFOODLEGADO"};
    d.configColumns = {"IDLOJAIF"};
    // The Anota AI panel sends iFood actions too, as the support team has always used it.
    d.manualActionTabs = {LogList::IF, LogList::AA};
    d.hasToken = true;
    d.fetchesOrderAgain = true;
    d.sendsConcluded = true; // "DELIVERY", which sends no request
    return d;
}

IfoodConnector::IfoodConnector(ConnectorContext context)
    : Connector(std::move(context)), client_(ctx_) {}

void IfoodConnector::log(const QString& message) const {
    ctx_.log(message);
}

// --- ticks -------------------------------------------------------------------------------

void IfoodConnector::refreshToken() {
    // The store status request uses the token just refreshed, so the order of these two calls
    // matters.
    client_.TokenIF30();
    client_.StatusMerchantIF(ctx_.settings()->column("IDLOJAIF"));
}

void IfoodConnector::poll() {
    lastOutcome_ = {}; // a job that throws announces nothing
    lastOutcome_ = GetJsonPollingIF30();
}

void IfoodConnector::pollFinished() {
    // Takes the outcome and leaves an empty one in its place, so a second pollFinished without a
    // new poll announces nothing.
    ThreadEventsPollingIFFinish(std::exchange(lastOutcome_, {}));
}

// The grid and MemTablePollingIF change only on a 200 answer that parses. On any other answer, or
// on invalid JSON, the batch kept from the last good answer is replayed, and seen_ skips what was
// already handled. A disconnected client returns an empty outcome without touching the batch.
EventOutcome IfoodConnector::GetJsonPollingIF30() {
    if (!client_.connected())
        return {};
    const auto response = client_.pollEvents();
    if (response.status == 200) {
        try {
            Dataset events = JsonToDataset(bodyText(response));
            QList<QStringList> rows;
            for (size_t i = 0; i < events.size(); ++i)
                rows << QStringList{events.text(i, "orderId"), events.text(i, "code"),
                                    events.text(i, "fullCode"), events.text(i, "id")};
            ctx_.orders().announcePollingGrid(LogList::IF, {"orderId", "code", "fullCode", "id"},
                                              rows);
            QMutexLocker lock(&batchMutex_);
            MemTablePollingIF = std::move(events);
        } catch (const std::exception& e) {
            log("(ERRO - Polling) - resposta inválida: " + QString(e.what()));
        }
    }
    Dataset batch;
    {
        QMutexLocker lock(&batchMutex_);
        // The batch is copied under the lock so that handling runs without holding batchMutex_.
        batch = MemTablePollingIF;
    }
    return EventsPollingIF30(batch);
}

void IfoodConnector::ThreadEventsPollingIFFinish(const EventOutcome& outcome) {
    OrderSink& orders = ctx_.orders();
    for (int i = 0; i < outcome.imported.size(); ++i)
        orders.orderImported(outcome.imported[i], outcome.scheduled[i]);
    for (const auto& [cod, letter] : outcome.status)
        orders.orderStatusChanged(cod, letter);
    if (outcome.newOrders)
        orders.newOrdersAlert("IFood", "Você tem um novo pedido");
}

// --- events ------------------------------------------------------------------------------

EventOutcome IfoodConnector::EventsPollingIF30(const Dataset& events) {
    EventOutcome outcome;
    // An empty token means no event is handled and no acknowledgement is sent, so the whole batch
    // waits for a later poll.
    if (client_.lsIF.value("if_accessToken").isEmpty() || events.empty())
        return outcome;
    // iFood may deliver a batch out of order: a CONFIRMED before its PLACED would be lost.
    std::vector<size_t> rows(events.size());
    std::iota(rows.begin(), rows.end(), 0);
    std::stable_sort(rows.begin(), rows.end(), [&](size_t a, size_t b) {
        // Compares createdAt as text, which orders events chronologically only while all
        // timestamps share one format. The stable sort keeps the batch's own order for equal
        // timestamps.
        return events.text(a, "createdAt") < events.text(b, "createdAt");
    });
    for (size_t row : rows) {
        // A stop request leaves the remaining events unhandled, so the kept batch offers them
        // again.
        if (ctx_.jobs().stopping())
            break;
        const QString eventId = events.text(row, "id");
        // Each event is handled once: the batch kept from the last answer only retries the
        // events whose handling failed (a deleted order never comes back from an old PLACED).
        if (seen_.handled(eventId)) {
            // An event handled earlier whose acknowledgement failed is acknowledged again here,
            // with no handling.
            if (!seen_.acknowledged(eventId) && client_.Ack(eventId))
                seen_.markAcknowledged(eventId);
            continue;
        }
        // One event's failure never holds back the others; it comes back at the next poll.
        bool handled = false;
        try {
            handled = processEvent(events, row, outcome);
        } catch (const DbError& e) {
            log("(ERRO - Busca Pedidos IFood) - Ocorreu erro ao listar os pedidos: " +
                e.describe());
            systemError(e);
        }
        // An event without an id comes back true from processEvent but is never marked. It is
        // logged and skipped again at every replay.
        if (!handled || eventId.isEmpty())
            continue;
        // Acknowledged once its handling is stored, whatever it was (an event that changes
        // nothing is handled by being ignored): iFood slows down integrations that leave
        // events unacknowledged.
        seen_.markHandled(eventId);
        if (client_.Ack(eventId))
            seen_.markAcknowledged(eventId);
    }
    return outcome;
}

void IfoodConnector::systemError(const DbError& e) {
    const QString message = "Erro de sistema: " + e.describe();
    // shownErrors_ keys on the full message text, so two errors with different descriptions each
    // show once.
    if (shownErrors_.firstTime(message)) // once per distinct error
        ctx_.orders().announceMessage(message);
}

bool IfoodConnector::processEvent(const Dataset& events, size_t row, EventOutcome& outcome) {
    const QString eventId = events.text(row, "id");
    const QString orderId = events.text(row, "orderId");
    const QString fullCode = events.text(row, "fullCode");
    // Returning true means "nothing left to do", which stops this event from counting as a
    // failure.
    if (orderId.isEmpty() || eventId.isEmpty()) {
        log("(IFOOD) - Evento sem orderId ou id ignorado.");
        return true;
    }
    auto db = db::connection(db::Role::dbIF);
    KnownOrder known = lookUp(db, orderId);
    if (!known.found) {
        // With ICONNECT on, any non-final code such as a status update creates the order, not just
        // PLACED.
        const bool create =
            fullCode == "PLACED" || (IniSwitchOn("IFOOD", "ICONNECT") && !finalWord(fullCode));
        if (!create)
            return true; // an order this store never had: nothing to store
        const QString fuso = LerIni("CONFIG", "FUSO");
        // The order time is converted with the configured time zone. An unparsable createdAt falls
        // back to now instead of failing the event.
        QDateTime local = localTime(events.text(row, "createdAt"), fuso);
        if (!local.isValid()) {
            log("(IFOOD) - Pedido " + orderId + " com createdAt inválido; usando a hora atual.");
            local = QDateTime::currentDateTime();
        }
        // The bare row is "X" until the import has written the whole order.
        try {
            log(insertPlaceholder(db, "IF", orderId,
                                  {{"DATAHORAPEDIDO", local.toString("yyyy-MM-dd HH:mm:ss")},
                                   {"STATUSIFOOD", fullCode},
                                   {"IDPEDIDO", eventId}}));
            log("(Inclusão de Pedidos) - Pedido: " + orderId +
                " íncluido na tabela ifoodmovimento");
        } catch (const DbError& e) {
            log("(ERRO - Inclusão de Pedidos Polling) - Ocorreu erro na inclusão do pedido no "
                "Parvela: " +
                e.describe());
            systemError(e);
            // False leaves the event unhandled, so the next poll retries it and inserts the
            // placeholder again.
            return false;
        }
        // If the import fails, the placeholder row stays with status "X". The event stays
        // unhandled, so the retry takes the reimport branch below.
        return GetPedidoIF30(orderId, outcome);
    }

    if (known.status == "X" && known.platform == "IF") {
        // Stored by an earlier poll whose import failed: import it now.
        if (!GetPedidoIF30(orderId, outcome))
            return false;
        // The lookup runs again so the status checks below see the imported row's status instead
        // of "X".
        known = lookUp(db, orderId);
    }

    ctx_.log("(Inclusão de Pedidos) | Pedido " + orderId + " já existe na tabela ifoodmovimento",
             " | ");
    // STATUSIFOOD and IDPEDIDO are updated for any platform's row with this CODPEDIDO. The status
    // letters below change only for rows whose platform is "IF".
    execSql(db,
            "Update ifoodmovimento set STATUSIFOOD=:statusifood, IDPEDIDO=:idpedido where "
            "CODPEDIDO=:codpedido;",
            {{":statusifood", fullCode}, {":idpedido", eventId}, {":codpedido", orderId}});
    if (known.platform != "IF")
        return true;
    // A cancellation sets "R" from any status except "R" itself. A confirmation sets "C" only from
    // "P", so a CONFIRMED arriving after the order moved on changes no letter.
    if (fullCode == "CANCELLED" && known.status != "R") {
        execSql(db,
                "Update ifoodmovimento set STATUS='R', STATUSIFOOD='CANCELLED' where "
                "CODPEDIDO=:codpedido;",
                {{":codpedido", orderId}});
        outcome.status.append({known.cod, "R"});
    } else if (fullCode == "CONFIRMED" && known.status == "P") {
        execSql(db,
                "Update ifoodmovimento set STATUS='C', STATUSIFOOD='CONFIRMED' where "
                "CODPEDIDO=:codpedido;",
                {{":codpedido", orderId}});
        outcome.status.append({known.cod, "C"});
    }
    return true;
}

// --- import ------------------------------------------------------------------------------

bool IfoodConnector::GetPedidoIF30(const QString& orderId, EventOutcome& outcome) {
    // A failed fetch returns false. The caller then leaves the event unhandled, so the import is
    // retried at a later poll.
    const auto response = client_.fetchOrder(orderId);
    if (!response.success())
        return false;
    const QString received = bodyText(response);
    QString pretty;
    try {
        pretty = FormatarJSON(received);
    } catch (const std::exception&) {
        log("(IFOOD) - Pedido " + orderId + ": resposta do pedido não é um JSON válido.");
        return false;
    }
    ctx_.orders().announceJson(JsonPane::IF, pretty);
    JsonLog(pretty, orderId, "IF");
    // The parse does not throw, because FormatarJSON already accepted the text. A document that
    // still is not an object is turned away by importOrder's own check.
    const Json order = asciiFolded(Json::parse(pretty.toStdString(), nullptr, false));
    const ImportOutcome result =
        importOrder(db::connection(db::Role::dbIF), orderId, order, pretty,
                    LerIni("CONFIG", "FUSO"), [this](const QString& line) { log(line); });
    if (!result.ok) {
        log(result.error);
        // The operator hears it once per order; the log at every attempt.
        if (result.error.startsWith("Não foi possivel") && messagedOrders_.firstTime(orderId))
            ctx_.orders().announceMessage(result.error);
        return false;
    }
    // imported and scheduled are appended together, so ThreadEventsPollingIFFinish can pair them
    // by index.
    outcome.imported << result.order.cod;
    outcome.scheduled << result.order.scheduled;
    outcome.newOrders = true;
    ctx_.orders().playNewOrderSound();
    return true;
}

TestImportResult IfoodConnector::importTest(const QString& /*variant*/, const QString& json,
                                            const QString& /*itemsJson*/) {
    // Support's documents keep their accents: no folding to ASCII here.
    const Json order = Json::parse(json.toUtf8().toStdString(), nullptr, false);
    if (!order.is_object())
        return {false, "O texto não é um JSON de pedido válido.", 0};
    const QString fuso = LerIni("CONFIG", "FUSO");
    const LogFn logFn = [this](const QString& line) { log(line); };
    ImportOutcome result;
    try {
        auto db = db::connection(db::Role::dbIF);
        // A legacy document goes through importLegacyOrder. Any other document passes the prepared
        // row to importOrder, which then reimports instead of writing a new order.
        if (isLegacyOrder(order)) {
            result = importLegacyOrder(db, order, fuso, logFn);
        } else {
            const QString orderId = jsonString(order, "id").trimmed();
            if (orderId.isEmpty())
                return {false, "JSON do pedido iFood sem \"id\".", 0};
            QDateTime created = localTime(jsonString(order, "createdAt"), fuso);
            if (!created.isValid())
                created = QDateTime::currentDateTime();
            // The row stands in for the placeholder a poll would have inserted. It uses displayId
            // as IDPEDIDO, because a test has no event id.
            const Columns row{{"DATAHORAPEDIDO", created.toString("yyyy-MM-dd HH:mm:ss")},
                              {"STATUSIFOOD", "PLACED"},
                              {"IDPEDIDO", jsonString(order, "displayId")}};
            // An empty raw JSON is passed, so the pasted text is not stored as the order's
            // document.
            result = importOrder(db, orderId, order, QString(), fuso, logFn, &row);
        }
    } catch (const DbError& e) {
        result.error = "(IFOOD) - Banco de dados indisponível: " + e.describe();
    }
    if (!result.ok) {
        log(result.error);
        return {false, result.error, 0};
    }
    log("(IFOOD) - Pedido " + result.order.displayId + " importado pelo teste de JSON.");
    return {true, QString(), result.order.cod};
}

// --- actions -----------------------------------------------------------------------------

bool IfoodConnector::confirm(const OrderRef& order) {
    if (!client_.IfoodAcoes("CONFIRMATION", order.codPedido))
        return false;
    // The Ack result is ignored, and confirm reports success as soon as the CONFIRMATION request
    // succeeds.
    client_.Ack(order.idPedido); // the order's event, only once iFood has the confirmation
    return true;
}

ActionResult IfoodConnector::dispatched(const OrderRef& order) {
    return client_.IfoodAcoes("DISPATCH", order.codPedido) ? ActionResult::Done
                                                           : ActionResult::Failed;
}

ActionResult IfoodConnector::ready(const OrderRef& order) {
    return client_.IfoodAcoes("PRONTO", order.codPedido) ? ActionResult::Done
                                                         : ActionResult::Failed;
}

void IfoodConnector::concluded(const OrderRef& order) {
    client_.IfoodAcoes("DELIVERY", order.codPedido); // iFood concludes by itself: no request
}

void IfoodConnector::archived(const OrderRef& order) {
    client_.Ack(order.idPedido);
}

void IfoodConnector::cancel(const OrderRef& order, const CancelRequest& request) {
    // Any action other than "CANCEL", such as a refusal, stays local and sends nothing to iFood.
    if (request.action != "CANCEL") {
        log("(IFOOD) - Recusa de pedido não é enviada ao iFood: " + order.codPedido);
        return;
    }
    // The window puts the reason's text in razao; the free motive is the fallback.
    client_.setCancellation(request.codigo,
                            request.razao.isEmpty() ? request.motivo : request.razao);
    client_.IfoodAcoes("REQUESTCANCELLATION", order.codPedido);
}

void IfoodConnector::manualAction(const QString& action, const QString& orderCode) {
    client_.IfoodAcoes(action, orderCode);
}

QString IfoodConnector::orderJson(const OrderRef& order) {
    return client_.GetJSonPedido(order.codPedido);
}

} // namespace vornic::ifood
