/*
 * Connects the store to Meu Pedido. The token tick renews the client's token. Each poll lists the
 * orders, registers every RECEIVED one not yet seen in that answer, and fetches and writes it
 * through importOrder. The status hooks become Meu Pedido action names sent through client_. A
 * poll holds pollBusy_ for its whole run, so a poll that overlaps another returns empty at once.
 * The CODs each poll imports collect in done_ until pollFinished announces them, and failed
 * imports are reported through failures_.
 */
#include "connectors/meupedido/MeuPedidoConnector.h"

#include "connectors/meupedido/MeuPedidoImport.h"
#include "core/Jobs.h"
#include "core/Settings.h"
#include "store/Db.h"
#include "store/JsonArchive.h"
#include "store/JsonValues.h"
#include "store/OrderWriter.h"
#include "store/Sql.h"
#include "store/TextHelpers.h"

#include <QDateTime>
#include <QScopeGuard>
#include <nlohmann/json.hpp>

namespace vornic::meupedido {

namespace {

using Json = nlohmann::ordered_json;

} // namespace

// Fixed description of the platform: code "MP", its INI section and enable key, the MP log list
// and JSON pane, its ranks among the connectors, and the flags for token use, refetching on double
// click and sending CONCLUDED.
PlatformDescriptor descriptor() {
    PlatformDescriptor d;
    d.code = "MP";
    d.name = "Meu Pedido";
    d.logLabel = "(MeuPedido)";
    d.iniSection = "MEUPEDIDO";
    d.switchKey = "HABILITARMP";
    d.logList = LogList::MP;
    d.jsonPane = JsonPane::MP;
    d.statusBarRank = 60;
    d.pollRank = 60;
    d.tokenRank = 40;
    d.endpointKeys = {"MEUPEDIDO"};
    d.configColumns = {"EMAILMP", "SENHAMP"};
    d.manualActionTabs = {LogList::MP, LogList::AD};
    d.hasToken = true;
    d.fetchesOrderAgain = false; // a double click only opens the logs window
    d.sendsConcluded = true;
    return d;
}

// ctx_ belongs to the base class and is built first, so client_ receives a context that is already
// filled.
MeuPedidoConnector::MeuPedidoConnector(ConnectorContext context)
    : Connector(std::move(context)), client_(ctx_) {}

// --- ticks -------------------------------------------------------------------------------

void MeuPedidoConnector::refreshToken() {
    client_.TokenMP();
}

void MeuPedidoConnector::poll() {
    // Each poll's imported CODs are added to done_ and held there until pollFinished announces
    // them.
    done_.add(ListarPedidosMP());
}

void MeuPedidoConnector::pollFinished() {
    done_.announce(ctx_, "MeuPedido Online");
}

QList<qlonglong> MeuPedidoConnector::ListarPedidosMP() {
    QList<qlonglong> imported;
    // tryLock does not wait: a second poll that starts while one is running gets an empty list
    // instead of blocking behind it.
    if (!pollBusy_.tryLock())
        return imported; // the running poll lists, registers and imports for both
    // The guard unlocks on every way out, including the early returns and any exception thrown
    // below.
    const auto release = qScopeGuard([this] { pollBusy_.unlock(); });
    // Without a token, because no token tick has succeeded yet, there is nothing to ask for.
    if (client_.token().isEmpty())
        return imported;
    try {
        // One dbIF connection serves every registration, import and placeholder close of this
        // poll.
        const QSqlDatabase db = db::connection(db::Role::dbIF);
        const auto response = client_.ListarPedidosMP();
        if (response.status != 200)
            return imported;
        // Parsing with exceptions off turns text that is not JSON into a discarded value, which
        // fails the is_array test.
        const Json rows = Json::parse(response.body, nullptr, false);
        if (!rows.is_array()) {
            ctx_.log("(MeuPedido) - Erro: resposta do polling inválida.");
            return imported;
        }
        QSet<QString> handled;
        for (const Json& row : rows) {
            // The stop flag is checked before each row, so shutdown waits for at most the order in
            // progress.
            if (ctx_.jobs().stopping())
                break;
            const QString orderId = jsonString(row, "id").trimmed();
            if (orderId.isEmpty()) {
                ctx_.log("(MeuPedido) - Erro: pedido sem \"id\" ignorado.");
                continue;
            }
            // Only RECEIVED rows are imported. handled also makes an id repeated in one answer
            // count once. handled holds exactly the RECEIVED ids that were reached, and that set
            // is what the placeholder close below receives.
            if (jsonString(row, "status") != "RECEIVED" || handled.contains(orderId))
                continue;
            handled.insert(orderId);
            try {
                // No extra columns are stored with the registration. The callback that fetches and
                // writes the order captures db, orderId and imported by reference.
                registerListedOrder(
                    db, "MP", orderId, {}, [this](const QString& l) { ctx_.log(l); },
                    [&] { importOrder(db, orderId, imported); });
            } catch (const DbError& e) {
                // This order waits for the next poll; the others go on.
                ctx_.log("(MeuPedido) - Erro: pedido " + orderId + ": " + e.describe());
            }
        }
        // Skipped when stopping: handled is complete only when the loop ran to the end of the
        // answer.
        if (!ctx_.jobs().stopping())
            closeCancelledPlaceholders(
                db, *this, handled, [this](const QString& l) { ctx_.log("(MeuPedido) - " + l); });
    } catch (const DbError& e) {
        // An error outside the per-order catch ends the poll, and the CODs imported up to that
        // point are still returned.
        ctx_.log("(MeuPedido) - Erro: " + e.describe());
    }
    return imported;
}

bool MeuPedidoConnector::importOrder(const QSqlDatabase& db, const QString& orderId,
                                     QList<qlonglong>& imported) {
    // A non-200 fetch returns false with nothing logged here and nothing reported to failures_.
    const auto response = client_.GetJsonPedidoMP(orderId);
    if (response.status != 200)
        return false;
    const QString received = bodyText(response);
    // The raw answer is archived, shown on the MP pane and logged before parsing, so even an
    // unparseable body stays visible.
    JsonLog(received, orderId, "MP");
    ctx_.orders().announceJson(descriptor().jsonPane, received);
    ctx_.log("---------- JSON -------------", "");
    ctx_.log(received, "");
    QString error;
    try {
        const Json order = Json::parse(response.body, nullptr, false);
        if (order.is_discarded())
            throw ImportError("resposta não é um JSON válido");
        // The fetched document must carry the requested id (trimmed); any other order is refused
        // rather than written.
        if (jsonString(order, "id").trimmed() != orderId)
            throw ImportError("o pedido recebido não é o pedido pedido");
        const auto log = [this](const QString& l) { ctx_.log(l); };
        // The mapping uses the FUSO value of the CONFIG section and the current time as the import
        // time.
        const OrderDocument doc = GetPedidoMP(db, order, received, LerIni("CONFIG", "FUSO"),
                                              QDateTime::currentDateTime(), log);
        // writeOrder returns the stored order's COD, which joins the poll's list.
        imported << writeOrder(db, doc, log);
        ctx_.log("(MeuPedido) - Pedido " + orderId + " importado.");
        return true;
    } catch (const ImportError& e) {
        error = QString::fromUtf8(e.what());
    } catch (const DbError& e) {
        error = e.describe();
    } catch (const std::exception& e) {
        error = QString::fromUtf8(e.what());
    }
    // Only a caught failure reaches this line; it is reported with the order id and the method
    // returns false.
    failures_.report(ctx_, "(MeuPedido)", orderId, error);
    return false;
}

// --- actions -----------------------------------------------------------------------------

ActionResult MeuPedidoConnector::action(const QString& acao, const OrderRef& order) {
    // Only two outcomes: true from the client is Done, anything else is Failed.
    return client_.MeuPedidoAcoes(acao, order.codPedido) ? ActionResult::Done
                                                         : ActionResult::Failed;
}

bool MeuPedidoConnector::confirm(const OrderRef& order) {
    return client_.MeuPedidoAcoes("APPROVE", order.codPedido);
}

// Meu Pedido lists a cancelled order with the status CANCELED.
bool MeuPedidoConnector::cancelledThere(const OrderRef& order) {
    // Lists the orders again. The first row whose trimmed id matches decides. A failed listing, a
    // non-array body or a missing order all give false.
    const auto response = client_.ListarPedidosMP();
    if (response.status != 200)
        return false;
    const Json rows = Json::parse(response.body, nullptr, false);
    for (const Json& row : rows.is_array() ? rows : Json::array())
        if (jsonString(row, "id").trimmed() == order.codPedido)
            return jsonString(row, "status") == "CANCELED";
    return false;
}

ActionResult MeuPedidoConnector::dispatched(const OrderRef& order) {
    // Dispatch maps to the TRAFFIC action.
    return action("TRAFFIC", order);
}

// Ready maps to the READY action.
ActionResult MeuPedidoConnector::ready(const OrderRef& order) {
    return action("READY", order);
}

void MeuPedidoConnector::concluded(const OrderRef& order) {
    // The client's result is ignored; the hook returns nothing.
    client_.MeuPedidoAcoes("CONCLUDED", order.codPedido);
}

void MeuPedidoConnector::cancel(const OrderRef& order, const CancelRequest& /*request*/) {
    // Meu Pedido takes no cancellation from the store.
    ctx_.log("(MeuPedido) - Cancelamento não é enviado ao Meu Pedido: " + order.codPedido);
}

void MeuPedidoConnector::manualAction(const QString& action, const QString& orderCode) {
    // The action name is sent exactly as given.
    client_.MeuPedidoAcoes(action, orderCode);
}

// --- support -----------------------------------------------------------------------------

TestImportResult MeuPedidoConnector::importTest(const QString& /*variant*/, const QString& json,
                                                const QString& /*itemsJson*/) {
    // A text that is not a JSON object fails here, before any database connection is opened.
    const Json order = Json::parse(json.toUtf8().toStdString(), nullptr, false);
    if (!order.is_object())
        return {false, "O texto não é um JSON de pedido válido.", 0};
    const QString orderId = jsonString(order, "id").trimmed();
    QString error;
    try {
        const LogFn log = [this](const QString& l) { ctx_.log(l); };
        // The default connection is used here, not the dbIF role the poll uses.
        auto db = db::connection();
        // An empty raw JSON is passed, so the test stores no received text with the document.
        const OrderDocument doc = GetPedidoMP(db, order, QString(), LerIni("CONFIG", "FUSO"),
                                              QDateTime::currentDateTime(), log);
        // Writes over an existing order. CODPEDIDOCURTO is taken from shortReference and
        // DATAHORAPEDIDO is set to the current time.
        const qlonglong cod = reimportOrder(
            db, doc,
            {{"CODPEDIDOCURTO", jsonString(order, "shortReference")},
             {"DATAHORAPEDIDO", QDateTime::currentDateTime().toString("yyyy-MM-dd HH:mm:ss")}},
            log);
        ctx_.log("(MeuPedido) - Pedido " + orderId + " importado pelo teste de JSON.");
        return {true, QString(), cod};
    } catch (const ImportError& e) {
        error = QString::fromUtf8(e.what());
    } catch (const DbError& e) {
        error = e.describe();
    } catch (const std::exception& e) {
        error = QString::fromUtf8(e.what());
    }
    // The same line is both logged and returned to the caller, with an empty id when the JSON had
    // none.
    const QString line = "Não foi possivel importar o pedido " + orderId + ": " + error;
    ctx_.log("(MeuPedido) - Erro: " + line);
    return {false, line, 0};
}

} // namespace vornic::meupedido
