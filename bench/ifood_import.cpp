// One iFood order of 20 items with options imported against the private MariaDB, with the item
// table empty and holding 200,000 rows. The time per order must not depend on the table's size.
// Also reports the statements one import sends.
#include "connectors/ifood/IfoodImport.h"
#include "store/Db.h"
#include "store/Sql.h"
#include "support/TestDatabase.h"

#include <QCoreApplication>
#include <benchmark/benchmark.h>
#include <iostream>

using namespace vornic;
using Json = nlohmann::ordered_json;

namespace {

// Builds the document for order n: 20 items that alternate between code 401 (even i) and code 100
// (odd i). Every item carries the same two options, 201 and 301, so each import writes the same
// set of rows.
Json order(int n) {
    Json items = Json::array();
    for (int i = 0; i < 20; ++i)
        items.push_back({{"externalCode", i % 2 ? "100" : "401"},
                         {"name", "Item " + std::to_string(i)},
                         {"quantity", 1},
                         {"unitPrice", 25.0},
                         {"price", 25.0},
                         {"optionsPrice", 10.0},
                         {"options",
                          {{{"externalCode", "201"},
                            {"name", "Calabresa"},
                            {"quantity", 1},
                            {"unitPrice", 5.0},
                            {"price", 5.0}},
                           {{"externalCode", "301"},
                            {"name", "Borda"},
                            {"quantity", 1},
                            {"unitPrice", 12.0},
                            {"price", 12.0}}}}});
    // The id matches the placeholder row that BM_ImportOrder inserts for the same n; for example,
    // n = 3 gives "bench-3". All other fields are fixed.
    return {{"id", "bench-" + std::to_string(n)},
            {"displayId", "1234"},
            {"orderType", "DELIVERY"},
            {"customer", {{"id", "c1"}, {"name", "Cliente"}, {"phone", {{"number", "11 9999"}}}}},
            {"total", {{"subTotal", 500.0}, {"deliveryFee", 5.0}, {"orderAmount", 505.0}}},
            {"delivery", {{"deliveryAddress", {{"streetName", "Rua A"}, {"city", "SP"}}}}},
            {"items", items},
            {"payments",
             {{"prepaid", 1},
              {"methods",
               {{{"method", "CREDIT"},
                 {"type", "ONLINE"},
                 {"value", 505.0},
                 {"card", {{"brand", "VISA"}}}}}}}}};
}

// Reads the session's Questions counter, which counts the statements this connection has sent. The
// value is in the second column of the SHOW answer.
qlonglong questions(const QSqlDatabase& db) {
    Sql sql(db, "SHOW SESSION STATUS LIKE 'Questions';");
    sql.exec();
    sql.next();
    return sql.value(1).toLongLong();
}

// Adds item rows in groups of 20 per CODMOV, starting at 1,000,000: seq 1 to 19 go to 1000000 and
// seq 20 to 39 go to 1000001, so 200,000 rows span about 10,000 orders. A value of zero leaves the
// table as it is.
void fill(test::TestDatabase& database, int rows) {
    if (rows > 0)
        database.run(QString("insert into ifooddetmovimento (CODMOV, CODITEM, NOME, VALOR, QUANT, "
                             "CODCARDAPIO, CODPAI, TIPO, PLATAFORMA) select seq div 20 + 1000000, "
                             "seq mod 20, 'x', 1, 1, 401, 0, 'P', 'IF' from seq_1_to_%1;")
                         .arg(rows));
}

void BM_ImportOrder(benchmark::State& state) {
    // A test database is made for each call and then filled to the size given by the argument.
    test::TestDatabase database;
    fill(database, static_cast<int>(state.range(0)));
    auto db = db::connection();
    int n = 0;
    qlonglong statements = 0;
    for (auto _ : state) {
        state.PauseTiming();
        // The placeholder row, the document and the first counter reading all stay outside the
        // timed part, so only importOrder is timed.
        const QString id = QString("bench-%1").arg(++n);
        execSql(
            db,
            "insert into ifoodmovimento (CODPEDIDO, PLATAFORMA, STATUS) values (:c, 'IF', 'X');",
            {{":c", id}});
        const Json doc = order(n);
        const qlonglong before = questions(db);
        state.ResumeTiming();
        const auto outcome = ifood::importOrder(db, id, doc, QString::fromStdString(doc.dump()),
                                                "-03:00", [](const QString&) {});
        state.PauseTiming();
        // The 1 taken off is this second SHOW reading itself, which leaves the statements the
        // import sent.
        statements = questions(db) - before - 1;
        if (!outcome.ok)
            state.SkipWithError(outcome.error.toStdString().c_str());
        state.ResumeTiming();
    }
    // Only the last iteration's count is reported.
    state.counters["statements"] = static_cast<double>(statements);
}
// Runs once with an empty item table and once with 200,000 rows, each for at least two seconds.
// Comparing the two times shows whether a statement's cost grows with the table.
BENCHMARK(BM_ImportOrder)->Arg(0)->Arg(200000)->Unit(benchmark::kMillisecond)->MinTime(2.0);

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    // Without the private database there is nothing to measure, so the run stops with an error
    // before any benchmark is set up.
    if (!test::TestDatabase::available()) {
        std::cerr << "bench_ifood_import: start the private MariaDB (scripts/db start; source "
                     "scripts/db-env)\n";
        return 1;
    }
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    return 0;
}
