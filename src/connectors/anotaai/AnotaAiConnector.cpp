/*
 * Polls Anota AI's order list, imports each unchecked order that is not yet stored, and sends the
 * desk's status actions back through the client. poll runs one ChecarListaPedidosAA pass and adds
 * the imported CODs to done_, and pollFinished takes them out to announce them, so the two share
 * done_ under doneMutex_. pollBusy_ lets only one poll or test import run at a time. importOrder
 * fetches one order, maps it with GetPedidoNovoAA and writes it. Accept, ready and finalize go out
 * as the action codes "A", "T" and "F".
 */
#include "connectors/anotaai/AnotaAiConnector.h"

#include "connectors/anotaai/AnotaAiImport.h"
#include "core/Jobs.h"
#include "core/Settings.h"
#include "store/Db.h"
#include "store/JsonArchive.h"
#include "store/JsonValues.h"
#include "store/OrderWriter.h"
#include "store/Sql.h"

#include <QScopeGuard>

namespace vornic::anotaai {

namespace {

// A "check" of 0 or "0": the order is new on Anota AI.
bool unchecked(const Json& doc) {
    const auto check = numberOf(doc.is_object() && doc.contains("check") ? doc["check"] : Json());
    return check && int(*check) == 0;
}

} // namespace

PlatformDescriptor descriptor() {
    PlatformDescriptor d;
    // "AA" is also the platform key this file passes to announceConnected, knownOrder and
    // insertPlaceholder, so these must stay equal.
    d.code = "AA";
    d.name = "Anota AI";
    d.logLabel = "(ANOTA AI)";
    d.iniSection = "ANOTAAI";
    d.switchKey = "HABILITARAA";
    d.logList = LogList::AA;
    d.jsonPane = JsonPane::AA;
    d.statusBarRank = 40;
    d.pollRank = 30;
    d.endpointKeys = {"ANOTAAI"};
    d.configColumns = {"TOKENAA"};
    // The Anota AI tab's panel sends iFood's actions: nothing is routed here.
    d.hasToken = false;
    d.fetchesOrderAgain = false;
    d.sendsConcluded = true; // finalize, its answer not checked
    return d;
}

AnotaAiConnector::AnotaAiConnector(ConnectorContext context)
    : Connector(std::move(context)), client_(ctx_) {}

// --- poll --------------------------------------------------------------------------------

void AnotaAiConnector::poll() {
    QList<qlonglong> imported = ChecarListaPedidosAA();
    // done_ is appended here by the poll job and emptied by pollFinished, so both sides must hold
    // doneMutex_.
    QMutexLocker lock(&doneMutex_);
    done_ += imported;
}

void AnotaAiConnector::pollFinished() {
    QList<qlonglong> imported;
    {
        QMutexLocker lock(&doneMutex_);
        // Swapping under the lock hands the whole batch over and leaves done_ empty for the next
        // poll, and the notifications below run without the mutex held.
        imported.swap(done_);
    }
    if (imported.isEmpty())
        return;
    for (qlonglong cod : imported)
        ctx_.orders().orderImported(cod, false);
    // The sound and the alert play once per batch, not once per order: three imported orders give
    // three orderImported calls and one alert.
    ctx_.orders().playNewOrderSound();
    ctx_.orders().newOrdersAlert("Anota Ai", "Você tem um novo pedido");
}

QList<qlonglong> AnotaAiConnector::ChecarListaPedidosAA() {
    QList<qlonglong> imported;
    // tryLock never waits. If a poll or importTest holds pollBusy_, this call returns an empty
    // list at once.
    if (!pollBusy_.tryLock())
        return imported; // the running poll registers and imports for both
    // The guard unlocks pollBusy_ on every return below and also when an exception leaves the
    // method.
    const auto release = qScopeGuard([this] { pollBusy_.unlock(); });

    const auto response = client_.ChecarListaPedidosAA();
    // A missing answer, a non-200 status or an unparsable body (parse is told not to throw) all
    // leave list non-object, so count stays empty.
    const Json list = response.answered() && response.status == 200
                          ? Json::parse(response.body, nullptr, false)
                          : Json();
    const Json* info = list.is_object() && list.contains("info") ? &list["info"] : nullptr;
    const auto count = info && info->is_object() && info->contains("count")
                           ? numberOf((*info)["count"])
                           : std::nullopt;
    // The three cases differ only in the reason logged. Each one marks the platform disconnected
    // and imports nothing.
    if (!count) {
        const QString why = !response.answered()     ? describe(response)
                            : response.status != 200 ? describe(response)
                                                     : "resposta sem info.count";
        ctx_.log("(ANOTA AI) - Desconectado " + why + ")");
        ctx_.orders().announceConnected("AA", false);
        return imported;
    }
    // The platform counts as connected whenever info.count can be read, even when it is zero.
    ctx_.orders().announceConnected("AA", true);
    if (*count <= 0)
        return imported;
    const Json& docs = (*info).contains("docs") ? (*info)["docs"] : Json();
    if (!docs.is_array()) {
        ctx_.log("(ANOTA AI) - Erro: resposta do polling sem info.docs.");
        return imported;
    }
    QStringList fresh;
    // Every listed document is logged with its check. Only non-empty ids whose check is 0 are
    // kept, and each id only once even if the list repeats it.
    for (const Json& doc : docs) {
        const QString id = textOf(doc, "_id").trimmed();
        ctx_.log(id + " | " + textOf(doc, "check"));
        if (!id.isEmpty() && unchecked(doc) && !fresh.contains(id))
            fresh << id;
    }
    if (fresh.isEmpty())
        return imported;
    try {
        // A failure to get the connection ends the whole pass through the outer catch, while a
        // failure inside one order is caught per order.
        const QSqlDatabase db = db::connection(db::Role::dbAA);
        for (const QString& id : fresh) {
            // The stop flag is checked between orders, so a shutdown waits for at most the order
            // in progress.
            if (ctx_.jobs().stopping())
                break;
            try {
                // Only an order that is already fully stored is skipped. Any other known state is
                // fetched and imported again.
                if (knownOrder(db, "AA", id) != Known::Stored)
                    importOrder(db, id, imported);
            } catch (const DbError& e) {
                // This order waits for the next poll; the others go on.
                importFailed(id, e.describe());
            }
        }
    } catch (const DbError& e) {
        ctx_.log("(ANOTA AI) - Erro: " + e.describe());
    }
    return imported;
}

// Fetched first and mapped before anything is written: a document the import cannot read leaves
// no row. The "X" row and the order are written apart, so an order whose write failed is
// fetched again at the next poll.
bool AnotaAiConnector::importOrder(const QSqlDatabase& db, const QString& orderId,
                                   QList<qlonglong>& imported) {
    const auto response = client_.ThrGetPedidoAA(orderId);
    // A non-200 fetch returns without a log line. An order that is still listed unchecked is tried
    // again at the next poll.
    if (response.status != 200)
        return false;
    const QString received = bodyText(response);
    const Json answer = Json::parse(response.body, nullptr, false);
    const Json& success =
        answer.is_object() && answer.contains("success") ? answer["success"] : Json();
    // success may come as the boolean true or as the text "true". Anything else logs the first 300
    // characters of the body.
    if (!(success.is_boolean() && success.get<bool>()) &&
        !(success.is_string() && success.get<std::string>() == "true")) {
        ctx_.log("(ANOTA AI) - Pedido " + orderId + " não retornado: " + received.left(300));
        return false;
    }
    // The answer is archived before it is mapped, so an order that fails to map still leaves its
    // JSON in the archive.
    JsonLog(received, orderId, "AA");
    try {
        const Json& order = answer.contains("info") ? answer["info"] : Json();
        // This guards against an answer that carries an order other than the one asked for. A
        // mismatch is an ImportError and nothing is written.
        if (textOf(order, "_id").trimmed() != orderId)
            throw ImportError("o pedido recebido (" + textOf(order, "_id").toStdString() +
                              ") não é o pedido listado");
        const auto log = [this](const QString& l) { ctx_.log(l); };
        QStringList pane;
        const OrderDocument doc =
            GetPedidoNovoAA(db, order, received, LerIni("CONFIG", "FUSO"), log,
                            [&pane](const QString& line) { pane << line; });
        // The sub-item lines collected while mapping reach the JSON pane in one message.
        if (!pane.isEmpty())
            ctx_.orders().announceJson(descriptor().jsonPane, pane.join('\n'));
        // The placeholder goes in only when the order has no row at all. Its result text is
        // logged.
        if (knownOrder(db, "AA", orderId) == Known::No)
            ctx_.log(insertPlaceholder(db, "AA", orderId, {}));
        // The COD reaches imported only after writeOrder returns. If writeOrder throws, the order
        // is reported and is not announced.
        imported << writeOrder(db, doc, log);
        ctx_.log("(ANOTA AI) - Pedido " + orderId + " importado.");
        return true;
    } catch (const ImportError& e) {
        // Mapping, database and other standard errors each end in one failure report for this
        // order. The method then returns false.
        importFailed(orderId, QString::fromUtf8(e.what()));
    } catch (const DbError& e) {
        importFailed(orderId, e.describe());
    } catch (const std::exception& e) {
        importFailed(orderId, QString::fromUtf8(e.what()));
    }
    return false;
}

void AnotaAiConnector::importFailed(const QString& orderId, const QString& why) {
    failures_.report(ctx_, "(ANOTA AI)", orderId, why);
}

// --- actions -----------------------------------------------------------------------------

bool AnotaAiConnector::confirm(const OrderRef& order) {
    const QString id = order.codPedido;
    return client_.AnotaAiAcoes("A", id, [this, id] {
        // One box per order and run: the desk's own automatic retries stay silent.
        QMutexLocker lock(&acceptMutex_);
        if (!acceptBoxShown_.firstTime(id))
            return;
        ctx_.orders().announceMessage("Anota ai não processou o aceite do pedido, selecione o "
                                      "pedido e clique em aceitar!");
    });
}

// Anota AI lists a cancelled order with the check 4 (a refused one with 5).
bool AnotaAiConnector::cancelledThere(const OrderRef& order) {
    // The whole list is fetched again just to find this order. A failed fetch or an order that is
    // no longer listed reads as not cancelled.
    const auto response = client_.ChecarListaPedidosAA();
    if (response.status != 200)
        return false;
    const Json list = Json::parse(response.body, nullptr, false);
    const Json& docs = jsonAt(list, "info.docs");
    for (const Json& doc : docs.is_array() ? docs : Json::array()) {
        if (jsonString(doc, "_id").trimmed() != order.codPedido)
            continue;
        const auto check = numberOf(doc.contains("check") ? doc["check"] : Json());
        // The first document with a matching id decides the result.
        return check && (int(*check) == 4 || int(*check) == 5);
    }
    return false;
}

ActionResult AnotaAiConnector::action(const QString& code, const OrderRef& order) {
    return client_.AnotaAiAcoes(code, order.codPedido) ? ActionResult::Done : ActionResult::Failed;
}

ActionResult AnotaAiConnector::dispatched(const OrderRef& order) {
    // dispatched and ready send the same action "T", so either one marks the order ready on Anota
    // AI.
    return action("T", order);
}

ActionResult AnotaAiConnector::ready(const OrderRef& order) {
    return action("T", order);
}

void AnotaAiConnector::concluded(const OrderRef& order) {
    // The finalize result is dropped, so a failed "F" is never reported.
    client_.AnotaAiAcoes("F", order.codPedido);
}

void AnotaAiConnector::cancel(const OrderRef& order, const CancelRequest& /*request*/) {
    // Anota AI takes no cancellation from the store.
    ctx_.log("(ANOTA AI) - Cancelamento não é enviado ao Anota AI: " + order.codPedido);
}

void AnotaAiConnector::manualAction(const QString& action, const QString& orderCode) {
    // The panel's action code goes to the client as it is, without being checked here.
    client_.AnotaAiAcoes(action, orderCode);
}

// --- support -----------------------------------------------------------------------------

TestImportResult AnotaAiConnector::importTest(const QString& variant, const QString& json,
                                              const QString& /*itemsJson*/) {
    // Only the "TESTE" variant is accepted. The items JSON argument is ignored.
    if (variant != "TESTE")
        return {false, "Variante de importação não disponível para o Anota AI: " + variant, 0};
    const Json document = Json::parse(json.toStdString(), nullptr, false);
    if (!document.is_object())
        return {false, "O texto não é um pedido Anota AI em JSON.", 0};
    // Unlike the poll, this blocks until a running poll ends. Polls that start during the test
    // return empty.
    QMutexLocker lock(&pollBusy_); // never beside a poll writing the same order
    try {
        const QSqlDatabase db = db::connection(db::Role::dbAA);
        const auto log = [this](const QString& l) { ctx_.log(l); };
        // orderOf accepts both the full answer and the bare order. No pane collector is passed, so
        // sub-item lines are not shown.
        const OrderDocument doc =
            GetPedidoNovoAA(db, orderOf(document), json, LerIni("CONFIG", "FUSO"), log);
        const qlonglong cod = reimportOrder(db, doc, {}, log);
        ctx_.log("(ANOTA AI) - Pedido " + doc.codPedido + " importado pelo teste.");
        return {true, {}, cod};
    } catch (const ImportError& e) {
        return {false, "Pedido Anota AI inválido: " + QString::fromUtf8(e.what()), 0};
    } catch (const DbError& e) {
        return {false, "Erro no banco de dados: " + e.describe(), 0};
    }
}

} // namespace vornic::anotaai
