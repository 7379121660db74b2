#include "sync/MonitorFixture.h"

#include <QDateTime>
#include <QRegularExpression>

using namespace vornic;
using vornic::test::MonitorFixture;

namespace {

class Archive : public MonitorFixture {
protected:
    // An order as an import leaves it: two lines (the second a complement of the first) and a
    // payment, and its closed sale.
    struct Order {
        qlonglong cod, parent, child, payment, sale;
    };
    Order closedOrder(const QString& code, const QString& platform = "IF",
                      const QString& lineName = "X-Burguer") {
        Order o{};
        o.cod = addOrder(code, platform, "T", "evt-" + code);
        o.parent = addLine(o.cod, lineName);
        o.child = addLine(o.cod, "Bacon extra", o.parent);
        o.payment = addPayment(o.cod, "Crédito " + code);
        o.sale = addSale(code, "T", "T", "N");
        return o;
    }

    static int live(const QString& code) {
        return count("select count(*) from ifoodmovimento where CODPEDIDO=:key", code);
    }
    static int liveChildren(qlonglong cod) {
        return count("select (select count(*) from ifooddetmovimento where CODMOV=:key) + "
                     "(select count(*) from ifoodpagamentos where CODMOV=:key)",
                     cod);
    }
    static int archivedOrders(const QString& code) {
        return count("select count(*) from ifoodmovimentoam where CODPEDIDO=:key", code);
    }
    static int archivedChildren(qlonglong codMov) {
        return count("select (select count(*) from ifooddetmovimentoam where CODMOV=:key) + "
                     "(select count(*) from ifoodpagamentosam where CODMOV=:key)",
                     codMov);
    }
    void injectFailure(const QString& name, const QString& timing, const QString& table,
                       const QString& condition) {
        database->run(QString("DELIMITER //\nCREATE TRIGGER %1 %2 ON %3 FOR EACH ROW BEGIN IF %4 "
                              "THEN SIGNAL SQLSTATE '45000' SET MESSAGE_TEXT = 'falha injetada'; "
                              "END IF; END//\nDELIMITER ;\n")
                          .arg(name, timing, table, condition));
    }
};

} // namespace

TEST_F(Archive, ClosedOrdersAreConcludedCopiedWholeAndDeleted) {
    auto* ifood = addConnector("IF");
    const Order o = closedOrder("fim-1");
    // No payment at all: archived like any other order.
    const qlonglong bare = addOrder("fim-2", "IF", "V", "evt-fim-2");
    addLine(bare, "Coca-Cola lata");
    const qlonglong bareSale = addSale("fim-2", "P", "I", "N", "A");
    // Still open, or not a delivery sale: left alone.
    closedOrder("aberto");
    Sql(db(), "update movimento set ABERTO='S' where CODPEDIDOIFOOD='aberto'").exec();
    closedOrder("balcao");
    Sql(db(), "update movimento set TIPOATENDIMENTO='B' where CODPEDIDOIFOOD='balcao'").exec();

    pass();

    // Each order's requests run as jobs of their own: in order per order, in any order across.
    QStringList calls = ifood->calls();
    EXPECT_LT(calls.indexOf("concluded fim-1"), calls.indexOf("archived evt-fim-1"));
    EXPECT_LT(calls.indexOf("concluded fim-2"), calls.indexOf("archived evt-fim-2"));
    calls.sort();
    EXPECT_EQ(calls, (QStringList{"archived evt-fim-1", "archived evt-fim-2", "concluded fim-1",
                                  "concluded fim-2"}));
    EXPECT_EQ(saleStatus(o.sale), "F");
    EXPECT_EQ(saleStatus(bareSale), "F");
    EXPECT_EQ(live("fim-1") + liveChildren(o.cod) + live("fim-2") + liveChildren(bare), 0);
    EXPECT_EQ(live("aberto") + live("balcao"), 2);
    EXPECT_EQ(archivedOrders("aberto") + archivedOrders("balcao"), 0);

    // The archive keeps the keys and the values.
    Sql order(db(), "select COD, STATUS, CLIENTE, OBS, VALOR, IDPEDIDO, DATAHORAPEDIDO from "
                    "ifoodmovimentoam where CODPEDIDO='fim-1'");
    order.exec();
    ASSERT_TRUE(order.next());
    EXPECT_EQ(order.value(0).toLongLong(), o.cod);
    EXPECT_EQ(order.text("STATUS"), "F");
    EXPECT_EQ(order.text("CLIENTE"), "Ana D'Ávila");
    EXPECT_EQ(order.text("OBS"), "sem cebola; \"bem passado\"");
    EXPECT_DOUBLE_EQ(order.value("VALOR").toDouble(), 42.5);
    EXPECT_EQ(order.text("IDPEDIDO"), "evt-fim-1");
    EXPECT_EQ(order.value("DATAHORAPEDIDO").toDateTime().toString(Qt::ISODate),
              "2024-05-01T12:30:00");
    EXPECT_EQ(value("select CODPAI from ifooddetmovimentoam where COD=:key", o.child),
              QString::number(o.parent));
    EXPECT_EQ(value("select NOME from ifoodpagamentosam where COD=:key", o.payment),
              "Crédito fim-1");
    EXPECT_EQ(archivedChildren(o.cod), 3);
    EXPECT_EQ(archivedChildren(bare), 1);

    EXPECT_TRUE(
        hasBlock("Atualizando Status de pedido na IFoodMovimento para Finalizado no Integrador",
                 "update ifoodmovimento set STATUS='F' where CODPEDIDO='fim-1';"));
    EXPECT_TRUE(
        hasBlock("Atualizando Status de pedido na Movimento para Finalizado no Parvela",
                 QString("update movimento set STATUSIFOOD='F' where COD=%1;").arg(o.sale)));
    const QStringList lines = geral();
    for (const QString& note :
         {QString("Transferido para tabela ifoodmovimentoAM e deletado da ifoodmovimento o "
                  "registro CODPEDIDO='fim-1';"),
          QString("Transferido para tabela ifooddetmovimentoAM e deletado da ifooddetmovimento o "
                  "registro CODMOV=%1")
              .arg(o.cod),
          QString("Transferido para tabela ifoodpagamentosAM e deletado da ifoodpagamentos o "
                  "registro CODMOV=%1")
              .arg(o.cod)}) {
        const qsizetype at =
            lines.indexOf(QRegularExpression(".* - " + QRegularExpression::escape(note) + "$"));
        ASSERT_GT(at, 0) << note.toStdString();
        EXPECT_TRUE(lines[at - 1].endsWith(" - " + QString(36, '*')));
    }

    pass(); // nothing left to do
    EXPECT_EQ(ifood->calls().size(), 4);
}

// A failure anywhere between the first copy and the commit leaves the order whole in the live
// tables and nothing of it in the archive; the other orders of the pass are archived, and the
// failed one is archived at a later pass without being concluded again.
TEST_F(Archive, AFailedArchivingChangesNothingAndIsRetried) {
    struct Case {
        const char* name;
        const char* timing;
        const char* table;
        const char* condition;
        const char* message; // {cod}: the order's COD, {code}: its CODPEDIDO
    };
    const Case cases[] = {
        {"copia_linhas", "BEFORE INSERT", "ifooddetmovimentoam", "NEW.NOME = 'falha'",
         "Não conseguiu transferir o registro CODMOV={cod} da tabela ifooddetmovimento para "
         "ifooddetmovimentoAM."},
        {"copia_pagamentos", "BEFORE INSERT", "ifoodpagamentosam", "NEW.NOME LIKE 'Crédito falha%'",
         "Não conseguiu transferir o registro CODMOV={cod} da tabela ifoodpagamentos para "
         "ifoodpagamentosAM."},
        {"apaga_pagamentos", "BEFORE DELETE", "ifoodpagamentos", "OLD.NOME LIKE 'Crédito falha%'",
         "Não conseguiu deletar das tabelas ativas o registro CODPEDIDO={code} depois de "
         "transferido; a transferência foi desfeita."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto* fake = addConnector("MP");
        const QString code = QString("falha-") + c.name;
        const Order bad = closedOrder(code, "MP", "falha");
        const Order good = closedOrder(QString("ok-") + c.name, "MP");
        injectFailure(c.name, c.timing, c.table, c.condition);

        pass();
        EXPECT_EQ(live(code), 1);
        EXPECT_EQ(liveChildren(bad.cod), 3);
        EXPECT_EQ(archivedOrders(code), 0);
        EXPECT_EQ(archivedChildren(bad.cod), 0);
        EXPECT_EQ(orderStatus(code), "F");
        EXPECT_EQ(saleStatus(bad.sale), "F");
        EXPECT_TRUE(logged(
            QString(c.message).replace("{cod}", QString::number(bad.cod)).replace("{code}", code)));
        EXPECT_TRUE(logged("falha injetada"));
        EXPECT_EQ(live(QString("ok-") + c.name), 0);
        EXPECT_EQ(archivedChildren(good.cod), 3);

        database->run(QString("DROP TRIGGER %1;").arg(c.name));
        pass();
        EXPECT_EQ(live(code) + liveChildren(bad.cod), 0);
        EXPECT_EQ(archivedOrders(code), 1);
        EXPECT_EQ(archivedChildren(bad.cod), 3);
        EXPECT_EQ(fake->calls().count("concluded " + code), 1);
        EXPECT_EQ(fake->calls().count("archived evt-" + code), 1);
    }
}

TEST_F(Archive, AMissingArchiveTableKeepsEveryOrderLive) {
    addConnector("IF");
    const Order a = closedOrder("sem-arquivo-1");
    const Order b = closedOrder("sem-arquivo-2");
    database->run("RENAME TABLE ifoodpagamentosam TO ifoodpagamentosam_fora;");
    pass();
    for (const Order& o : {a, b})
        EXPECT_EQ(liveChildren(o.cod), 3);
    EXPECT_EQ(live("sem-arquivo-1") + live("sem-arquivo-2"), 2);
    EXPECT_EQ(archivedOrders("sem-arquivo-1") + archivedOrders("sem-arquivo-2"), 0);
    EXPECT_EQ(count("select count(*) from ifooddetmovimentoam where CODMOV>=:key", a.cod), 0);
    database->run("RENAME TABLE ifoodpagamentosam_fora TO ifoodpagamentosam;");
    pass();
    EXPECT_EQ(archivedChildren(a.cod) + archivedChildren(b.cod), 6);
    EXPECT_EQ(live("sem-arquivo-1") + live("sem-arquivo-2"), 0);
}

// "Already archived" is decided by CODPEDIDO and PLATAFORMA (a row archived before the platform
// was recorded counts by its CODPEDIDO): the live rows are deleted without a new copy and the
// event is not acknowledged again, whatever key the archived row has.
TEST_F(Archive, AnOrderAlreadyArchivedIsOnlyDeleted) {
    const struct {
        const char* name;
        bool sameKey;
        const char* archivedPlatform; // nullptr: not recorded
    } cases[] = {
        {"mesma-chave", true, "IF"},
        {"outra-chave", false, "IF"},
        {"sem-plataforma", false, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto* ifood = addConnector("IF");
        const QString code = QString("arquivado-") + c.name;
        const Order o = closedOrder(code);
        const qlonglong archivedCod = c.sameKey ? o.cod : o.cod + 7000;
        Sql(db(), "insert into ifoodmovimentoam (COD, CODPEDIDO, CLIENTE, STATUS, PLATAFORMA) "
                  "values (:cod, :code, 'Primeira cópia', 'F', :platform)")
            .bind("cod", archivedCod)
            .bind("code", code)
            .bind("platform", c.archivedPlatform ? QVariant(c.archivedPlatform) : QVariant())
            .exec();
        Sql(db(), "insert into ifooddetmovimentoam (COD, CODMOV, NOME) values (:cod, :codmov, "
                  "'linha arquivada')")
            .bind("cod", o.parent + 7000)
            .bind("codmov", archivedCod)
            .exec();
        pass();
        EXPECT_EQ(live(code) + liveChildren(o.cod), 0);
        EXPECT_EQ(archivedOrders(code), 1);
        EXPECT_EQ(value("select CLIENTE from ifoodmovimentoam where CODPEDIDO=:key", code),
                  "Primeira cópia");
        EXPECT_EQ(archivedChildren(archivedCod), 1);
        if (!c.sameKey) {
            EXPECT_EQ(archivedChildren(o.cod), 0);
        }
        EXPECT_EQ(ifood->calls(), QStringList{"concluded " + code});
        EXPECT_EQ(saleStatus(o.sale), "F");
    }
}

// The same order id archived for another platform is another order: this one is archived too,
// with its platform.
TEST_F(Archive, TheSameIdOfAnotherPlatformDoesNotSwallowThisOne) {
    auto* ifood = addConnector("IF");
    Sql(db(), "insert into ifoodmovimentoam (COD, CODPEDIDO, CLIENTE, PLATAFORMA) values (900, "
              "'repetido', 'Outro', 'AA')")
        .exec();
    const Order o = closedOrder("repetido");
    pass();
    EXPECT_EQ(live("repetido"), 0);
    EXPECT_EQ(archivedOrders("repetido"), 2);
    EXPECT_EQ(archivedChildren(o.cod), 3);
    EXPECT_EQ(value("select PLATAFORMA from ifoodmovimentoam where COD=:key", o.cod), "IF");
    EXPECT_TRUE(ifood->calls().contains("archived evt-repetido"));
}

// Stale archive rows hold the keys the live tables hand out next (a counter that fell back):
// only the order that collides is moved, the orders archived beside it and after it keep their
// keys, because the moved keys go above the live ones too and the counters are raised.
TEST_F(Archive, AKeyCollisionMovesOnlyTheCollidingOrder) {
    addConnector("IF");
    const Order a = closedOrder("colide");
    const Order b = closedOrder("depois-1");
    const Order c = closedOrder("depois-2");
    Sql(db(), "insert into ifoodmovimentoam (COD, CODPEDIDO, CLIENTE, PLATAFORMA) values (:cod, "
              "'velho', 'Velho', 'IF')")
        .bind("cod", a.cod)
        .exec();
    Sql(db(), "insert into ifooddetmovimentoam (COD, CODMOV, NOME, CODPAI) values (:a, 5000, "
              "'velho A', 0), (:b, 5000, 'velho B', :a)")
        .bind("a", a.parent)
        .bind("b", a.child)
        .exec();
    Sql(db(), "insert into ifoodpagamentosam (COD, CODMOV, NOME) values (:p, 5000, 'velho')")
        .bind("p", a.payment)
        .exec();

    pass();

    auto keptKeys = [&](const Order& o, const QString& code) {
        SCOPED_TRACE(code.toStdString());
        EXPECT_EQ(value("select COD from ifoodmovimentoam where CODPEDIDO=:key", code),
                  QString::number(o.cod));
        EXPECT_EQ(value("select CODMOV from ifooddetmovimentoam where COD=:key", o.parent),
                  QString::number(o.cod));
        EXPECT_EQ(value("select CODPAI from ifooddetmovimentoam where COD=:key", o.child),
                  QString::number(o.parent));
        EXPECT_EQ(value("select CODMOV from ifoodpagamentosam where COD=:key", o.payment),
                  QString::number(o.cod));
    };
    keptKeys(b, "depois-1");
    keptKeys(c, "depois-2");
    // The colliding order went above every key, whole, and the stale rows stayed.
    const qlonglong moved =
        value("select COD from ifoodmovimentoam where CODPEDIDO=:key", "colide").toLongLong();
    EXPECT_GT(moved, c.cod);
    EXPECT_EQ(archivedChildren(moved), 3);
    EXPECT_EQ(archivedChildren(5000), 3);
    const qlonglong parent =
        value("select COD from ifooddetmovimentoam where CODMOV=:key and CODPAI=0", moved)
            .toLongLong();
    EXPECT_GT(parent, c.child);
    EXPECT_EQ(
        value("select CODPAI from ifooddetmovimentoam where CODMOV=:key and CODPAI<>0", moved),
        QString::number(parent));
    EXPECT_GT(value("select COD from ifoodpagamentosam where CODMOV=:key", moved).toLongLong(),
              c.payment);

    // The orders that come later keep their keys too.
    const Order d = closedOrder("mais-tarde");
    EXPECT_GT(d.cod, moved);
    pass();
    keptKeys(d, "mais-tarde");
    EXPECT_EQ(live("mais-tarde"), 0);
    EXPECT_FALSE(logged("Não conseguiu ajustar"));
}

// After the counters were reset, a live order reuses keys of archived rows: it is archived
// under fresh keys, its complement still pointing at its own line, and the archived rows stay.
TEST_F(Archive, KeysTakenInTheArchiveMoveToFreshOnes) {
    addConnector("IF");
    const Order o = closedOrder("novo");
    Sql(db(), "insert into ifoodmovimentoam (COD, CODPEDIDO, CLIENTE) values (:cod, 'antigo', "
              "'Antigo')")
        .bind("cod", o.cod)
        .exec();
    Sql(db(), "insert into ifooddetmovimentoam (COD, CODMOV, NOME, CODPAI) values (:a, 5000, "
              "'antigo A', 0), (:b, 5000, 'antigo B', :a)")
        .bind("a", o.parent)
        .bind("b", o.child)
        .exec();
    Sql(db(), "insert into ifoodpagamentosam (COD, CODMOV, NOME) values (:p, 5000, 'antigo')")
        .bind("p", o.payment)
        .exec();
    pass();
    EXPECT_EQ(live("novo") + liveChildren(o.cod), 0);
    EXPECT_EQ(value("select CODPEDIDO from ifoodmovimentoam where COD=:key", o.cod), "antigo");
    EXPECT_EQ(archivedChildren(5000), 3);
    const qlonglong archived =
        value("select COD from ifoodmovimentoam where CODPEDIDO=:key", "novo").toLongLong();
    ASSERT_GT(archived, o.cod);
    EXPECT_EQ(archivedChildren(archived), 3);
    const qlonglong parent =
        value("select COD from ifooddetmovimentoam where NOME=:key", "X-Burguer").toLongLong();
    EXPECT_NE(parent, o.parent);
    EXPECT_EQ(value("select CODPAI from ifooddetmovimentoam where NOME=:key", "Bacon extra"),
              QString::number(parent));
    EXPECT_EQ(value("select CODMOV from ifoodpagamentosam where NOME=:key", "Crédito novo"),
              QString::number(archived));
}
