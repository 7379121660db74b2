#include "sync/StatusMonitor.h"

#include "app/Engine.h"
#include "desk/OrderDesk.h"
#include "store/Db.h"
#include "store/Sql.h"
#include "sync/OrderArchive.h"

#include <QSet>

namespace vornic {

// Sections 2 and 3: a sale the point of sale moved on, reported to the marketplace.
struct StatusMonitor::SaleStep {
    const char* name;  // for the log lines
    const char* query; // the sales waiting, "COD, CODPEDIDOIFOOD"
    ActionResult (Connector::*action)(const OrderRef&);
    std::optional<Platform> withoutAction; // recorded as done without asking the marketplace
    const char* saleLetter;                // movimento.STATUSIFOOD once reported
    const char* orderLetter;               // ifoodmovimento.STATUS and the list entry
    const char* saleMessage;
    const char* orderMessage;
    const char* afLabel;
};

struct StatusMonitor::ClosedSale {
    qlonglong saleCod = 0;
    QString status; // ifoodmovimento.STATUS: "F" when concluded at an earlier pass
    OrderRef order;
};

namespace {

std::optional<Platform> platformOf(const QString& code) {
    const PlatformInfo* info = findPlatform(code);
    return info ? std::optional(info->id) : std::nullopt;
}

const StatusMonitor::SaleStep kDispatched{
    "Saiu para Transito",
    "Select COD, CODPEDIDOIFOOD from movimento where (STATUS='T') and (STATUSIFOOD='I');",
    &Connector::dispatched,
    std::nullopt,
    "T",
    "T",
    "Atualizando Status de pedido na Movimento que saiu para Transito no Parvela",
    "Atualizando Status de pedido na IFoodMovimento que saiu para Transito no Integrador",
    "(AiqFome)(Saiu para Transito)"};

// Uber Eats has no ready action of its own: the sale is recorded as reported.
const StatusMonitor::SaleStep kReady{
    "Pronto para retirada",
    "Select COD, CODPEDIDOIFOOD from movimento where (STATUS='P') and (STATUSIFOOD='V');",
    &Connector::ready,
    Platform::UE,
    "I",
    "V",
    "Atualizando Status de pedido na Movimento para pronto para retirada no Parvela",
    "Atualizando Status de pedido na IFoodMovimento para pronto para retirada no Integrador",
    "(AiqFome)(Pronto para retirada)"};

} // namespace

StatusMonitor::StatusMonitor(Engine& engine) : QObject(&engine), engine_(engine) {}

QString StatusMonitor::afResultKey(const QString& codPedido) {
    return "af.retorno.acoes.ready." + codPedido;
}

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
    engine_.logs().add(LogList::Geral, "(GERAL) - ERRO no monitor de pedidos: " + what);
}

bool StatusMonitor::logged(const QSqlDatabase& db, const QString& message, const QString& statement,
                           const Values& values) {
    Sql sql(db, statement);
    for (const auto& [name, value] : values)
        sql.bind(name, value);
    if (!sql.exec())
        return false; // the connection dropped it: the next pass finds the row again
    engine_.logs().addBlock(LogList::Geral, message, sql.render());
    return true;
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
                engine_.desk().EditarPedidoList(cod, "C");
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

std::optional<OrderRef> StatusMonitor::findOrder(const QSqlDatabase& db, const QString& code) {
    Sql sql(db, "Select COD,CODPEDIDO,PLATAFORMA,IDPEDIDO from ifoodmovimento where "
                "CODPEDIDO=:code;");
    sql.bind("code", code).exec();
    if (!sql.next())
        return std::nullopt;
    return OrderRef{sql.value(0).toLongLong(), sql.text("CODPEDIDO"), sql.text("IDPEDIDO"),
                    sql.text("PLATAFORMA")};
}

bool StatusMonitor::connectorFor(const OrderRef& order, const QString& stepName,
                                 Connector*& connector) {
    connector = nullptr;
    const std::optional<Platform> platform = platformOf(order.platform);
    if (!platform)
        return true; // no marketplace behind the code: nothing to tell
    connector = engine_.connector(*platform);
    if (connector)
        return true;
    engine_.logs().add(LogList::Geral, "(GERAL) - Plataforma " + order.platform +
                                           " não disponível nesta versão: status \"" + stepName +
                                           "\" do pedido " + order.codPedido +
                                           " não informado; nova tentativa na próxima checagem.");
    return false;
}

void StatusMonitor::reportSale(const QSqlDatabase& db, const SaleStep& step, qlonglong saleCod,
                               const QString& code) {
    // A sale whose order is no longer in the integration tables has no marketplace to tell.
    const OrderRef order = findOrder(db, code).value_or(OrderRef{0, code, {}, {}});
    ActionResult result = ActionResult::Done;
    const std::optional<Platform> platform = platformOf(order.platform);
    if (!(platform && platform == step.withoutAction)) {
        Connector* connector = nullptr;
        if (!connectorFor(order, step.name, connector))
            return;
        if (connector)
            result = (connector->*step.action)(order);
    }
    recordAction(db, step, saleCod, order, result);
}

void StatusMonitor::recordAction(const QSqlDatabase& db, const SaleStep& step, qlonglong saleCod,
                                 const OrderRef& order, ActionResult result) {
    const QString code = order.codPedido;
    QString listLetter = step.orderLetter;
    if (result == ActionResult::Done) {
        if (order.platform == "AF") {
            engine_.lsGeral.remove(afResultKey(code));
            engine_.logs().add(LogList::AF,
                               QString(step.afLabel) +
                                   " Destruiu o valor do lsGeral: " + afResultKey(code));
        }
        if (!logged(db, step.saleMessage,
                    QString("update movimento set STATUSIFOOD='%1' where COD=:cod;")
                        .arg(step.saleLetter),
                    {{":cod", saleCod}}))
            return;
        logged(db, step.orderMessage,
               QString("update ifoodmovimento set STATUS='%1' where CODPEDIDO=:code;")
                   .arg(step.orderLetter),
               {{":code", code}});
    } else if (result == ActionResult::Refused) {
        // The marketplace cancelled the order: the sale and the order are closed as refused.
        execSql(db, "update movimento set STATUSIFOOD='R' where COD=:cod;", {{":cod", saleCod}});
        execSql(db, "update ifoodmovimento set STATUS='R' where CODPEDIDO=:code;",
                {{":code", code}});
        listLetter = "R";
    }
    // Failed or Pending: the sale row is found again at the next pass.
    if (order.cod != 0)
        engine_.desk().EditarPedidoList(order.cod, listLetter);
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
    QSet<qlonglong> done; // a second sale of the same order finds it archived already
    for (const ClosedSale& sale : sales) {
        if (done.contains(sale.order.cod))
            continue;
        try {
            if (finishOrder(db, sale))
                done.insert(sale.order.cod);
        } catch (const DbError& e) {
            logError(e.describe());
        }
    }
    if (!done.isEmpty())
        engine_.desk().LimparCampos();
}

bool StatusMonitor::finishOrder(const QSqlDatabase& db, const ClosedSale& sale) {
    const OrderRef& order = sale.order;
    Connector* connector = nullptr;
    if (!connectorFor(order, "Finalizado", connector))
        return false;
    // Concluded once: an order already "F" was concluded at an earlier pass whose archiving
    // failed, and only the archiving is tried again.
    if (sale.status != "F") {
        if (connector)
            connector->concluded(order);
        if (!logged(db,
                    "Atualizando Status de pedido na IFoodMovimento para Finalizado no Integrador",
                    "update ifoodmovimento set STATUS='F' where CODPEDIDO=:code;",
                    {{":code", order.codPedido}}))
            return false;
        logged(db, "Atualizando Status de pedido na Movimento para Finalizado no Parvela",
               "update movimento set STATUSIFOOD='F' where COD=:cod;", {{":cod", sale.saleCod}});
        engine_.desk().EditarPedidoList(order.cod, "F");
    }
    archive(db, order, connector);
    return true;
}

void StatusMonitor::archive(const QSqlDatabase& db, const OrderRef& order, Connector* connector) {
    ArchiveOutcome outcome;
    try {
        outcome = archiveOrder(db, order.cod);
    } catch (const ArchiveError& e) {
        engine_.logs().add(LogList::Geral, e.message());
        logError(e.detail());
        return;
    }
    if (!outcome.found)
        return;
    if (!outcome.warning.isEmpty())
        engine_.logs().add(LogList::Geral, outcome.warning);
    const QString codMov = QString::number(order.cod);
    auto note = [this](const QString& message) {
        engine_.logs().add(LogList::Geral, QString(36, '*'));
        engine_.logs().add(LogList::Geral, message);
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
    if (outcome.freshCopy && connector)
        connector->archived(order);
}

} // namespace vornic
