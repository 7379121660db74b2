#include "sync/StatusMonitor.h"

#include "sync/MonitorFixture.h"

#include <algorithm>

using namespace vornic;
using vornic::test::MonitorFixture;

namespace {

using Monitor = MonitorFixture;

} // namespace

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
// of the others; what was not recorded is asked again at the next pass.
TEST_F(Monitor, DispatchedAndReadySalesFollowTheMarketplacesAnswer) {
    struct Case {
        const char* code;
        const char* saleStatus; // movimento.STATUS, STATUSIFOOD
        const char* saleIfood;
        ActionResult answer;
        const char* call;
        const char* saleAfter;
        const char* orderAfter;
    };
    const Case cases[] = {
        {"d-ok", "T", "I", ActionResult::Done, "dispatched", "T", "T"},
        {"d-falha", "T", "I", ActionResult::Failed, "dispatched", "I", "C"},
        {"d-espera", "T", "I", ActionResult::Pending, "dispatched", "I", "C"},
        {"d-recusa", "T", "I", ActionResult::Refused, "dispatched", "R", "R"},
        {"r-ok", "P", "V", ActionResult::Done, "ready", "I", "V"},
        {"r-falha", "P", "V", ActionResult::Failed, "ready", "V", "C"},
        {"r-recusa", "P", "V", ActionResult::Refused, "ready", "R", "R"},
        {"aberto", "P", "I", ActionResult::Done, nullptr, "I", "C"}, // nothing to report
    };
    auto* ifood = addConnector(Platform::IF);
    std::map<QString, qlonglong> sales;
    for (const Case& c : cases) {
        addOrder(c.code, "IF", "C");
        sales[c.code] = addSale(c.code, c.saleStatus, c.saleIfood);
        ifood->answers[c.code] = c.answer;
    }
    pass();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.code);
        EXPECT_EQ(saleStatus(sales[c.code]), c.saleAfter);
        EXPECT_EQ(orderStatus(c.code), c.orderAfter);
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
    EXPECT_EQ(saleStatus(sales["d-falha"]), "T");
    EXPECT_EQ(saleStatus(sales["d-espera"]), "T");
    EXPECT_EQ(saleStatus(sales["r-falha"]), "I");
    EXPECT_EQ(ifood->calls().count("dispatched d-ok"), 1); // reported once
    EXPECT_EQ(ifood->calls().count("dispatched d-falha"), 2);
    EXPECT_EQ(ifood->calls().count("dispatched d-recusa"), 1);
}

TEST_F(Monitor, ADatabaseErrorOnOneRowIsLoggedAndTheOthersGoOn) {
    addConnector(Platform::IF);
    const qlonglong first = addSale("e-1", "T", "I");
    const qlonglong broken = addSale("e-2", "T", "I");
    const qlonglong last = addSale("e-3", "T", "I");
    for (const char* code : {"e-1", "e-2", "e-3"})
        addOrder(code, "IF", "C");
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
    pass();
    EXPECT_EQ(saleStatus(broken), "T");
    EXPECT_EQ(orderStatus("e-2"), "T");
}

// The AiqFome action runs in the background and answers at a later pass: 200 records the
// change, 409 closes the order as refused, anything else is asked again.
TEST_F(Monitor, AiqFomeAnswersAtALaterPass) {
    struct Case {
        const char* code;
        const char* saleStatus;
        const char* saleIfood;
        ActionResult answer;
        const char* saleAfter;
        const char* orderAfter;
        const char* afLine; // expected in the AiqFome list
    };
    const Case cases[] = {
        {"af-t200", "T", "I", ActionResult::Done, "T", "T", "(AiqFome)(Saiu para Transito)"},
        {"af-v200", "P", "V", ActionResult::Done, "I", "V", "(AiqFome)(Pronto para retirada)"},
        {"af-t409", "T", "I", ActionResult::Refused, "R", "R", nullptr},
        {"af-v409", "P", "V", ActionResult::Refused, "R", "R", nullptr},
        {"af-tnada", "T", "I", ActionResult::Pending, "I", "C", nullptr},
        {"af-v500", "P", "V", ActionResult::Failed, "V", "C", nullptr},
    };
    auto* aiqfome = addConnector(Platform::AF);
    std::map<QString, qlonglong> sales;
    for (const Case& c : cases) {
        addOrder(c.code, "AF", "C");
        sales[c.code] = addSale(c.code, c.saleStatus, c.saleIfood);
        aiqfome->answers[c.code] = c.answer;
        engine.lsGeral.setValue(StatusMonitor::afResultKey(c.code), "qualquer");
    }
    pass();
    const QStringList afLog = engine.logs().lines(LogList::AF);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.code);
        EXPECT_EQ(saleStatus(sales[c.code]), c.saleAfter);
        EXPECT_EQ(orderStatus(c.code), c.orderAfter);
        const QString line =
            QString(c.afLine) + " Destruiu o valor do lsGeral: af.retorno.acoes.ready." + c.code;
        const auto shown = std::count_if(
            afLog.begin(), afLog.end(), [&](const QString& l) { return l.endsWith(" - " + line); });
        EXPECT_EQ(shown, c.afLine ? 1 : 0);
        // The entry of an accepted change is consumed; the others are the connector's.
        EXPECT_EQ(engine.lsGeral.contains(StatusMonitor::afResultKey(c.code)), !c.afLine);
    }
    EXPECT_FALSE(logged("Destruiu"));        // the AiqFome list only
    EXPECT_FALSE(logged("STATUSIFOOD='R'")); // the refusal is not logged
    aiqfome->answers.clear();
    pass();
    EXPECT_EQ(saleStatus(sales["af-tnada"]), "T");
    EXPECT_EQ(saleStatus(sales["af-v500"]), "I");
    EXPECT_EQ(saleStatus(sales["af-t409"]), "R"); // refused for good: not asked again
    EXPECT_EQ(aiqfome->calls().count("dispatched af-t409"), 1);
}

TEST_F(Monitor, UberEatsReadyIsRecordedWithoutAnAction) {
    auto* uber = addConnector(Platform::UE);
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

TEST_F(Monitor, AnOrderOfAPlatformWithoutConnectorWaitsForOne) {
    const qlonglong dispatched = addSale("dd-1", "T", "I");
    const qlonglong closed = addSale("dd-2", "T", "T", "N");
    addOrder("dd-1", "DD", "C");
    const qlonglong order = addOrder("dd-2", "DD", "T");
    addPayment(order, "Crédito");
    pass();
    EXPECT_EQ(saleStatus(dispatched), "I");
    EXPECT_EQ(orderStatus("dd-2"), "T");
    EXPECT_EQ(count("select count(*) from ifoodmovimentoam where CODPEDIDO=:key", "dd-2"), 0);
    EXPECT_TRUE(logged("(GERAL) - Plataforma DD não disponível nesta versão: status \"Saiu para "
                       "Transito\" do pedido dd-1 não informado"));
    EXPECT_TRUE(logged("status \"Finalizado\" do pedido dd-2"));

    auto* dd = addConnector(Platform::DD);
    pass();
    EXPECT_EQ(saleStatus(dispatched), "T");
    EXPECT_EQ(saleStatus(closed), "F");
    EXPECT_EQ(count("select count(*) from ifoodmovimentoam where CODPEDIDO=:key", "dd-2"), 1);
    EXPECT_EQ(dd->calls(), (QStringList{"dispatched dd-1", "concluded dd-2", "archived "}));
}
