#include "sync/StatusMonitor.h"

#include "connectors/Registry.h"
#include "core/Jobs.h"
#include "core/LogBook.h"
#include "desk/OrderDesk.h"
#include "sched/IntegrationHost.h"
#include "store/Db.h"
#include "store/Sql.h"
#include "sync/OrderArchive.h"

#include <QSet>
#include <memory>

namespace vornic {

// Sections 2 and 3: a sale the point of sale moved on, reported to the marketplace.
struct StatusMonitor::SaleStep {
    const char* name;  // for the log lines and the in-flight key
    const char* query; // the sales waiting, "COD, CODPEDIDOIFOOD"
    ActionResult (Connector::*action)(const OrderRef&);
    bool PlatformDescriptor::*withoutAction; // recorded as done without asking the marketplace
    const char* saleLetter;                  // movimento.STATUSIFOOD once reported
    const char* orderLetter;                 // ifoodmovimento.STATUS and the list entry
    const char* saleMessage;
    const char* orderMessage;
};

struct StatusMonitor::ClosedSale {
    qlonglong saleCod = 0;
    QString status; // ifoodmovimento.STATUS: "F" when concluded at an earlier pass, "R" cancelled
    OrderRef order;
};

namespace {

const StatusMonitor::SaleStep kDispatched{
    "Saiu para Transito",
    "Select COD, CODPEDIDOIFOOD from movimento where (STATUS='T') and (STATUSIFOOD='I');",
    &Connector::dispatched,
    nullptr,
    "T",
    "T",
    "Atualizando Status de pedido na Movimento que saiu para Transito no Parvela",
    "Atualizando Status de pedido na IFoodMovimento que saiu para Transito no Integrador"};

const StatusMonitor::SaleStep kReady{
    "Pronto para retirada",
    "Select COD, CODPEDIDOIFOOD from movimento where (STATUS='P') and (STATUSIFOOD='V');",
    &Connector::ready,
    &PlatformDescriptor::readyWithoutAction,
    "I",
    "V",
    "Atualizando Status de pedido na Movimento para pronto para retirada no Parvela",
    "Atualizando Status de pedido na IFoodMovimento para pronto para retirada no Integrador"};

} // namespace

StatusMonitor::StatusMonitor(IntegrationHost& host, OrderDesk& desk, QObject* parent)
    : QObject(parent), host_(host), desk_(desk) {}

void StatusMonitor::MonitorPedidos() {
    QSqlDatabase db;
    try {
        db = db::connection();
    } catch (const DbError& e) {
        logError(e.describe());
        return;
    }
    section("impressos", [&] { printedOrders(db); });
    section("saiu para entrega", [&] { saleProgress(db, kDispatched); });
    section("pronto para retirada", [&] { saleProgress(db, kReady); });
    section("finalizados", [&] { closedSales(db); });
}

void StatusMonitor::section(const char* name, const std::function<void()>& work) {
    try {
        work();
    } catch (const DbError& e) {
        logError(QString(name) + ": " + e.describe());
    }
}

void StatusMonitor::logError(const QString& what) {
    host_.logs().add(LogList::Geral, "(GERAL) - ERRO no monitor de pedidos: " + what);
}

void StatusMonitor::withDatabase(const std::function<void(const QSqlDatabase&)>& work) {
    try {
        work(db::connection());
    } catch (const DbError& e) {
        logError(e.describe());
    }
}

bool StatusMonitor::logged(const QSqlDatabase& db, const QString& message, const QString& statement,
                           const Values& values) {
    Sql sql(db, statement);
    for (const auto& [name, value] : values)
        sql.bind(name, value);
    if (!sql.exec())
        return false; // the connection dropped it: the next pass finds the row again
    host_.logs().addBlock(LogList::Geral, message, sql.render());
    return true;
}

template <typename Result>
void StatusMonitor::send(const QString& key, const QString& name, std::function<Result()> request,
                         std::function<void(Result)> answered) {
    if (!inFlight_.insert(key).second)
        return; // asked already: its answer is recorded when it arrives
    // Failed until the request answers: a job that throws is sent again at the next pass.
    auto result = std::make_shared<std::optional<Result>>();
    host_.jobs().run(
        name, [request = std::move(request), result] { *result = request(); },
        [this, key, result, answered = std::move(answered)] {
            inFlight_.erase(key);
            if (*result)
                answered(**result);
        });
}

// --- Section 1: printed by the point of sale --------------------------------------------------

void StatusMonitor::printedOrders(const QSqlDatabase& db) {
    Sql query(db, "Select COD from ifoodmovimento where STATUS='I';");
    query.exec();
    std::vector<qlonglong> orders;
    while (query.next())
        orders.push_back(query.value(0).toLongLong());
    for (qlonglong cod : orders) {
        try {
            if (logged(db, "Atualizando Status de pedido que foi impresso no Parvela",
                       "update ifoodmovimento set STATUS='C' where COD=:cod;", {{":cod", cod}}))
                desk_.EditarPedidoList(cod, "C");
        } catch (const DbError& e) {
            logError(e.describe());
        }
    }
}

// --- Sections 2 and 3: dispatched, ready for pick-up -------------------------------------------

void StatusMonitor::saleProgress(const QSqlDatabase& db, const SaleStep& step) {
    Sql query(db, step.query);
    query.exec();
    std::vector<std::pair<qlonglong, QString>> sales;
    while (query.next())
        sales.emplace_back(query.value(0).toLongLong(), query.value(1).toString());
    for (const auto& [saleCod, code] : sales) {
        try {
            reportSale(db, step, saleCod, code);
        } catch (const DbError& e) {
            logError(e.describe());
        }
    }
}

std::optional<StatusMonitor::LiveOrder> StatusMonitor::findOrder(const QSqlDatabase& db,
                                                                 const QString& code) {
    Sql sql(db, "Select COD,CODPEDIDO,PLATAFORMA,IDPEDIDO,STATUS from ifoodmovimento where "
                "CODPEDIDO=:code;");
    sql.bind("code", code).exec();
    if (!sql.next())
        return std::nullopt;
    return LiveOrder{OrderRef{sql.value(0).toLongLong(), sql.text("CODPEDIDO"),
                              sql.text("IDPEDIDO"), sql.text("PLATAFORMA")},
                     sql.text("STATUS")};
}

Connector* StatusMonitor::connectorFor(const OrderRef& order, const QString& stepName) {
    Connector* connector = host_.connectors().find(order.platform);
    if (!connector)
        host_.logs().add(LogList::Geral, "(GERAL) - Plataforma " + order.platform +
                                             " não disponível nesta versão: status \"" + stepName +
                                             "\" do pedido " + order.codPedido +
                                             " não informado; nova tentativa na próxima checagem.");
    return connector;
}

void StatusMonitor::reportSale(const QSqlDatabase& db, const SaleStep& step, qlonglong saleCod,
                               const QString& code) {
    // A sale whose order is no longer in the integration tables has no marketplace to tell.
    const std::optional<LiveOrder> found = findOrder(db, code);
    if (!found || found->ref.platform.isEmpty()) {
        recordAction(step, saleCod, found ? found->ref : OrderRef{0, code, {}, {}},
                     ActionResult::Done);
        return;
    }
    const OrderRef& order = found->ref;
    // Cancelled on the marketplace after the point of sale took it in: there is nothing to
    // report, and the sale is marked refused so that it stays cancelled here too.
    if (found->status == "R") {
        host_.logs().add(LogList::Geral, "(GERAL) - Pedido " + order.codPedido +
                                             " cancelado na plataforma: status \"" + step.name +
                                             "\" não informado.");
        recordAction(step, saleCod, order, ActionResult::Refused);
        return;
    }
    Connector* connector = connectorFor(order, step.name);
    if (!connector)
        return;
    if (step.withoutAction && connector->descriptor().*step.withoutAction) {
        recordAction(step, saleCod, order, ActionResult::Done);
        return;
    }
    send<ActionResult>(
        QString(step.name) + "|" + order.codPedido, QString(step.name) + " " + order.codPedido,
        [connector, order, action = step.action] {
            const ActionResult result = (connector->*action)(order);
            // Refused because the marketplace cancelled the order: closed as refused rather
            // than sent again at every pass for good.
            if (result == ActionResult::Failed && connector->cancelledThere(order))
                return ActionResult::Refused;
            return result;
        },
        [this, &step, saleCod, order](ActionResult result) {
            recordAction(step, saleCod, order, result);
        });
}

void StatusMonitor::recordAction(const SaleStep& step, qlonglong saleCod, const OrderRef& order,
                                 ActionResult result) {
    QString listLetter = step.orderLetter;
    withDatabase([&](const QSqlDatabase& db) {
        if (result == ActionResult::Done) {
            if (!logged(db, step.saleMessage,
                        QString("update movimento set STATUSIFOOD='%1' where COD=:cod;")
                            .arg(step.saleLetter),
                        {{":cod", saleCod}}))
                return;
            logged(db, step.orderMessage,
                   QString("update ifoodmovimento set STATUS='%1' where CODPEDIDO=:code;")
                       .arg(step.orderLetter),
                   {{":code", order.codPedido}});
        } else if (result == ActionResult::Refused) {
            // The marketplace cancelled the order: the sale and the order are closed as refused.
            execSql(db, "update movimento set STATUSIFOOD='R' where COD=:cod;",
                    {{":cod", saleCod}});
            execSql(db, "update ifoodmovimento set STATUS='R' where CODPEDIDO=:code;",
                    {{":code", order.codPedido}});
            listLetter = "R";
        }
    });
    // Failed: the sale row is found again at the next pass and the action sent again.
    if (order.cod != 0)
        desk_.EditarPedidoList(order.cod, listLetter);
}

// --- Section 4: closed sales, concluded and archived ---------------------------------------

void StatusMonitor::closedSales(const QSqlDatabase& db) {
    Sql query(db, "select movimento.COD, movimento.CODPEDIDOIFOOD, ifoodmovimento.COD CODMOVIFOOD, "
                  "ifoodmovimento.PLATAFORMA, ifoodmovimento.IDPEDIDO, ifoodmovimento.STATUS "
                  "from ifoodmovimento "
                  "inner join movimento on (ifoodmovimento.CODPEDIDO = movimento.CODPEDIDOIFOOD) "
                  "where (movimento.ABERTO='N') and ((movimento.TIPOATENDIMENTO='E') or "
                  "(movimento.TIPOATENDIMENTO='A'))");
    query.exec();
    std::vector<ClosedSale> sales;
    while (query.next()) {
        ClosedSale sale;
        sale.saleCod = query.value(0).toLongLong();
        sale.order = OrderRef{query.value(2).toLongLong(), query.value(1).toString(),
                              query.value(4).toString(), query.value(3).toString()};
        sale.status = query.value(5).toString();
        sales.push_back(sale);
    }
    QSet<qlonglong> seen; // a second sale of the same order is the same order
    for (const ClosedSale& sale : sales) {
        if (seen.contains(sale.order.cod))
            continue;
        seen.insert(sale.order.cod);
        Connector* connector = host_.connectors().find(sale.order.platform);
        // Concluded once: an order already "F" was concluded at an earlier pass whose
        // archiving failed, and only the archiving is tried again. Platforms without a
        // concluded action, or without a connector in this build, are finished all the same;
        // an order the marketplace cancelled ("R") is archived without telling it.
        if (sale.status == "F" || sale.status == "R" || !connector ||
            !connector->descriptor().sendsConcluded) {
            finishOrder(sale);
            continue;
        }
        send<bool>(
            "Finalizado|" + sale.order.codPedido, "Finalizado " + sale.order.codPedido,
            [connector, order = sale.order] {
                connector->concluded(order);
                return true;
            },
            [this, sale](bool) { finishOrder(sale); });
    }
}

void StatusMonitor::finishOrder(const ClosedSale& sale) {
    const OrderRef& order = sale.order;
    withDatabase([&](const QSqlDatabase& db) {
        // A cancelled order ("R") is archived as cancelled, not as finished.
        if (sale.status != "F" && sale.status != "R") {
            if (!logged(db,
                        "Atualizando Status de pedido na IFoodMovimento para Finalizado no "
                        "Integrador",
                        "update ifoodmovimento set STATUS='F' where CODPEDIDO=:code;",
                        {{":code", order.codPedido}}))
                return;
            logged(db, "Atualizando Status de pedido na Movimento para Finalizado no Parvela",
                   "update movimento set STATUSIFOOD='F' where COD=:cod;",
                   {{":cod", sale.saleCod}});
            desk_.EditarPedidoList(order.cod, "F");
        }
        archive(db, order);
    });
    // The details pane never shows a finished order, and is left alone for an open one.
    if (desk_.CodMovPlataforma() == order.cod)
        desk_.LimparCampos();
}

void StatusMonitor::archive(const QSqlDatabase& db, const OrderRef& order) {
    ArchiveOutcome outcome;
    try {
        outcome = archiveOrder(db, order.cod);
    } catch (const ArchiveError& e) {
        host_.logs().add(LogList::Geral, e.message());
        logError(e.detail());
        return;
    }
    if (!outcome.found)
        return;
    if (!outcome.warning.isEmpty())
        host_.logs().add(LogList::Geral, outcome.warning);
    const QString codMov = QString::number(order.cod);
    auto note = [this](const QString& message) {
        host_.logs().add(LogList::Geral, QString(36, '*'));
        host_.logs().add(LogList::Geral, message);
    };
    note("Transferido para tabela ifoodmovimentoAM e deletado da ifoodmovimento o registro "
         "CODPEDIDO='" +
         order.codPedido + "';");
    note("Transferido para tabela ifooddetmovimentoAM e deletado da ifooddetmovimento o registro "
         "CODMOV=" +
         codMov);
    note("Transferido para tabela ifoodpagamentosAM e deletado da ifoodpagamentos o registro "
         "CODMOV=" +
         codMov);
    Connector* connector = host_.connectors().find(order.platform);
    if (outcome.freshCopy && connector)
        send<bool>(
            "archived|" + order.codPedido, "arquivado " + order.codPedido,
            [connector, order] {
                connector->archived(order);
                return true;
            },
            [](bool) {});
}

} // namespace vornic
