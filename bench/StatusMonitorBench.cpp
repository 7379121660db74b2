// One status monitor pass over N orders waiting at one stage (printed, dispatched, ready, closed),
// or N at each stage, the orders taking turns among every marketplace of the build, against the
// private MariaDB (scripts/db start; source scripts/db-env) and the sandbox's fake marketplaces
// on 127.0.0.1. A pass is timed until every order was reported and its answer recorded (or
// archived); its time should grow linearly with N.

#include "app/Connectors.h"
#include "app/Engine.h"
#include "core/Jobs.h"
#include "sim/AiqFomeSandbox.h"
#include "sim/AmoDeliverySandbox.h"
#include "sim/AnotaAiSandbox.h"
#include "sim/DeliveryDiretoSandbox.h"
#include "sim/DeliveryMuchSandbox.h"
#include "sim/IfoodSandbox.h"
#include "sim/MeuPedidoSandbox.h"
#include "sim/OpenDeliverySandbox.h"
#include "sim/UberEatsSandbox.h"
#include "store/Db.h"
#include "store/Sql.h"
#include "support/TempDir.h"
#include "support/TestDatabase.h"
#include "sync/StatusMonitor.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QThread>
#include <algorithm>
#include <array>
#include <benchmark/benchmark.h>
#include <cstdio>
#include <memory>
#include <vector>

using namespace vornic;
using namespace vornic::sandbox;

namespace {

enum Stage { Printed, Dispatched, Ready, Closed, All };
const char* kStageNames[] = {"impresso", "saiu para entrega", "pronto", "fechado", "todos"};

void exec(const QString& statement, const std::vector<std::pair<QString, QVariant>>& values = {}) {
    execSql(db::connection(), statement, values);
}

// The fakes, the program's connectors linked to them, and a store whose settings point there.
struct Marketplaces {
    test::TestDatabase database;
    test::WorkDir dir;
    std::vector<std::unique_ptr<SandboxMarketplace>> fakes;
    Engine engine;

    Marketplaces() {
        fakes.push_back(std::make_unique<IfoodSandbox>(1));
        for (const char* service : {"GD", "DI", "MC"})
            fakes.push_back(std::make_unique<OpenDeliverySandbox>(service, 1));
        fakes.push_back(std::make_unique<DeliveryDiretoSandbox>(1));
        fakes.push_back(std::make_unique<AnotaAiSandbox>(1));
        fakes.push_back(std::make_unique<DeliveryMuchSandbox>(1));
        fakes.push_back(std::make_unique<MeuPedidoSandbox>(1));
        fakes.push_back(std::make_unique<UberEatsSandbox>(1));
        fakes.push_back(std::make_unique<AmoDeliverySandbox>(1));
        fakes.push_back(std::make_unique<AiqFomeSandbox>(1));
        QString ini = "[CONFIG]\nFUSO=-03:00\n";
        for (auto& fake : fakes) {
            fake->start(0, FakeOptions{});
            fake->linkStore(db::connection());
            ini += fake->iniLines();
        }
        dir.write("Setup.ini", ini.toUtf8());
        registerConnectors(engine.connectors());
        if (!engine.OpenSettingsRow())
            throw std::runtime_error("the settings row could not be read");
        for (auto& fake : fakes)
            connector(*fake).refreshToken();
    }

    Connector& connector(const SandboxMarketplace& fake) {
        Connector* found = engine.connectors().find(fake.platform());
        if (!found)
            throw std::runtime_error("no connector for " + fake.platform().toStdString());
        return *found;
    }
};
Marketplaces* marketplaces = nullptr;

// N orders at each stage, placed on the marketplaces in turn and left as the imports, the
// accept and the point of sale leave them.
void seed(const std::vector<Stage>& stages, int n) {
    for (const char* table :
         {"ifoodmovimento", "ifooddetmovimento", "ifoodpagamentos", "ifoodmovimentoam",
          "ifooddetmovimentoam", "ifoodpagamentosam", "movimento"})
        exec(QString("delete from %1").arg(table));
    const QSqlDatabase db = db::connection();
    // The sale as the point of sale leaves it at each stage: STATUS, STATUSIFOOD, ABERTO.
    const char* sale[][3] = {{"S", "S", "S"}, {"T", "I", "S"}, {"P", "V", "S"}, {"T", "T", "N"}};
    int placed = 0;
    for (const Stage stage : stages)
        for (int i = 0; i < n; ++i) {
            auto& fake = *marketplaces->fakes[size_t(placed++) % marketplaces->fakes.size()];
            QString description;
            const QString id = fake.placeOrder(description);
            Sql row(db, "insert into ifoodmovimento (CODPEDIDO, PLATAFORMA, STATUS, IDPEDIDO, "
                        "CLIENTE, VALOR, TIPOATENDIMENTO) values (:id, :platform, :status, "
                        ":event, 'Cliente', 50.0, 'E')");
            row.bind(":id", id)
                .bind(":platform", fake.platform())
                .bind(":status", stage == Printed ? "I" : "C")
                .bind(":event", "evt-" + id)
                .exec();
            exec("insert into movimento (CODPEDIDOIFOOD, STATUS, STATUSIFOOD, ABERTO, "
                 "TIPOATENDIMENTO) values (:id, :status, :statusifood, :aberto, 'E')",
                 {{":id", id},
                  {":status", sale[stage][0]},
                  {":statusifood", sale[stage][1]},
                  {":aberto", sale[stage][2]}});
            // The marketplace saw the store accept it, so the sale's steps are allowed there.
            if (stage != Printed && !marketplaces->connector(fake).confirm(
                                        {row.lastInsertId(), id, "evt-" + id, fake.platform()}))
                throw std::runtime_error("the accept of " + id.toStdString() + " was refused");
        }
    exec("insert into ifooddetmovimento (CODMOV, CODITEM, NOME, VALOR, QUANT, CODCARDAPIO, "
         "CODPAI, TIPO, IFOOD, PLATAFORMA) select m.COD, s.seq, concat('Item ', s.seq), 10, 1, "
         "100, 0, 'P', 'S', m.PLATAFORMA from ifoodmovimento m join seq_1_to_3 s");
    exec("insert into ifoodpagamentos (CODMOV, NOME, CODE, VALOR, VALORPAGO, PREPAGO, "
         "PLATAFORMA) select COD, 'Crédito', 'CREDIT', 50, 50, 'S', PLATAFORMA from "
         "ifoodmovimento");
}

// The orders of each stage still waiting, by the indexed columns the pass changes (cheap
// enough to ask while the answers come in).
std::array<qlonglong, 4> waiting(int n) {
    Sql sql(db::connection(),
            "select (select count(*) from ifoodmovimento where STATUS='I'), (select count(*) from "
            "movimento where STATUS='T' and STATUSIFOOD='I'), (select count(*) from movimento "
            "where STATUS='P' and STATUSIFOOD='V'), :n - (select count(*) from ifoodmovimentoam)");
    sql.bind(":n", n).exec();
    std::array<qlonglong, 4> left{-1, -1, -1, -1};
    if (sql.next())
        for (int stage = Printed; stage <= Closed; ++stage)
            left[size_t(stage)] = sql.value(stage).toLongLong();
    return left;
}

// How many orders of the stage were moved on as the marketplace accepted it.
qlonglong handled(Stage stage) {
    const char* query[] = {
        "select count(*) from ifoodmovimento m join movimento v on v.CODPEDIDOIFOOD=m.CODPEDIDO "
        "where v.STATUS='S' and m.STATUS='C'",
        "select count(*) from movimento v join ifoodmovimento m on v.CODPEDIDOIFOOD=m.CODPEDIDO "
        "where v.STATUS='T' and v.STATUSIFOOD='T' and v.ABERTO='S' and m.STATUS='T'",
        "select count(*) from movimento v join ifoodmovimento m on v.CODPEDIDOIFOOD=m.CODPEDIDO "
        "where v.STATUS='P' and v.STATUSIFOOD='I' and m.STATUS='V'",
        "select count(*) from ifoodmovimentoam where STATUS='F'"};
    Sql sql(db::connection(), query[stage]);
    sql.exec();
    return sql.next() ? sql.value(0).toLongLong() : -1;
}

// Every order of the stages moved on, none refused or left behind.
void check(benchmark::State& state, const std::vector<Stage>& stages, int n) {
    for (const Stage stage : stages)
        if (const qlonglong done = handled(stage); done != n) {
            state.SkipWithError(QString("%1: %2 of %3 orders handled in one pass")
                                    .arg(kStageNames[stage])
                                    .arg(done)
                                    .arg(n)
                                    .toUtf8()
                                    .constData());
            return;
        }
}

// One pass, then the answers of the requests it sent, recorded on this thread, until no order
// of the stages is waiting (bounded wait).
bool passAndAnswers(const std::vector<Stage>& stages, int n) {
    Engine& engine = marketplaces->engine;
    QElapsedTimer clock;
    clock.start();
    engine.monitor().MonitorPedidos();
    while (clock.elapsed() < 300000) {
        QCoreApplication::processEvents();
        if (engine.monitor().inFlight() == 0 && engine.jobs().active() == 0) {
            QCoreApplication::processEvents();
            const auto left = waiting(n);
            return std::all_of(stages.begin(), stages.end(),
                               [&](Stage stage) { return left[stage] == 0; });
        }
        QThread::usleep(200); // the pool's threads need the cores more than this loop
    }
    return false;
}

// One pass over N orders at one stage, or at each stage (All).
void MonitorPass(benchmark::State& state) {
    const auto stage = static_cast<int>(state.range(0));
    const std::vector<Stage> stages = stage == All
                                          ? std::vector<Stage>{Printed, Dispatched, Ready, Closed}
                                          : std::vector<Stage>{static_cast<Stage>(stage)};
    const int n = static_cast<int>(state.range(1));
    for (auto _ : state) {
        state.PauseTiming();
        try {
            seed(stages, n);
        } catch (const std::exception& e) {
            state.SkipWithError(e.what());
            break;
        }
        state.ResumeTiming();
        const bool finished = passAndAnswers(stages, n);
        state.PauseTiming();
        if (!finished)
            state.SkipWithError("the answers did not come in time");
        else
            check(state, stages, n);
        if (state.error_occurred())
            break;
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * n * int64_t(stages.size()));
    state.SetLabel(kStageNames[stage]);
}

BENCHMARK(MonitorPass)
    ->ArgNames({"stage", "N"})
    ->ArgsProduct({{Printed, Dispatched, Ready, Closed, All}, {1000, 2000}})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(3);

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (!test::TestDatabase::available()) {
        std::fprintf(stderr, "no private MariaDB: scripts/db start; source scripts/db-env\n");
        return 1;
    }
    try {
        Marketplaces all;
        marketplaces = &all;
        benchmark::RunSpecifiedBenchmarks();
        marketplaces = nullptr;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "%s\n", e.what());
        return 1;
    }
    benchmark::Shutdown();
    return 0;
}
