/*
 * Runs the Uber Eats side of the integration: each poll lists the store's orders, fetches every
 * new CREATED one and stores it through the shared order writer, and the actions are passed on to
 * UberEatsClient. The poll job collects the CODs it imported in done_ under doneMutex_, and
 * pollFinished later drains them to raise one alert. pollBusy_ lets only one poll or pasted test
 * import work at a time. cancel remembers the last CANCEL's reason so that a manual action from
 * the logs window can send it again.
 */
#include "connectors/ubereats/UberEatsConnector.h"

#include "connectors/ImportedOrders.h"
#include "connectors/ubereats/UberEatsImport.h"
#include "core/Jobs.h"
#include "core/Settings.h"
#include "store/Db.h"
#include "store/JsonArchive.h"
#include "store/JsonValues.h"
#include "store/OrderWriter.h"
#include "store/Sql.h"

#include <QDateTime>
#include <QScopeGuard>
#include <nlohmann/json.hpp>

namespace vornic::ubereats {

namespace {

using Json = nlohmann::ordered_json;

// Turns the client's true or false into the connector's action result, for the actions that report
// one.
ActionResult result(bool done) {
    return done ? ActionResult::Done : ActionResult::Failed;
}

} // namespace

// The platform's fixed description; the last flags agree with this file: ready sends nothing, and
// concluded sends DELIVERED.
PlatformDescriptor descriptor() {
    PlatformDescriptor d;
    d.code = "UE";
    d.name = "Uber Eats";
    d.logLabel = "(UBER EATS)";
    d.iniSection = "UBEREATS";
    d.switchKey = "HABILITARUE";
    d.logList = LogList::UE;
    d.jsonPane = JsonPane::UE;
    d.statusBarRank = 50;
    d.pollRank = 50;
    d.tokenRank = 30;
    d.endpointKeys = {"UBEREATS", "UBEREATSAUTH", "GOOGLE", "CNPJ"};
    d.configColumns = {"IDLOJAUE"};
    d.manualActionTabs = {LogList::UE};
    d.hasToken = true;
    d.fetchesOrderAgain = false;
    d.sendsConcluded = true;     // DELIVERED
    d.readyWithoutAction = true; // Uber Eats is not told that an order is ready
    return d;
}

UberEatsConnector::UberEatsConnector(ConnectorContext context)
    : Connector(std::move(context)), client_(ctx_) {}

// --- ticks -------------------------------------------------------------------------------

void UberEatsConnector::refreshToken() {
    // The result is not kept here: a poll with no token held returns before any request.
    client_.TokenUE();
}

// Appended under doneMutex_ because pollFinished may swap the list out from another thread.
void UberEatsConnector::poll() {
    QList<qlonglong> imported = ListarPedidosUE();
    QMutexLocker lock(&doneMutex_);
    done_ += imported;
}

void UberEatsConnector::pollFinished() {
    QList<qlonglong> imported;
    {
        QMutexLocker lock(&doneMutex_);
        // Swapping under the lock empties done_ at once, so each COD is announced once and the
        // alerts run without holding the lock.
        imported.swap(done_);
    }
    // An empty poll plays no sound and shows no alert.
    if (imported.isEmpty())
        return;
    for (qlonglong cod : imported)
        ctx_.orders().orderImported(cod, false);
    ctx_.orders().playNewOrderSound();
    ctx_.orders().newOrdersAlert("Uber Eats", "Você tem um novo pedido");
}

QList<qlonglong> UberEatsConnector::ListarPedidosUE() {
    QList<qlonglong> imported;
    // tryLock does not wait, so a second poll returns empty at once; importTest takes the same
    // mutex with a blocking lock instead.
    if (!pollBusy_.tryLock())
        return imported; // the running poll lists, registers and imports for both
    // Unlocks on every return and on exceptions leaving this method.
    const auto release = qScopeGuard([this] { pollBusy_.unlock(); });
    if (client_.token().isEmpty())
        return imported;
    const QString storeId = client_.storeId();
    if (storeId.isEmpty()) {
        ctx_.log("(Uber Eats) - ERRO: ID Loja não preenchido em configurações.");
        return imported;
    }
    try {
        const QSqlDatabase db = db::connection(db::Role::dbUE);
        const auto response = client_.ListarPedidosUE(storeId);
        // Any non-200 answer ends this poll quietly with nothing imported.
        if (response.status != 200)
            return imported;
        // With exceptions off, bad text parses to a discarded value, which is not an object and so
        // is logged as invalid below.
        const Json answer = Json::parse(response.body, nullptr, false);
        const Json& orders = jsonMember(answer, "orders");
        // A null "orders" counts as an empty list; any other non-array makes the whole answer
        // invalid.
        if (!answer.is_object() || (!orders.is_null() && !orders.is_array())) {
            ctx_.log("(Uber Eats) - Erro: resposta da lista de pedidos inválida.");
            return imported;
        }
        QSet<QString> handled;
        for (const Json& row : orders.is_array() ? orders : Json::array()) {
            // Stopping leaves the remaining orders for a later poll and, at the check after the
            // loop, also skips closing placeholders.
            if (ctx_.jobs().stopping())
                break;
            const QString orderId = jsonString(row, "id").trimmed();
            // The state is tested before the id, so an order in another state is skipped without a
            // log line even when it has no id.
            if (jsonString(row, "current_state") != "CREATED")
                continue;
            if (orderId.isEmpty()) {
                ctx_.log("(Uber Eats) - Erro: pedido sem \"id\" ignorado.");
                continue;
            }
            if (handled.contains(orderId)) // listed twice in one answer
                continue;
            // handled is also passed to closeCancelledPlaceholders, which receives every CREATED
            // order id of this answer.
            handled.insert(orderId);
            try {
                // The fetch and import run as the callback handed to registerListedOrder, writing
                // into imported by reference.
                registerListedOrder(
                    db, "UE", orderId, {}, [this](const QString& l) { ctx_.log(l); },
                    [&] { importOrder(db, orderId, imported); });
            } catch (const DbError& e) {
                // This order waits for the next poll; the others go on.
                ctx_.log("(Uber Eats) - Erro: pedido " + orderId + ": " + e.describe());
            }
        }
        // Skipped when stopping, since the loop may have ended before every listed order was
        // handled.
        if (!ctx_.jobs().stopping())
            closeCancelledPlaceholders(
                db, *this, handled, [this](const QString& l) { ctx_.log("(Uber Eats) - " + l); });
    } catch (const DbError& e) {
        ctx_.log("(Uber Eats) - Erro: " + e.describe());
    }
    return imported;
}

bool UberEatsConnector::importOrder(const QSqlDatabase& db, const QString& orderId,
                                    QList<qlonglong>& imported) {
    const auto response = client_.GetJsonPedidoUE(orderId);
    // A failed fetch logs nothing here.
    if (response.status != 200)
        return false; // only this fetch's answer is ever imported
    const QString received = bodyText(response);
    // The text goes to JsonLog and to the log before store parses it, so a document that fails
    // import is still recorded.
    JsonLog(received, orderId, "UE");
    ctx_.log("---------- JSON -------------", "");
    ctx_.log(received, "");
    QString error;
    try {
        // The COD is added only when store returns; any throw leaves imported unchanged.
        imported << store(db, orderId, received, false);
        ctx_.log("(Uber Eats) - Pedido " + orderId + " importado.");
        return true;
    } catch (const ImportError& e) {
        error = QString::fromUtf8(e.what());
    } catch (const DbError& e) {
        error = e.describe();
    } catch (const std::exception& e) {
        error = QString::fromUtf8(e.what());
    }
    // Each failure of the three kinds ends up here with its message.
    failures_.report(ctx_, "(Uber Eats)", orderId, error);
    return false;
}

qlonglong UberEatsConnector::store(const QSqlDatabase& db, const QString& orderId,
                                   const QString& received, bool replacesLines) {
    // The id and state are checked here, before the lookups, so no service is asked about a
    // document that would be rejected; GetPedidoUE checks them again.
    const Json order = Json::parse(received.toStdString(), nullptr, false);
    if (order.is_discarded())
        throw ImportError("resposta não é um JSON válido");
    if (jsonString(order, "id") != orderId)
        throw ImportError("o pedido recebido não é o pedido pedido");
    if (jsonString(order, "current_state") != "CREATED")
        throw ImportError(("o pedido está " + jsonString(order, "current_state") + ", não CREATED")
                              .toStdString());
    // The services are asked before the transaction, so a slow one holds no lock.
    const auto settings = ctx_.settings();
    const LogFn logGeral = [this](const QString& l) { ctx_.logGeral(l); };
    const OrderLookups lookups =
        lookupsFor(order, settings->endpoint("GOOGLE"), settings->endpoint("CNPJ"), logGeral);
    const LogFn log = [this](const QString& l) { ctx_.log(l); };
    QStringList pane;
    OrderDocument doc = GetPedidoUE(db, order, orderId, received, LerIni("CONFIG", "FUSO"),
                                    QDateTime::currentDateTime(), lookups, log, &pane);
    // true only from importTest over an order already stored, so the writer replaces its lines.
    doc.reimport = replacesLines;
    const qlonglong cod = writeOrder(db, doc, log);
    // The pane text is announced only after writeOrder returned, so nothing is shown for a
    // document that failed.
    ctx_.orders().announceJson(descriptor().jsonPane, pane.join('\n'));
    return cod;
}

TestImportResult UberEatsConnector::importTest(const QString& variant, const QString& json,
                                               const QString& /*itemsJson*/) {
    // Only the "TESTE" variant exists; the items text is not used.
    if (variant != "TESTE")
        return {false, "Variante de importação desconhecida: " + variant, 0};
    const Json order = Json::parse(json.toStdString(), nullptr, false);
    if (!order.is_object())
        return {false, "O texto não é um pedido JSON válido.", 0};
    const QString orderId = jsonString(order, "id").trimmed();
    if (orderId.isEmpty())
        return {false, "O pedido não tem \"id\".", 0};
    // Blocks until a running poll finishes, unlike the poll's own tryLock.
    QMutexLocker busy(&pollBusy_); // never beside a poll importing the same order
    bool inserted = false;
    QSqlDatabase db;
    try {
        db = db::connection(db::Role::dbUE);
        bool replaces = false;
        // No: a placeholder row is made with the display id, and inserted marks it for removal on
        // failure. Placeholder: stored over as a poll would. Stored: allowed only while the order
        // still has a row in ifoodmovimento, and then its lines are replaced.
        switch (knownOrder(db, "UE", orderId)) {
        case Known::No:
            ctx_.log(insertPlaceholder(db, "UE", orderId,
                                       {{"CODPEDIDOCURTO", jsonString(order, "display_id")}}));
            inserted = true;
            break;
        case Known::Placeholder:
            break;
        case Known::Stored: {
            Sql live(db, "select COD from ifoodmovimento where CODPEDIDO=:codpedido and "
                         "PLATAFORMA='UE';");
            live.bind(":codpedido", orderId).exec();
            if (!live.next())
                return {false, "O pedido " + orderId + " já foi finalizado e arquivado.", 0};
            replaces = true;
            break;
        }
        }
        const qlonglong cod = store(db, orderId, json, replaces);
        ctx_.log("(Uber Eats) - Pedido " + orderId + " importado (TESTE).");
        return {true, {}, cod};
    } catch (const std::exception& e) {
        QString error = QString::fromUtf8(e.what());
        // A DbError's description replaces the plain what() text.
        if (const auto* dbError = dynamic_cast<const DbError*>(&e))
            error = dbError->describe();
        // Only a row this call inserted is removed, and only while it is still the STATUS 'X'
        // placeholder; a failed delete is ignored.
        if (inserted) {
            try { // a pasted document that failed leaves nothing behind
                execSql(db,
                        "delete from ifoodmovimento where CODPEDIDO=:c and PLATAFORMA='UE' "
                        "and STATUS='X';",
                        {{":c", orderId}});
            } catch (const DbError&) {
            }
        }
        ctx_.log("(Uber Eats) - Erro: Não foi possivel importar o pedido " + orderId + ": " +
                 error);
        return {false, "Não foi possivel importar o pedido " + orderId + ": " + error, 0};
    }
}

// --- actions -----------------------------------------------------------------------------

bool UberEatsConnector::confirm(const OrderRef& order) {
    return client_.UberEatsAcoes("ACCEPT", order.codPedido);
}

// Uber Eats keeps a cancelled order's document, in the state CANCELED.
bool UberEatsConnector::cancelledThere(const OrderRef& order) {
    // Any non-200 answer or unparseable body counts as not cancelled there.
    const auto response = client_.GetJsonPedidoUE(order.codPedido);
    return response.status == 200 &&
           jsonString(Json::parse(response.body, nullptr, false), "current_state") == "CANCELED";
}

ActionResult UberEatsConnector::dispatched(const OrderRef& order) {
    return result(client_.UberEatsAcoes("STARTED", order.codPedido));
}

ActionResult UberEatsConnector::ready(const OrderRef& /*order*/) {
    return ActionResult::Done; // nothing is sent
}

void UberEatsConnector::concluded(const OrderRef& order) {
    // Sent twice, as the marketplace has always received it.
    client_.UberEatsAcoes("DELIVERED", order.codPedido);
    client_.UberEatsAcoes("DELIVERED", order.codPedido);
}

void UberEatsConnector::cancel(const OrderRef& order, const CancelRequest& request) {
    // DENY sends no reason and does not replace lastCancel_.
    if (request.action == "DENY") {
        client_.UberEatsAcoes("DENY", order.codPedido);
        return;
    }
    {
        QMutexLocker lock(&cancelMutex_);
        // Kept so that manualAction can send the same reason code and text.
        lastCancel_ = request;
    }
    client_.UberEatsAcoes("CANCEL", order.codPedido, request.razao, request.motivo);
}

void UberEatsConnector::manualAction(const QString& action, const QString& orderCode) {
    CancelRequest last;
    {
        QMutexLocker lock(&cancelMutex_);
        last = lastCancel_;
    }
    // The last CANCEL's reason goes with any action code; per the client's header, only CANCEL
    // puts it in its body.
    client_.UberEatsAcoes(action, orderCode, last.razao, last.motivo);
}

} // namespace vornic::ubereats
