// One status monitor pass over N orders waiting at one stage (printed, dispatched, ready, closed),
// against the private MariaDB (scripts/db start; source scripts/db-env) and a fake marketplace
// that accepts everything at once. The pass must report every order, and its time should grow
// linearly with N.

#include "app/Engine.h"
#include "store/Db.h"
#include "store/Sql.h"
#include "support/FakeConnector.h"
#include "support/TestDatabase.h"
#include "sync/StatusMonitor.h"

#include <QCoreApplication>
#include <benchmark/benchmark.h>
#include <cstdio>
#include <memory>

using namespace vornic;

namespace {

enum Stage { Printed, Dispatched, Ready, Closed };
const char* kStageNames[] = {"impresso", "saiu para entrega", "pronto", "fechado"};

void exec(const QString& statement, const std::vector<std::pair<QString, QVariant>>& values = {}) {
    execSql(db::connection(), statement, values);
}

qlonglong scalar(const QString& statement) {
    Sql sql(db::connection(), statement);
    sql.exec();
    return sql.next() ? sql.value(0).toLongLong() : -1;
}

// N orders at the stage, as the imports and the point of sale leave them.
void seed(Stage stage, int n) {
    for (const char* table :
         {"ifoodmovimento", "ifooddetmovimento", "ifoodpagamentos", "ifoodmovimentoam",
          "ifooddetmovimentoam", "ifoodpagamentosam", "movimento"})
        exec(QString("delete from %1").arg(table));
    exec("insert into ifoodmovimento (CODPEDIDO, PLATAFORMA, STATUS, IDPEDIDO, CLIENTE, VALOR, "
         "TIPOATENDIMENTO) select concat('bench-', seq), 'IF', :status, concat('evt-', seq), "
         "'Cliente', 50.0, 'E' from seq_1_to_100000 where seq <= :n",
         {{":status", stage == Printed ? "I" : "C"}, {":n", n}});
    exec("insert into ifooddetmovimento (CODMOV, CODITEM, NOME, VALOR, QUANT, CODCARDAPIO, "
         "CODPAI, TIPO, IFOOD, PLATAFORMA) select m.COD, s.seq, concat('Item ', s.seq), 10, 1, "
         "100, 0, 'P', 'S', 'IF' from ifoodmovimento m join seq_1_to_3 s");
    exec("insert into ifoodpagamentos (CODMOV, NOME, CODE, VALOR, VALORPAGO, PREPAGO, "
         "PLATAFORMA) select COD, 'Crédito', 'CREDIT', 50, 50, 'S', 'IF' from ifoodmovimento");
    const char* sale[][3] = {{"S", "S", "S"}, {"T", "I", "S"}, {"P", "V", "S"}, {"T", "T", "N"}};
    exec("insert into movimento (CODPEDIDOIFOOD, STATUS, STATUSIFOOD, ABERTO, TIPOATENDIMENTO) "
         "select CODPEDIDO, :status, :statusifood, :aberto, 'E' from ifoodmovimento",
         {{":status", sale[stage][0]},
          {":statusifood", sale[stage][1]},
          {":aberto", sale[stage][2]}});
}

// How many orders the pass moved on.
qlonglong handled(Stage stage) {
    switch (stage) {
    case Printed:
        return scalar("select count(*) from ifoodmovimento where STATUS='C'");
    case Dispatched:
        return scalar("select count(*) from movimento where STATUSIFOOD='T'");
    case Ready:
        return scalar("select count(*) from ifoodmovimento where STATUS='V'");
    case Closed:
        return scalar("select count(*) from ifoodmovimentoam") -
               scalar("select count(*) from ifoodmovimento");
    }
    return -1;
}

void MonitorPass(benchmark::State& state) {
    const auto stage = static_cast<Stage>(state.range(0));
    const int n = static_cast<int>(state.range(1));
    Engine engine;
    test::FakeConnector::add(engine.connectors(), "IF");
    for (auto _ : state) {
        state.PauseTiming();
        seed(stage, n);
        state.ResumeTiming();
        engine.monitor().MonitorPedidos();
        state.PauseTiming();
        const qlonglong done = handled(stage);
        if (done != n) {
            state.SkipWithError(
                QString("%1 of %2 orders handled in one pass").arg(done).arg(n).toUtf8().data());
            break;
        }
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * n);
    state.SetLabel(kStageNames[stage]);
}

BENCHMARK(MonitorPass)
    ->ArgNames({"stage", "N"})
    ->ArgsProduct({{Printed, Dispatched, Ready, Closed}, {10, 100, 1000}})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(5);

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (!test::TestDatabase::available()) {
        std::fprintf(stderr, "no private MariaDB: scripts/db start; source scripts/db-env\n");
        return 1;
    }
    const test::TestDatabase scratch(test::TestDatabase::SchemaOnly);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
