/*
 * Runs the Open Delivery services GD, DI and MC through one connector class, choosing the service
 * by the context's platform code. A poll lists CREATED events and registers each new order with
 * its event id. It then fetches and writes the order, and acknowledges the event only after the
 * write. Orders left at status X for over ten minutes are retried, five at most per poll. Status
 * hooks map to Open Delivery action paths; only MC is sent "finished", and only GD sends
 * cancellations.
 */
#include "connectors/opendelivery/OpenDeliveryConnector.h"

#include "connectors/opendelivery/OpenDeliveryImport.h"
#include "core/Jobs.h"
#include "store/Db.h"
#include "store/JsonArchive.h"
#include "store/JsonValues.h"
#include "store/OrderWriter.h"
#include "store/Sql.h"
#include "store/TextHelpers.h"

#include <QDateTime>
#include <nlohmann/json.hpp>

namespace vornic::opendelivery {

namespace {

using Json = nlohmann::ordered_json;

// Per-code fixed values: display name, INI section, and the status bar, poll and token ranks.
struct Rank {
    const char* code;
    const char* name;
    const char* section;
    int bar, poll, token;
};

// Status bar and polls after AiqFome, tokens after AiqFome too: GD, DI, MC.
constexpr Rank kRanks[] = {
    {"GD", "Parvela Delivery", "PARVELADELIVERY", 90, 90, 60},
    {"DI", "Delivery InBox", "DELIVERYINBOX", 100, 100, 70},
    {"MC", "MisterCheff", "MISTERCHEFF", 110, 110, 80},
};

} // namespace

// For GD the label is "(PARVELA DELIVERY)" and the switch key is "HABILITARGD". An unknown code
// keeps empty names and ranks, and gets empty endpoint and merchant keys.
PlatformDescriptor descriptor(const QString& code) {
    PlatformDescriptor d;
    for (const Rank& r : kRanks) {
        if (code != r.code)
            continue;
        d.code = r.code;
        d.name = r.name;
        d.logLabel = "(" + d.name.toUpper() + ")";
        d.iniSection = r.section;
        d.switchKey = "HABILITAR" + d.code;
        d.statusBarRank = r.bar;
        d.pollRank = r.poll;
        d.tokenRank = r.token;
    }
    // All three services log to the GD list.
    d.logList = LogList::GD;
    d.jsonPane = JsonPane::AF; // the raw lists and orders are read on the AiqFome tab
    const OpenDeliveryService* s = service(code);
    d.endpointKeys = {s ? s->endpointKey : QString()};
    d.configColumns = {s ? s->merchantColumn : QString()};
    d.hasToken = true;
    // Only MisterCheff is told that the sale was closed.
    d.sendsConcluded = code == "MC";
    return d;
}

OpenDeliveryConnector::OpenDeliveryConnector(ConnectorContext context)
    : Connector(std::move(context)),
      client_(
          ctx_, *[this] {
              const OpenDeliveryService* s = service(ctx_.descriptor().code);
              return s ? s : service("GD");
          }()) {}

void OpenDeliveryConnector::logAF(const QString& text) const {
    ctx_.logOn(LogList::AF, "(" + code() + ") - " + text);
}

// --- ticks -------------------------------------------------------------------------------

void OpenDeliveryConnector::refreshToken() {
    client_.TokenOD();
}

void OpenDeliveryConnector::poll() {
    done_.add(ListarPedidosOD());
}

void OpenDeliveryConnector::pollFinished() {
    done_.announce(ctx_, code()); // Open Delivery orders are never scheduled
}

QList<qlonglong> OpenDeliveryConnector::ListarPedidosOD() {
    QList<qlonglong> imported;
    // No token, no poll.
    if (client_.token().isEmpty())
        return imported;
    // Blank merchant ids are logged at every tick. The message box shows once, until ids are set
    // again and the flag is cleared.
    if (client_.merchantIds().trimmed().isEmpty()) {
        logAF("Id do Restaurante não definido");
        if (!missingIdShown_) // one box a run; the log line at every tick
            ctx_.orders().announceMessage("Id do Restaurante não definido");
        missingIdShown_ = true;
        return imported;
    }
    missingIdShown_ = false;

    // Declared outside the try so retryForgotten, at the end of it, sees every order the events
    // named.
    QSet<QString> handled;
    try {
        const QSqlDatabase db = db::connection(db::Role::dbIF);
        const auto response = client_.ListarPedidosOD();
        Json events;
        // A non-200 answer leaves events null: no event is handled, but retryForgotten still runs.
        if (response.status == 200) {
            // The raw list is shown on the pane before parsing, so an invalid answer is still
            // visible.
            ctx_.orders().announceJson(descriptor().jsonPane, bodyText(response));
            events = Json::parse(response.body, nullptr, false);
            if (!events.is_array()) {
                logAF("Erro: resposta do polling inválida.");
                events = Json::array();
            }
        }
        for (const Json& event : events.is_array() ? events : Json::array()) {
            if (ctx_.jobs().stopping())
                break;
            const QString orderId = jsonString(event, "orderId");
            // The event id is read from "eventId", or from "id" when that is empty.
            QString eventId = jsonString(event, "eventId");
            if (eventId.isEmpty())
                eventId = jsonString(event, "id");
            if (orderId.isEmpty()) {
                logAF("Erro: evento sem orderId ignorado.");
                continue;
            }
            if (handled.contains(orderId)) // the same event twice in one answer
                continue;
            handled.insert(orderId);
            try {
                // The event id is stored in IDEVENTOPLATAFORMA with the registration, so
                // retryForgotten can acknowledge the event later.
                if (registerListedOrder(
                        db, code(), orderId, {{"IDEVENTOPLATAFORMA", eventId}},
                        [this](const QString& l) { ctx_.log(l); },
                        [&] { importOrder(db, orderId, eventId, imported); }) == Known::Stored)
                    client_.AckOD(eventId, orderId); // imported earlier, its acknowledgement lost
            } catch (const DbError& e) {
                // A database error for one order is logged and the loop goes on with the next
                // event.
                logAF("Erro: pedido " + orderId + ": " + e.describe());
            }
        }
        retryForgotten(db, handled, imported);
    } catch (const DbError& e) {
        logAF("Erro: " + e.describe());
    }
    return imported;
}

// Reads up to five X rows of this platform, in COD order, whose order time is over ten minutes
// old: at 12:00 the limit is 11:50:00. The rows are collected before any import, so the query is
// finished before the same connection is used again. Orders handled in this poll are skipped, and
// the loop stops early when stopping.
void OpenDeliveryConnector::retryForgotten(const QSqlDatabase& db, const QSet<QString>& handled,
                                           QList<qlonglong>& imported) {
    QList<std::pair<QString, QString>> rows;
    Sql sql(db, "select CODPEDIDO, IDEVENTOPLATAFORMA from ifoodmovimento where "
                "PLATAFORMA=:plataforma and STATUS='X' and DATAHORAPEDIDO<:limite order by COD "
                "limit 5;");
    sql.bind(":plataforma", code())
        .bind(":limite", QDateTime::currentDateTime().addSecs(-600).toString("yyyy-MM-dd HH:mm:ss"))
        .exec();
    while (sql.next())
        rows.append({sql.text("CODPEDIDO"), sql.text("IDEVENTOPLATAFORMA")});
    for (const auto& [orderId, eventId] : rows)
        if (!handled.contains(orderId) && !ctx_.jobs().stopping())
            importOrder(db, orderId, eventId, imported);
}

bool OpenDeliveryConnector::importOrder(const QSqlDatabase& db, const QString& orderId,
                                        const QString& eventId, QList<qlonglong>& imported) {
    const auto response = client_.GetPedidoCompletoOD(orderId);
    // A non-200 fetch returns false without a failure report; the client has logged it.
    if (response.status != 200)
        return false;
    const QString received = bodyText(response);
    QString pretty;
    try {
        // A body FormatarJSON cannot format is logged and refused before anything is shown or
        // archived.
        pretty = FormatarJSON(received);
    } catch (const std::exception&) {
        logAF("Erro: pedido " + orderId + ": resposta não é um JSON válido.");
        return false;
    }
    // The formatted text, not the raw body, is what is shown, archived and stored with the order.
    ctx_.orders().announceJson(descriptor().jsonPane, pretty);
    JsonLog(pretty, orderId, code());
    QString error;
    try {
        // The order is parsed from the formatted text and ASCII-folded before mapping.
        const Json order = asciiFolded(Json::parse(pretty.toStdString(), nullptr, false));
        // A document for another order is refused.
        if (QString::fromStdString(order.value("id", std::string())) != orderId)
            throw ImportError("o pedido recebido não é o pedido pedido");
        const OrderDocument doc =
            GetPedidoOD(db, code(), order, pretty, [this](const QString& l) { ctx_.log(l); });
        const qlonglong cod = writeOrder(db, doc, [this](const QString& l) { ctx_.log(l); });
        imported << cod;
        ctx_.log("(" + code() + ") - Pedido " + orderId + " importado.");
    } catch (const ImportError& e) {
        error = QString::fromUtf8(e.what());
    } catch (const DbError& e) {
        error = e.describe();
    } catch (const std::exception& e) {
        error = QString::fromUtf8(e.what());
    }
    // On any failure, no acknowledgement is sent, so the service keeps offering the event.
    if (!error.isEmpty()) {
        failures_.report(ctx_, "(" + code() + ")", orderId, error, LogList::AF);
        return false;
    }
    // Acknowledged only once stored; a lost acknowledgement is sent again when the feed lists
    // the event at the next poll.
    client_.AckOD(eventId, orderId);
    return true;
}

// --- actions -----------------------------------------------------------------------------

bool OpenDeliveryConnector::confirm(const OrderRef& order) {
    // Confirmation is the "confirm" action.
    return client_.OpenDeliveryAcoes("confirm", order.codPedido);
}

// The service tells its own cancellation with a CANCELLED event for the order (left
// unacknowledged: a later attempt finds it again).
bool OpenDeliveryConnector::cancelledThere(const OrderRef& order) {
    // Any CANCELLED event for the same order id counts. A failed or non-array listing gives false.
    const auto response = client_.ListarEventosOD("CANCELLED");
    if (response.status != 200)
        return false;
    const Json events = Json::parse(response.body, nullptr, false);
    for (const Json& event : events.is_array() ? events : Json::array())
        if (jsonString(event, "orderId") == order.codPedido)
            return true;
    return false;
}

ActionResult OpenDeliveryConnector::dispatched(const OrderRef& order) {
    // Dispatch is the "dispatch" action.
    return client_.OpenDeliveryAcoes("dispatch", order.codPedido) ? ActionResult::Done
                                                                  : ActionResult::Failed;
}

ActionResult OpenDeliveryConnector::ready(const OrderRef& order) {
    // Ready is the "readyForPickup" action.
    return client_.OpenDeliveryAcoes("readyForPickup", order.codPedido) ? ActionResult::Done
                                                                        : ActionResult::Failed;
}

void OpenDeliveryConnector::concluded(const OrderRef& order) {
    if (code() == "MC")
        client_.OpenDeliveryAcoes("finished", order.codPedido);
}

void OpenDeliveryConnector::cancel(const OrderRef& order, const CancelRequest& request) {
    // Only GD with a CANCEL action sends the request; every other case is only logged.
    if (code() != "GD" || request.action != "CANCEL") {
        ctx_.log("(" + code() + ") - Cancelamento não é enviado ao serviço: " + order.codPedido);
        return;
    }
    // motivo goes as the reason, razao as the code, and the mode is always MANUAL.
    client_.OpenDeliveryCancelamento(order.codPedido, request.motivo, request.razao, "MANUAL");
}

void OpenDeliveryConnector::manualAction(const QString& action, const QString& orderCode) {
    client_.OpenDeliveryAcoes(action, orderCode);
}

// --- support -----------------------------------------------------------------------------

TestImportResult OpenDeliveryConnector::importTest(const QString& /*variant*/, const QString& json,
                                                   const QString& /*itemsJson*/) {
    // A text that is not a JSON object fails before any database connection is opened.
    const Json order = Json::parse(json.toUtf8().toStdString(), nullptr, false);
    if (!order.is_object())
        return {false, "O texto não é um JSON de pedido válido.", 0};
    const QString orderId = jsonString(order, "id").trimmed();
    QString error;
    try {
        const LogFn log = [this](const QString& l) { ctx_.log(l); };
        auto db = db::connection();
        // The order is folded the same way as in a poll, with an empty raw JSON.
        const OrderDocument doc = GetPedidoOD(db, code(), asciiFolded(order), QString(), log);
        // Writes over an existing order. The short code is taken from displayId and the order time
        // is set to now.
        const qlonglong cod = reimportOrder(
            db, doc,
            {{"CODPEDIDOCURTO", jsonString(order, "displayId")},
             {"DATAHORAPEDIDO", QDateTime::currentDateTime().toString("yyyy-MM-dd HH:mm:ss")}},
            log);
        ctx_.log("(" + code() + ") - Pedido " + orderId + " importado pelo teste de JSON.");
        return {true, QString(), cod};
    } catch (const ImportError& e) {
        error = QString::fromUtf8(e.what());
    } catch (const DbError& e) {
        error = e.describe();
    } catch (const std::exception& e) {
        error = QString::fromUtf8(e.what());
    }
    // The same line is both logged and returned, with an empty id when the JSON had none.
    const QString line = "Não foi possivel importar o pedido " + orderId + ": " + error;
    ctx_.log("(" + code() + ") - Erro: " + line);
    return {false, line, 0};
}

} // namespace vornic::opendelivery
