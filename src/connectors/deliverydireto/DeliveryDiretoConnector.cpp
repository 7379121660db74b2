/*
 * Runs the Delivery Direto connector. Each poll flips the list filter between "00" and "06" and
 * fetches that list. For each listed order it fetches the order and its items, converts them with
 * GetPedidoDD and writes them. Orders stored by a poll wait in done_, guarded by mutex_, until
 * pollFinished announces them with one sound and alert. Status changes go back through
 * DeliveryDiretoAcoes. Cancellation on the store's side is inferred when an unaccepted order drops
 * out of both lists. The support import converts pasted answers the same way.
 */
#include "connectors/deliverydireto/DeliveryDiretoConnector.h"

#include "connectors/deliverydireto/DeliveryDiretoImport.h"
#include "core/Jobs.h"
#include "core/Settings.h"
#include "store/Db.h"
#include "store/JsonArchive.h"
#include "store/JsonValues.h"
#include "store/OrderWriter.h"
#include "store/Sql.h"
#include "store/TextHelpers.h"

#include <QDateTime>

namespace vornic::deliverydireto {

namespace {

using Json = nlohmann::ordered_json;

QString scalar(const Json& value) {
    if (value.is_string())
        return QString::fromStdString(value.get<std::string>()).trimmed();
    if (value.is_number_integer() || value.is_number_unsigned())
        return QString::fromStdString(value.dump());
    if (value.is_number_float()) {
        const double n = value.get<double>();
        if (n == double(qlonglong(n)))
            return QString::number(qlonglong(n));
    }
    return {};
}

// When FormatarJSON throws, the text is shown unformatted instead of failing the caller.
QString pretty(const QString& text) {
    try {
        return FormatarJSON(text);
    } catch (const std::exception&) {
        return text;
    }
}

} // namespace

PlatformDescriptor descriptor() {
    PlatformDescriptor d;
    d.code = "DD";
    d.name = "Delivery Direto";
    d.logLabel = "(DELIVERY DIRETO)";
    d.iniSection = "DELIVERYDIRETO";
    d.switchKey = "HABILITARDD";
    d.logList = LogList::DD;
    d.jsonPane = JsonPane::DDPedido;
    d.statusBarRank = 20;
    d.pollRank = 20;
    d.endpointKeys = {"DELIVERYDIRETO"};
    d.configColumns = {"EMAILDD", "SENHADD", "IDLOJADD"};
    d.manualActionTabs = {LogList::DD};
    d.hasToken = false;
    d.fetchesOrderAgain = true;
    d.sendsConcluded = true; // "PRO"
    return d;
}

QStringList listedOrders(const Json& body) {
    const Json& list = jsonMember(body, "codPedido");
    QStringList codes;
    // Empty ids and repeats are skipped, so an answer listing the same order twice yields it once,
    // in first-seen order.
    const auto add = [&codes](const Json& entry) {
        const QString code =
            entry.is_object() ? scalar(jsonMember(entry, "codPedido")) : scalar(entry);
        if (!code.isEmpty() && !codes.contains(code))
            codes << code;
    };
    // A non-array member, such as a single object or id, is handled as a one-entry list. A null
    // member gives empty text and so no codes.
    if (list.is_array())
        for (const Json& entry : list)
            add(entry);
    else
        add(list);
    return codes;
}

DeliveryDiretoConnector::DeliveryDiretoConnector(ConnectorContext context)
    : Connector(std::move(context)), client_(ctx_) {}

QString DeliveryDiretoConnector::nextFilter() const {
    QMutexLocker lock(&mutex_);
    // Mirrors the flip made in ChecarListaPedidosDD without changing filter_: "06" is followed by
    // "00", and anything else by "06".
    return filter_ == "06" ? "00" : "06";
}

// --- ticks -------------------------------------------------------------------------------

void DeliveryDiretoConnector::poll() {
    const QList<Imported> imported = ChecarListaPedidosDD();
    QMutexLocker lock(&mutex_);
    // poll fills done_ while pollFinished drains it, so the append is made under the mutex.
    // Several polls before one completion accumulate.
    done_ += imported;
}

void DeliveryDiretoConnector::pollFinished() {
    QList<Imported> imported;
    {
        QMutexLocker lock(&mutex_);
        // Swapping under the lock leaves done_ empty for the next poll and keeps the announcements
        // outside the lock.
        imported.swap(done_);
    }
    if (imported.isEmpty())
        return;
    for (const Imported& order : imported)
        ctx_.orders().orderImported(order.cod, order.scheduled);
    // The sound and the alert fire once per batch, not once per order.
    ctx_.orders().playNewOrderSound();
    ctx_.orders().newOrdersAlert("Delivery Direto", "Você tem um novo pedido");
}

QList<DeliveryDiretoConnector::Imported> DeliveryDiretoConnector::ChecarListaPedidosDD() {
    QList<Imported> imported;
    QString filter;
    {
        QMutexLocker lock(&mutex_);
        // filter_ advances before the request, so a failed list still moves on. Starting from
        // "00", the polls ask for "06", "00", "06" and so on.
        filter_ = filter_ == "06" ? "00" : "06";
        filter = filter_;
    }
    ctx_.log("Status Filtro DD: " + filter);
    const Envelope list = client_.ListaPedidos(filter);
    if (!list.ok()) {
        // Nothing is read from an answer that failed.
        ctx_.orders().announceConnected("DD", false);
        ctx_.logGeral("(DELIVERY DIRETO) - Desconectado " + list.describe() + ")");
        ctx_.log("(DELIVERY DIRETO) - Desconectado " + list.describe() + ")");
        return imported;
    }
    ctx_.orders().announceConnected("DD", true);
    ctx_.log(list.message);
    // A numFound of 0 skips the body, so that answer records the list as empty.
    const QStringList codes = list.numFound > 0 ? listedOrders(list.body) : QStringList();
    // Only a readable answer replaces this filter's set. A failed one has already returned, which
    // keeps the previous set for the check below.
    lastListed_[filter] = QSet<QString>(codes.begin(), codes.end());
    // Orders from the "06" list count as scheduled even when their note does not say so.
    const bool scheduledList = filter == "06";
    try {
        const QSqlDatabase db = db::connection(db::Role::dbIF);
        for (const QString& code : codes) {
            // A stopping job ends the loop before the next order, and the placeholder check below
            // is skipped too.
            if (ctx_.jobs().stopping())
                break;
            // One order's failure never ends the list.
            try {
                // registerListedOrder gets the short code and importOrder as its callback. A
                // DbError for one order is logged and the loop goes on.
                registerListedOrder(
                    db, "DD", code, {{"CODPEDIDOCURTO", code.left(20)}},
                    [this](const QString& l) { ctx_.log(l); },
                    [&] { importOrder(db, code, scheduledList, imported); });
            } catch (const DbError& e) {
                ctx_.log("(DELIVERY DIRETO) - Erro: pedido " + code + ": " + e.describe());
            }
        }
        if (!ctx_.jobs().stopping())
            closeCancelledPlaceholders(
                db, *this, lastListed_["00"] + lastListed_["06"],
                [this](const QString& l) { ctx_.log("(DELIVERY DIRETO) - " + l); });
    } catch (const DbError& e) {
        ctx_.log("(DELIVERY DIRETO) - Erro: " + e.describe());
    }
    return imported;
}

void DeliveryDiretoConnector::importFailed(const QString& codPedido, const QString& error) {
    failures_.report(ctx_, "(DELIVERY DIRETO)", codPedido, error);
}

bool DeliveryDiretoConnector::importOrder(const QSqlDatabase& db, const QString& codPedido,
                                          bool fromScheduledList, QList<Imported>& imported) {
    // The order and its items are two requests. A failure of either is reported through
    // importFailed and nothing is stored.
    const Envelope order = client_.Pedido(codPedido);
    if (!order.ok()) {
        importFailed(codPedido, "pedido: " + order.describe());
        return false;
    }
    const Envelope items = client_.Itens(codPedido);
    if (!items.ok()) {
        importFailed(codPedido, "itens: " + items.describe());
        return false;
    }
    // Both raw answers are archived before conversion, so they stay readable even when conversion
    // fails.
    JsonLog(pretty(order.text) + "\n" + pretty(items.text), codPedido, "DD");
    // Any failure in converting or writing is reported for this order and returns false, rather
    // than ending the poll.
    try {
        const LogFn log = [this](const QString& l) { ctx_.log(l); };
        const ImportedOrder result =
            GetPedidoDD(db, codPedido, asciiFolded(orderRecord(order.body)),
                        asciiFolded(items.body), items.text, LerIni("CONFIG", "FUSO"), log);
        const qlonglong cod = writeOrder(db, result.document, log);
        // The order counts as scheduled when its note says so or when it came from the "06" list.
        imported.append({cod, result.scheduled || fromScheduledList});
        ctx_.log("(DELIVERY DIRETO) - Pedido " + codPedido + " importado.");
        return true;
    } catch (const ImportError& e) {
        importFailed(codPedido, QString::fromUtf8(e.what()));
    } catch (const DbError& e) {
        importFailed(codPedido, e.describe());
    } catch (const std::exception& e) {
        importFailed(codPedido, QString::fromUtf8(e.what()));
    }
    return false;
}

// --- actions -----------------------------------------------------------------------------

bool DeliveryDiretoConnector::confirm(const OrderRef& order) {
    return client_.DeliveryDiretoAcoes("APP", order.codPedido);
}

// Delivery Direto shows no cancelled state: an order it cancelled leaves its lists of new ("00")
// and scheduled ("06") orders. One never accepted here (still "X" or "P") that neither list
// holds any more was cancelled there. An accepted order leaves the lists too, so it is never
// taken for cancelled: a report that failed is sent again instead. An empty list reads the same
// as refused credentials, so the order itself must be found first.
bool DeliveryDiretoConnector::cancelledThere(const OrderRef& order) {
    // Only an order whose ifoodmovimento row still has STATUS "X" or "P" can be taken as
    // cancelled. A missing row or a database error answers false.
    try {
        Sql row(db::connection(db::Role::dbIF),
                "select STATUS from ifoodmovimento where COD=:cod and PLATAFORMA='DD';");
        row.bind(":cod", order.cod).exec();
        if (!row.next() || (row.text("STATUS") != "X" && row.text("STATUS") != "P"))
            return false;
    } catch (const DbError& e) {
        ctx_.log("(DELIVERY DIRETO) - Erro: pedido " + order.codPedido + ": " + e.describe());
        return false;
    }
    // A readable answer naming this very codPedido shows the credentials work, before the lists'
    // silence is trusted.
    const Envelope found = client_.Pedido(order.codPedido);
    if (!found.ok() || found.numFound <= 0 ||
        scalar(jsonMember(orderRecord(found.body), "codPedido")) != order.codPedido)
        return false;
    // Both lists must answer readably and leave the order out. Any failed request, or any listing
    // of it, keeps the answer false. These calls leave filter_ untouched.
    for (const QString& filter : {QString("00"), QString("06")}) {
        const Envelope list = client_.ListaPedidos(filter);
        if (!list.ok() || (list.numFound > 0 && listedOrders(list.body).contains(order.codPedido)))
            return false;
    }
    return true;
}

// "TRA" tells both: the marketplace has no separate ready status.
ActionResult DeliveryDiretoConnector::dispatched(const OrderRef& order) {
    return client_.DeliveryDiretoAcoes("TRA", order.codPedido) ? ActionResult::Done
                                                               : ActionResult::Failed;
}

// Both dispatched and ready report Failed unless the status request gets a 2xx answer.
ActionResult DeliveryDiretoConnector::ready(const OrderRef& order) {
    return client_.DeliveryDiretoAcoes("TRA", order.codPedido) ? ActionResult::Done
                                                               : ActionResult::Failed;
}

void DeliveryDiretoConnector::concluded(const OrderRef& order) {
    // The result of the "PRO" request is not used beyond the log line DeliveryDiretoAcoes writes.
    client_.DeliveryDiretoAcoes("PRO", order.codPedido);
}

void DeliveryDiretoConnector::cancel(const OrderRef& order, const CancelRequest& /*request*/) {
    // Nothing is sent; only a log line records the cancellation.
    ctx_.log("(DELIVERY DIRETO) - Cancelamento não é enviado ao Delivery Direto: " +
             order.codPedido);
}

QString DeliveryDiretoConnector::orderJson(const OrderRef& order) {
    {
        QMutexLocker lock(&mutex_);
        filter_ = "00"; // the next poll asks for the scheduled orders again
    }
    // Both viewer requests are made even if the first fails. The items go to their own pane, and
    // empty text is returned when the order answer is unreadable.
    const Envelope pedido = client_.PedidoVisualizar(order.codPedido);
    const Envelope itens = client_.ItensVisualizar(order.codPedido);
    if (!pedido.ok())
        ctx_.log("(DELIVERY DIRETO) - Erro: pedido " + order.codPedido + ": " + pedido.describe());
    if (itens.ok())
        ctx_.orders().announceJson(JsonPane::DDItens, pretty(itens.text));
    else
        ctx_.log("(DELIVERY DIRETO) - Erro: itens do pedido " + order.codPedido + ": " +
                 itens.describe());
    return pedido.ok() ? pretty(pedido.text) : QString();
}

void DeliveryDiretoConnector::manualAction(const QString& action, const QString& orderCode) {
    // Whatever action text is given is sent as the processing status, and the boolean result is
    // ignored.
    client_.DeliveryDiretoAcoes(action, orderCode);
}

// --- support -----------------------------------------------------------------------------

TestImportResult DeliveryDiretoConnector::importTest(const QString& /*variant*/,
                                                     const QString& json,
                                                     const QString& itemsJson) {
    // The answers as the store sends them, or their bodies alone.
    const auto body = [](const QString& text) {
        // Parsing does not throw: invalid text becomes a discarded value, which fails the object
        // checks below.
        const Json answer = Json::parse(text.toUtf8().toStdString(), nullptr, false);
        const Json& inside = jsonAt(answer, "wspdv-response.response-body");
        // When no response-body is found, the whole answer is used, so a pasted body alone works
        // as well.
        return inside.is_null() ? answer : inside;
    };
    const Json orderBody = body(json);
    Json itemsBody = body(itemsJson);
    // A bare array of items is wrapped as {"item": [...]}, the shape GetPedidoDD reads.
    if (itemsBody.is_array())
        itemsBody = Json{{"item", itemsBody}};
    const Json& order = orderRecord(orderBody);
    if (!order.is_object())
        return {false, "O JSON do pedido do Delivery Direto não é válido.", 0};
    if (!itemsBody.is_object())
        return {false, "O JSON dos itens do Delivery Direto não é válido.", 0};
    const QString codPedido = jsonString(order, "codPedido").trimmed();
    if (codPedido.isEmpty())
        return {false, "JSON do pedido do Delivery Direto sem \"codPedido\".", 0};
    QString error;
    try {
        const LogFn log = [this](const QString& l) { ctx_.log(l); };
        auto db = db::connection();
        const ImportedOrder result =
            GetPedidoDD(db, codPedido, asciiFolded(order), asciiFolded(itemsBody), QString(),
                        LerIni("CONFIG", "FUSO"), log);
        // The extra columns give the short code and the current time as DATAHORAPEDIDO.
        const qlonglong cod = reimportOrder(
            db, result.document,
            {{"CODPEDIDOCURTO", codPedido.left(20)},
             {"DATAHORAPEDIDO", QDateTime::currentDateTime().toString("yyyy-MM-dd HH:mm:ss")}},
            log);
        ctx_.log("(DELIVERY DIRETO) - Pedido " + codPedido + " importado pelo teste de JSON.");
        return {true, QString(), cod};
    } catch (const ImportError& e) {
        error = QString::fromUtf8(e.what());
    } catch (const DbError& e) {
        error = e.describe();
    } catch (const std::exception& e) {
        error = QString::fromUtf8(e.what());
    }
    // A failure of any kind is both logged and returned as the result's message.
    const QString line = "Não foi possivel importar o pedido " + codPedido + ": " + error;
    ctx_.log("(DELIVERY DIRETO) - Erro: " + line);
    return {false, line, 0};
}

} // namespace vornic::deliverydireto
