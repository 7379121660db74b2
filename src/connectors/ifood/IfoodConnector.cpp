#include "connectors/ifood/IfoodConnector.h"

#include "app/Engine.h"
#include "app/Settings.h"
#include "connectors/ifood/IfoodImport.h"
#include "connectors/ifood/IfoodTime.h"
#include "desk/OrderDesk.h"
#include "sched/Scheduler.h"
#include "store/Db.h"
#include "store/JsonArchive.h"
#include "store/Sql.h"
#include "store/TextHelpers.h"

#include <QDateTime>

namespace vornic::ifood {

namespace {

using Json = nlohmann::ordered_json;

bool finalWord(const QString& code) {
    return code == "CONCLUDED" || code == "CANCELLED" || code == "DISPATCHED" ||
           code == "CONFIRMED" || code == "READY_TO_PICKUP";
}

struct KnownOrder {
    bool found = false;
    qlonglong cod = 0;
    QString status, platform;
};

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

IfoodConnector::IfoodConnector(Engine& engine) : engine_(engine), client_(engine) {}

void IfoodConnector::log(const QString& message) const {
    engine_.logs().add(LogList::IF, message);
}

// --- scheduler ---------------------------------------------------------------------------

void IfoodConnector::tokenJob() {
    client_.TokenIF30();
    client_.StatusMerchantIF(engine_.fields.IdLojaIF);
}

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
            emit engine_.pollingGrid(LogList::IF, {"orderId", "code", "fullCode", "id"}, rows);
            QMutexLocker lock(&batchMutex_);
            MemTablePollingIF = std::move(events);
        } catch (const std::exception& e) {
            log("(ERRO - Polling) - resposta inválida: " + QString(e.what()));
        }
    }
    Dataset batch;
    {
        QMutexLocker lock(&batchMutex_);
        batch = MemTablePollingIF;
    }
    return EventsPollingIF30(batch);
}

void IfoodConnector::ThreadEventsPollingIFFinish(const EventOutcome& outcome) {
    OrderDesk& desk = engine_.desk();
    for (int i = 0; i < outcome.imported.size(); ++i) {
        const qlonglong cod = outcome.imported[i];
        if (IniSwitchOn("GERAL", "ACEITARPEDIDOAUTO"))
            desk.AceitarPedido(cod, true);
        desk.AddPedido(cod);
        if (outcome.scheduled[i])
            desk.AlertaAgendamento(true);
    }
    for (const auto& [cod, letter] : outcome.status)
        desk.EditarPedidoList(cod, letter);
    if (outcome.newOrders) {
        desk.ListaPedidos("E");
        engine_.ShowAlertaTray("IFood", "Você tem um novo pedido", 1);
    }
}

// --- events ------------------------------------------------------------------------------

EventOutcome IfoodConnector::EventsPollingIF30(const Dataset& events) {
    EventOutcome outcome;
    if (engine_.lsIF.value("if_accessToken").isEmpty() || events.empty())
        return outcome;
    for (size_t row = 0; row < events.size(); ++row) {
        // One event's failure never holds back the others; it comes back at the next poll.
        try {
            processEvent(events, row, outcome);
        } catch (const DbError& e) {
            log("(ERRO - Busca Pedidos IFood) - Ocorreu erro ao listar os pedidos: " +
                e.describe());
        }
    }
    return outcome;
}

void IfoodConnector::processEvent(const Dataset& events, size_t row, EventOutcome& outcome) {
    const QString eventId = events.text(row, "id");
    const QString orderId = events.text(row, "orderId");
    const QString fullCode = events.text(row, "fullCode");
    if (orderId.isEmpty() || eventId.isEmpty()) {
        log("(IFOOD) - Evento sem orderId ou id ignorado.");
        return;
    }
    auto db = db::connection(db::Role::dbIF);
    KnownOrder known = lookUp(db, orderId);
    if (!known.found) {
        const bool create =
            fullCode == "PLACED" || (IniSwitchOn("IFOOD", "ICONNECT") && !finalWord(fullCode));
        if (!create) {
            if (fullCode == "CONCLUDED")
                client_.Ack(eventId);
            return;
        }
        const QString fuso = LerIni("CONFIG", "FUSO");
        QDateTime local = localTime(events.text(row, "createdAt"), fuso);
        if (!local.isValid()) {
            log("(IFOOD) - Pedido " + orderId + " com createdAt inválido; usando a hora atual.");
            local = QDateTime::currentDateTime();
        }
        // The bare row is "X" until the import has written the whole order.
        Sql insert(db, "insert into ifoodmovimento (CODPEDIDO, DATAHORAPEDIDO, STATUSIFOOD, "
                       "IDPEDIDO, PLATAFORMA, STATUS) values (:codpedido,\n:datahora,\n"
                       ":statusifood,\n:idpedido,\n'IF', 'X');");
        insert.bind(":codpedido", orderId)
            .bind(":datahora", local.toString("yyyy-MM-dd HH:mm:ss"))
            .bind(":statusifood", fullCode)
            .bind(":idpedido", eventId);
        log(insert.render());
        log("(Inclusão de Pedidos) - Pedido: " + orderId + " íncluido na tabela ifoodmovimento");
        try {
            insert.exec();
        } catch (const DbError& e) {
            log("(ERRO - Inclusão de Pedidos Polling) - Ocorreu erro na inclusão do pedido no "
                "Parvela: " +
                e.describe());
            return;
        }
        if (GetPedidoIF30(orderId, outcome))
            client_.Ack(eventId);
        return;
    }

    if (known.status == "X" && known.platform == "IF") {
        // Stored by an earlier poll whose import failed: import it now.
        if (!GetPedidoIF30(orderId, outcome))
            return;
        if (fullCode == "PLACED")
            client_.Ack(eventId);
        known = lookUp(db, orderId);
    }

    engine_.logs().add(LogList::IF, "(Inclusão de Pedidos) | Pedido " + orderId +
                                        " já existe na tabela ifoodmovimento");
    execSql(db,
            "Update ifoodmovimento set STATUSIFOOD=:statusifood, IDPEDIDO=:idpedido where "
            "CODPEDIDO=:codpedido;",
            {{":statusifood", fullCode}, {":idpedido", eventId}, {":codpedido", orderId}});
    if (known.platform != "IF")
        return;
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
    } else if (fullCode == "CONFIRMED" || fullCode == "CONCLUDED") {
        client_.Ack(eventId);
    }
}

// --- import ------------------------------------------------------------------------------

bool IfoodConnector::GetPedidoIF30(const QString& orderId, EventOutcome& outcome) {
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
    engine_.ShowJson(JsonPane::IF, pretty);
    JsonLog(pretty, orderId, "IF");
    const Json order = Json::parse(toAscii(pretty).toStdString(), nullptr, false);
    const ImportOutcome result =
        importOrder(db::connection(db::Role::dbIF), orderId, order, pretty,
                    LerIni("CONFIG", "FUSO"), [this](const QString& line) { log(line); });
    if (!result.ok) {
        log(result.error);
        if (result.error.startsWith("Não foi possivel"))
            engine_.ShowMessage(result.error);
        return false;
    }
    outcome.imported << result.order.cod;
    outcome.scheduled << result.order.scheduled;
    outcome.newOrders = true;
    if (engine_.HabilitarAlarmePedido)
        engine_.PlaySom("NovoPedido.wav", true);
    return true;
}

// --- actions -----------------------------------------------------------------------------

bool IfoodConnector::confirm(const OrderRef& order) {
    if (!client_.IfoodAcoes("CONFIRMATION", order.codPedido))
        return false;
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

void IfoodConnector::showOrderJson(const OrderRef& order) {
    engine_.ShowJson(JsonPane::IF, client_.GetJSonPedido(order.codPedido));
}

void registerIfood(Engine& engine) {
    auto connector = std::make_unique<IfoodConnector>(engine);
    IfoodConnector* ifood = connector.get();
    engine.registerConnector(std::move(connector));
    PlatformTicks ticks{};
    ticks.platform = Platform::IF;
    ticks.tokenJob = [ifood] { ifood->tokenJob(); };
    ticks.pollJob = [ifood] {
        ifood->lastOutcome_ = {}; // a job that throws announces nothing
        ifood->lastOutcome_ = ifood->GetJsonPollingIF30();
    };
    ticks.pollDone = [ifood] {
        ifood->ThreadEventsPollingIFFinish(std::exchange(ifood->lastOutcome_, {}));
    };
    ticks.pollBusyFlag = true;
    engine.scheduler().registerPlatform(std::move(ticks));
}

} // namespace vornic::ifood
