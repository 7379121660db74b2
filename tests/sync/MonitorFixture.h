/*
 * Gives each monitor test a database with the schema freshly built and an Engine whose monitor is
 * driven by hand. A test registers fake connectors, inserts orders, lines, payments and sales with
 * the helpers, then calls pass() to run one monitor pass and let the requests it sent finish. It
 * then reads rows back with value(), count() and the status helpers, and reads the Geral log with
 * geral(), hasBlock() and logged(). Each test gets its own TestDatabase and Engine, since both are
 * members of the fixture.
 */
#pragma once
// A scratch database, an Engine that is not started (the monitor runs on the test thread with
// the test thread's connection) and helpers that write orders and sales the way the imports and
// the point of sale do.

#include "app/Engine.h"
#include "store/Db.h"
#include "store/Sql.h"
#include "support/FakeConnector.h"
#include "support/TestDatabase.h"
#include "support/Wait.h"
#include "sync/StatusMonitor.h"

#include <QElapsedTimer>
#include <QTest>
#include <gtest/gtest.h>
#include <memory>

namespace vornic::test {

class MonitorFixture : public ::testing::Test {
protected:
    void SetUp() override {
        REQUIRE_TEST_DATABASE();
        // Created only after the requirement check, and anew for every test, so no rows carry over
        // between tests.
        database = std::make_unique<TestDatabase>(TestDatabase::SchemaOnly);
    }

    FakeConnector* addConnector(const QString& code) {
        // The returned connector is reached through the engine's connector registry; tests keep
        // the pointer to set answers and read the calls it received.
        return &FakeConnector::add(engine.connectors(), code);
    }

    // One pass, and the answers of the requests it sent (bounded wait).
    void pass() {
        engine.monitor().MonitorPedidos();
        // Both counters must reach zero, because actions run as pool jobs and their answers come
        // back separately. waitUntil's result is ignored: after ten seconds the pass simply
        // returns and the assertions that follow fail. The last processEvents runs completions
        // queued just before the wait ended.
        waitUntil([&] { return engine.monitor().inFlight() == 0 && engine.jobs().active() == 0; });
        QCoreApplication::processEvents();
    }

    static QSqlDatabase db() { return db::connection(); }

    qlonglong addOrder(const QString& code, const QString& platform, const QString& status,
                       const QString& idPedido = {}) {
        // The fixed values (VALOR 42.5, the timestamp, a client name with an apostrophe, OBS with
        // a semicolon and double quotes) are what the archive tests expect to find unchanged. The
        // orders are always delivery orders (TIPOATENDIMENTO 'E').
        Sql sql(db(), "insert into ifoodmovimento (CODPEDIDO, CODPEDIDOCURTO, PLATAFORMA, STATUS, "
                      "IDPEDIDO, CLIENTE, VALOR, OBS, DATAHORAPEDIDO, TIPOATENDIMENTO, ENTREGAR) "
                      "values (:code, :short, :platform, :status, :id, :cliente, 42.5, :obs, "
                      "'2024-05-01 12:30:00', 'E', 'S')");
        sql.bind("code", code)
            .bind("short", code.left(20))
            .bind("platform", platform)
            .bind("status", status)
            .bind("id", idPedido)
            .bind("cliente", "Ana D'Ávila")
            .bind("obs", "sem cebola; \"bem passado\"");
        sql.exec();
        // The generated COD is what addLine and addPayment take as CODMOV.
        return sql.lastInsertId();
    }

    // codPai 0 makes a top-level line; a complement passes its parent line's COD. Every line is
    // written with PLATAFORMA 'IF', whatever the order's platform.
    qlonglong addLine(qlonglong codMov, const QString& name, qlonglong codPai = 0) {
        Sql sql(db(), "insert into ifooddetmovimento (CODMOV, CODITEM, NOME, VALOR, QUANT, "
                      "CODCARDAPIO, CODPAI, TIPO, IFOOD, PLATAFORMA) values (:codmov, 1, :nome, "
                      "10.0, 1, 100, :codpai, 'P', 'S', 'IF')");
        sql.bind("codmov", codMov).bind("nome", name).bind("codpai", codPai).exec();
        return sql.lastInsertId();
    }

    qlonglong addPayment(qlonglong codMov, const QString& name) {
        Sql sql(db(), "insert into ifoodpagamentos (CODMOV, NOME, CODE, VALOR, VALORPAGO, "
                      "PREPAGO, PLATAFORMA, BANDEIRA) values (:codmov, :nome, 'CREDIT', 42.5, "
                      "42.5, 'S', 'IF', 'VISA')");
        sql.bind("codmov", codMov).bind("nome", name).exec();
        return sql.lastInsertId();
    }

    // The defaults make an open delivery sale; tests pass aberto "N" for a closed one.
    qlonglong addSale(const QString& code, const QString& status, const QString& statusIfood,
                      const QString& aberto = "S", const QString& tipo = "E") {
        Sql sql(db(), "insert into movimento (CODPEDIDOIFOOD, STATUS, STATUSIFOOD, ABERTO, "
                      "TIPOATENDIMENTO) values (:code, :status, :statusifood, :aberto, :tipo)");
        sql.bind("code", code)
            .bind("status", status)
            .bind("statusifood", statusIfood)
            .bind("aberto", aberto)
            .bind("tipo", tipo)
            .exec();
        return sql.lastInsertId();
    }

    // One value of one row; an empty text when the row is absent.
    static QString value(const QString& statement, const QVariant& key) {
        Sql sql(db(), statement);
        sql.bind("key", key).exec();
        // Returns an empty text for an absent row, so count() gives 0 and orderStatus() gives ""
        // once the live order has been archived.
        return sql.next() ? sql.value(0).toString() : QString();
    }
    static QString orderStatus(const QString& code) {
        return value("select STATUS from ifoodmovimento where CODPEDIDO=:key", code);
    }
    static QString saleStatus(qlonglong saleCod) {
        return value("select STATUSIFOOD from movimento where COD=:key", saleCod);
    }
    static int count(const QString& statement, const QVariant& key) {
        return value(statement, key).toInt();
    }

    // The three lines of a logged table update, in order, somewhere in the Geral list.
    bool hasBlock(const QString& message, const QString& statement) {
        const QStringList lines = geral();
        // i + 2 < size keeps all three lines in range. Each line is matched by its ending after "
        // - ", so any prefix on the line is ignored. The first line must be the 36-asterisk
        // separator.
        for (int i = 0; i + 2 < lines.size(); ++i)
            if (lines[i].endsWith(" - " + QString(36, '*')) &&
                lines[i + 1].endsWith(" - " + message) && lines[i + 2].endsWith(" - " + statement))
                return true;
        return false;
    }

    QStringList geral() { return engine.logs().lines(LogList::Geral); }
    bool logged(const QString& fragment) {
        // Matches the fragment anywhere in the Geral list, not only at the end of a line.
        return engine.logs().contains(LogList::Geral, fragment);
    }

    std::unique_ptr<TestDatabase> database;
    // Declared after database, so the Engine is destroyed before the TestDatabase.
    Engine engine;
};

} // namespace vornic::test
