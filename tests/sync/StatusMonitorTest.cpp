/*
 * Runs the status monitor one pass at a time against fake connectors and checks the status letters
 * it leaves in ifoodmovimento and movimento, the calls the fakes received and the Geral log. The
 * cases cover printed orders, dispatched and ready sales with accepted, failed and refused
 * answers, and orders cancelled on the marketplace. They also cover a database error on one row,
 * actions still waiting for an answer, the UE ready case, and platforms with no connector or no
 * concluded call. The last test checks when the desk's details pane is cleared.
 */
#include "sync/StatusMonitor.h"

#include "desk/OrderDesk.h"
#include "sync/MonitorFixture.h"

#include <QSignalSpy>
#include <algorithm>

using namespace vornic;
using vornic::test::MonitorFixture;

namespace {

using Monitor = MonitorFixture;

} // namespace

// No connector is registered, so marking printed orders (I) as integrated (C) needs no
// marketplace; p-3 in status A is left alone.
TEST_F(Monitor, PrintedOrdersAllBecomeIntegratedInOnePass) {
    const qlonglong a = addOrder("p-1", "IF", "I");
    const qlonglong b = addOrder("p-2", "DD", "I");
    addOrder("p-3", "IF", "A");
    pass();
    EXPECT_EQ(orderStatus("p-1"), "C");
    EXPECT_EQ(orderStatus("p-2"), "C");
    EXPECT_EQ(orderStatus("p-3"), "A");
    for (qlonglong cod : {a, b})
        EXPECT_TRUE(
            hasBlock("Atualizando Status de pedido que foi impresso no Parvela",
                     QString("update ifoodmovimento set STATUS='C' where COD=%1;").arg(cod)));
}

// Sections 2 and 3: every sale of both kinds is handled in the same pass, whatever the answers
// of the others; what was not recorded is asked again at the next pass, unless the marketplace
// cancelled the order (then the sale and the order close as refused).
TEST_F(Monitor, DispatchedAndReadySalesFollowTheMarketplacesAnswer) {
    // The code is both the CODPEDIDO and the key of the fake's answers. call is the expected
    // request word, or nullptr when no request is expected. saleAfter and orderAfter are
    // STATUSIFOOD and ifoodmovimento.STATUS after the first pass.
    struct Case {
        const char* code;
        const char* saleStatus; // movimento.STATUS, STATUSIFOOD
        const char* saleIfood;
        ActionResult answer;
        const char* call;
        const char* saleAfter;
        const char* orderAfter;
        bool cancelledThere = false;
    };
    const Case cases[] = {
        {"d-ok", "T", "I", ActionResult::Done, "dispatched", "T", "T"},
        {"d-falha", "T", "I", ActionResult::Failed, "dispatched", "I", "C"},
        {"d-recusa", "T", "I", ActionResult::Refused, "dispatched", "R", "R"},
        {"r-ok", "P", "V", ActionResult::Done, "ready", "I", "V"},
        {"r-falha", "P", "V", ActionResult::Failed, "ready", "V", "C"},
        {"r-recusa", "P", "V", ActionResult::Refused, "ready", "R", "R"},
        {"aberto", "P", "I", ActionResult::Done, nullptr, "I", "C"}, // nothing to report
        {"d-cancelado", "T", "I", ActionResult::Failed, "dispatched", "R", "R", true},
        {"r-cancelado", "P", "V", ActionResult::Failed, "ready", "R", "R", true},
        {"d-ok-cancelado", "T", "I", ActionResult::Done, "dispatched", "T", "T", true},
    };
    auto* ifood = addConnector("IF");
    std::map<QString, qlonglong> sales;
    for (const Case& c : cases) {
        // Every order starts integrated (C), the state the dispatched and ready cases start from.
        addOrder(c.code, "IF", "C");
        sales[c.code] = addSale(c.code, c.saleStatus, c.saleIfood);
        ifood->answers[c.code] = c.answer;
        if (c.cancelledThere)
            ifood->cancelledOrders.insert(c.code);
    }
    pass();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.code);
        EXPECT_EQ(saleStatus(sales[c.code]), c.saleAfter);
        EXPECT_EQ(orderStatus(c.code), c.orderAfter);
        // For the aberto case QString(nullptr) is empty, so the count is of " aberto" and must be
        // 0.
        EXPECT_EQ(ifood->calls().count(QString(c.call) + " " + c.code), c.call ? 1 : 0);
    }
    EXPECT_TRUE(
        hasBlock("Atualizando Status de pedido na Movimento que saiu para Transito no Parvela",
                 QString("update movimento set STATUSIFOOD='T' where COD=%1;").arg(sales["d-ok"])));
    EXPECT_TRUE(hasBlock("Atualizando Status de pedido na IFoodMovimento que saiu para Transito no "
                         "Integrador",
                         "update ifoodmovimento set STATUS='T' where CODPEDIDO='d-ok';"));
    EXPECT_TRUE(
        hasBlock("Atualizando Status de pedido na Movimento para pronto para retirada no Parvela",
                 QString("update movimento set STATUSIFOOD='I' where COD=%1;").arg(sales["r-ok"])));
    EXPECT_TRUE(hasBlock("Atualizando Status de pedido na IFoodMovimento para pronto para "
                         "retirada no Integrador",
                         "update ifoodmovimento set STATUS='V' where CODPEDIDO='r-ok';"));

    ifood->answers.clear(); // everything is accepted now
    pass();
    // The two failed cases now reach the values their Done counterparts reached in the first pass.
    EXPECT_EQ(saleStatus(sales["d-falha"]), "T");
    EXPECT_EQ(saleStatus(sales["r-falha"]), "I");
    // Refused and cancelled cases are already R after the first pass, so they are not asked again;
    // d-falha is the only one sent twice.
    EXPECT_EQ(ifood->calls().count("dispatched d-ok"), 1); // reported once
    EXPECT_EQ(ifood->calls().count("dispatched d-falha"), 2);
    EXPECT_EQ(ifood->calls().count("dispatched d-recusa"), 1);
    EXPECT_EQ(ifood->calls().count("dispatched d-cancelado"), 1);
    EXPECT_EQ(ifood->calls().count("ready r-cancelado"), 1);
}

// The marketplace cancelled the order after the point of sale took it in: its progress is not
// reported, and at the sale's close it is archived cancelled, not finished.
TEST_F(Monitor, AnOrderCancelledOnTheMarketplaceStaysCancelledToTheArchive) {
    auto* ifood = addConnector("IF");
    const qlonglong dispatched = addSale("cancelado-t", "T", "I");
    // The orders are already R in ifoodmovimento, so both sales become R with no request at all.
    addPayment(addOrder("cancelado-t", "IF", "R"), "Crédito");
    const qlonglong ready = addSale("cancelado-v", "P", "V");
    addPayment(addOrder("cancelado-v", "IF", "R"), "Crédito");
    pass();
    EXPECT_EQ(saleStatus(dispatched), "R");
    EXPECT_EQ(saleStatus(ready), "R");
    EXPECT_EQ(orderStatus("cancelado-t"), "R");
    EXPECT_EQ(orderStatus("cancelado-v"), "R");
    EXPECT_TRUE(ifood->calls().isEmpty());

    // Closing every sale and running two passes before checking lets the test hold whether
    // finishing and archiving happen in one pass or two.
    execSql(db(), "update movimento set ABERTO='N';");
    pass();
    pass();
    for (const char* code : {"cancelado-t", "cancelado-v"}) {
        SCOPED_TRACE(code);
        EXPECT_EQ(value("select STATUS from ifoodmovimentoam where CODPEDIDO=:key", code), "R");
        EXPECT_EQ(count("select count(*) from ifoodmovimento where CODPEDIDO=:key", code), 0);
    }
    // A cancelled order is archived with STATUS R and never gets a concluded call.
    EXPECT_TRUE(ifood->calls().filter("concluded").isEmpty());
}

TEST_F(Monitor, ADatabaseErrorOnOneRowIsLoggedAndTheOthersGoOn) {
    addConnector("IF");
    const qlonglong first = addSale("e-1", "T", "I");
    const qlonglong broken = addSale("e-2", "T", "I");
    const qlonglong last = addSale("e-3", "T", "I");
    for (const char* code : {"e-1", "e-2", "e-3"})
        addOrder(code, "IF", "C");
    // The trigger fails only the update of e-2's sale, so e-1 and e-3 still reach T in the same
    // pass and the error is logged with the trigger's message.
    database->run("DELIMITER //\n"
                  "CREATE TRIGGER falha_movimento BEFORE UPDATE ON movimento FOR EACH ROW "
                  "BEGIN IF NEW.CODPEDIDOIFOOD = 'e-2' THEN SIGNAL SQLSTATE '45000' "
                  "SET MESSAGE_TEXT = 'falha injetada'; END IF; END//\n"
                  "DELIMITER ;\n");
    pass();
    EXPECT_EQ(saleStatus(first), "T");
    EXPECT_EQ(saleStatus(broken), "I");
    EXPECT_EQ(saleStatus(last), "T");
    EXPECT_TRUE(logged("(GERAL) - ERRO no monitor de pedidos:"));
    EXPECT_TRUE(logged("falha injetada"));
    database->run("DROP TRIGGER falha_movimento;");
    // With the trigger gone, the next pass sends e-2 again and records T on both the sale and the
    // order.
    pass();
    EXPECT_EQ(saleStatus(broken), "T");
    EXPECT_EQ(orderStatus("e-2"), "T");
}

// Every action runs on the pool: while the marketplace has not answered, later passes neither
// send it again nor wait for it, and the answer is recorded as soon as it arrives.
TEST_F(Monitor, AnActionInFlightIsSentOnceAndRecordedWhenItsAnswerArrives) {
    auto* slow = addConnector("AF");
    addOrder("af-1", "AF", "C");
    addOrder("if-1", "IF", "C");
    auto* ifood = addConnector("IF");
    const qlonglong waiting = addSale("af-1", "T", "I");
    const qlonglong other = addSale("if-1", "P", "V");
    // From here until open(), the AF request stays unanswered.
    slow->gate();
    QElapsedTimer clock;
    clock.start();
    // MonitorPedidos is called directly, not through pass(), so nothing waits; the 1000 ms bound
    // shows three passes return while AF is held.
    for (int i = 0; i < 3; ++i)
        engine.monitor().MonitorPedidos();
    EXPECT_LT(clock.elapsed(), 1000); // the passes never wait for a marketplace
    EXPECT_TRUE(test::waitUntil([&] { return saleStatus(other) == "I"; }));
    EXPECT_EQ(saleStatus(waiting), "I");
    EXPECT_EQ(engine.monitor().inFlight(), 1);
    EXPECT_EQ(ifood->calls(), QStringList{"ready if-1"});
    slow->open();
    // waitUntil keeps the event loop running, so AF's answer is recorded as soon as open()
    // releases it: sale and order both become T.
    EXPECT_TRUE(test::waitUntil([&] { return saleStatus(waiting) == "T"; }));
    EXPECT_EQ(orderStatus("af-1"), "T");
    EXPECT_EQ(slow->calls(), QStringList{"dispatched af-1"});
    EXPECT_EQ(engine.monitor().inFlight(), 0);
}

TEST_F(Monitor, UberEatsReadyIsRecordedWithoutAnAction) {
    auto* uber = addConnector("UE");
    uber->readyAnswer = ActionResult::Failed;
    addOrder("ue-1", "UE", "C");
    addOrder("ue-2", "UE", "C");
    const qlonglong ready = addSale("ue-1", "P", "V");
    const qlonglong dispatched = addSale("ue-2", "T", "I");
    pass();
    EXPECT_EQ(saleStatus(ready), "I");
    EXPECT_EQ(orderStatus("ue-1"), "V");
    EXPECT_EQ(saleStatus(dispatched), "T");
    EXPECT_EQ(uber->calls(), QStringList{"dispatched ue-2"});
}

TEST_F(Monitor, ASaleWhoseOrderIsGoneHasNothingToReport) {
    const qlonglong sale = addSale("apagado", "T", "I");
    pass();
    EXPECT_EQ(saleStatus(sale), "T");
}

// Progress waits for the platform's connector; a closed sale is finished and archived all the
// same, as for the platforms that send nothing at the close.
TEST_F(Monitor, AnOrderOfAPlatformWithoutConnectorWaitsForOneButIsArchivedWhenClosed) {
    const qlonglong dispatched = addSale("dd-1", "T", "I");
    const qlonglong closed = addSale("dd-2", "T", "T", "N");
    addOrder("dd-1", "DD", "C");
    const qlonglong order = addOrder("dd-2", "DD", "T");
    addPayment(order, "Crédito");
    pass();
    EXPECT_EQ(saleStatus(dispatched), "I");
    EXPECT_TRUE(logged("(GERAL) - Plataforma DD não disponível nesta versão: status \"Saiu para "
                       "Transito\" do pedido dd-1 não informado"));
    EXPECT_EQ(saleStatus(closed), "F");
    EXPECT_EQ(count("select count(*) from ifoodmovimentoam where CODPEDIDO=:key", "dd-2"), 1);

    auto* dd = addConnector("DD");
    // Once DD is registered, the waiting report is sent on the next pass, exactly once.
    pass();
    EXPECT_EQ(saleStatus(dispatched), "T");
    EXPECT_EQ(dd->calls(), (QStringList{"dispatched dd-1"}));
}

// Delivery Much and two Open Delivery services send nothing at the close.
TEST_F(Monitor, PlatformsWithoutAConcludedActionAreFinishedAndArchived) {
    std::map<QString, test::FakeConnector*> fakes;
    for (const char* code : {"DM", "GD", "DI", "MC"}) {
        fakes[code] = addConnector(code);
        // Each platform gets one closed order with a payment and a closed sale at T. All four are
        // archived; only MC receives a concluded call (the size check below).
        const qlonglong cod = addOrder(QString("c-") + code, code, "T");
        addPayment(cod, "Crédito");
        addSale(QString("c-") + code, "T", "T", "N");
    }
    pass();
    for (const auto& [code, fake] : fakes) {
        SCOPED_TRACE(code.toStdString());
        EXPECT_EQ(count("select count(*) from ifoodmovimentoam where CODPEDIDO=:key", "c-" + code),
                  1);
        EXPECT_EQ(count("select count(*) from ifoodmovimento where CODPEDIDO=:key", "c-" + code),
                  0);
        EXPECT_EQ(fake->calls().filter("concluded").size(), code == "MC" ? 1 : 0);
    }
}

// The details pane never shows a finished order, and is not blanked under the operator while it
// shows an open one.
TEST_F(Monitor, TheDetailsPaneIsClearedOnlyWhenItsOrderFinishes) {
    addConnector("IF");
    const qlonglong open = addOrder("aberto", "IF", "A");
    const qlonglong closing = addOrder("fechando", "IF", "T");
    addPayment(closing, "Crédito");
    addSale("fechando", "T", "T", "N");
    // Spies on the desk signal while the open order (status A) is shown in the details pane.
    QSignalSpy cleared(&engine.desk(), &OrderDesk::detailsCleared);
    engine.desk().DetalhesPedido(open);
    pass();
    // An empty status means the live row is gone, that is, the order was archived.
    EXPECT_EQ(orderStatus("fechando"), ""); // archived
    // Archiving another order does not clear the pane while it shows an open one.
    EXPECT_TRUE(cleared.isEmpty());

    // Closing the shown order's sale and giving it a payment makes the next pass finish it, and
    // clears the pane exactly once.
    addSale("aberto", "T", "T", "N");
    addPayment(open, "Crédito");
    pass();
    EXPECT_EQ(cleared.size(), 1);
}
