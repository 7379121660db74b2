// One order of 20 items with 2 options each, per marketplace, imported through that
// marketplace's own import and the order writer into the private MariaDB (scripts/db start;
// source scripts/db-env). Imports alternate, order by order, between tables that are empty and
// tables that hold 200,000 item rows, so the machine's load weighs on both alike. The time per
// order must not depend on the tables' size: a statement that scans shows as a ratio above 1 and
// as rows read that grow with the table. Also reports the statements one import sends against
// the rows it writes.
#include "connectors/aiqfome/AiqFomeImport.h"
#include "connectors/amodelivery/AmoDeliveryImport.h"
#include "connectors/anotaai/AnotaAiImport.h"
#include "connectors/deliverydireto/DeliveryDiretoImport.h"
#include "connectors/deliverymuch/DeliveryMuchImport.h"
#include "connectors/ifood/IfoodImport.h"
#include "connectors/meupedido/MeuPedidoImport.h"
#include "connectors/opendelivery/OpenDeliveryImport.h"
#include "connectors/ubereats/UberEatsImport.h"
#include "store/Db.h"
#include "store/OrderWriter.h"
#include "store/Sql.h"
#include "support/TestDatabase.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QFile>
#include <QSqlQuery>
#include <array>
#include <benchmark/benchmark.h>
#include <chrono>
#include <iostream>
#include <memory>

using namespace vornic;
using Json = nlohmann::ordered_json;

namespace {

// The time zone offset handed to every import that takes one.
constexpr auto kFuso = "-03:00";
// Items per order. Each item has two options, so one order carries 20 products and 40 options.
constexpr int kItems = 20;

// The catalogue of db/sample.sql: even items are pizzas priced by two flavours, odd ones
// burgers with two extras, so the composed-price statements run as well as the plain ones.
struct Product {
    // The catalogue code the imports look up.
    const char* code;
    const char* name;
    // The price written into each marketplace's document for this product or option.
    double price;
};
struct Item {
    Product product;
    std::array<Product, 2> options;
};

// Pizza for even i (100, with flavours 201 and 202) and burger for odd i (401, with extras 303 and
// 305). For example, item(0) is a pizza and item(1) is a burger, so an order has ten of each.
Item item(int i) {
    if (i % 2 == 0)
        return {{"100", "Pizza Grande 8 Fatias", 49.9},
                {{{"201", "Sabor Calabresa", 49.9}, {"202", "Sabor Mussarela", 47.9}}}};
    return {{"401", "X-Burguer", 24.9},
            {{{"303", "Adicional de Bacon", 6.0}, {"305", "Adicional de Queijo", 4.5}}}};
}

// Each marketplace's items, built from the catalogue above.
template <typename Build> Json items(Build build) {
    // Calls build on item(0) through item(19) in order, so every marketplace lists the same
    // products in the same sequence.
    Json list = Json::array();
    for (int i = 0; i < kItems; ++i)
        list.push_back(build(item(i)));
    return list;
}

// Reads a document under tests/fixtures and throws if the file cannot be opened. Json::parse
// throws if the file is not valid JSON.
Json fixture(const char* path) {
    QFile file(QString(VORNIC_SOURCE_DIR) + "/tests/fixtures/" + path);
    if (!file.open(QIODevice::ReadOnly))
        throw std::runtime_error(std::string("no fixture ") + path);
    return Json::parse(file.readAll().toStdString());
}

// Drops every log message that the imports and the order writer send.
const LogFn kQuiet = [](const QString&) {};

// --- one builder and one import per marketplace ------------------------------------------------

Json ifoodOrder(const std::string& id) {
    // The fixture keeps its customer, totals and payments; only the id and the items are replaced.
    Json order = fixture("ifood/delivery_pizza_credit.json");
    order["id"] = id;
    order["items"] = items([](const Item& it) {
        Json options = Json::array();
        for (const Product& o : it.options)
            options.push_back({{"externalCode", o.code},
                               {"name", o.name},
                               {"quantity", 1},
                               {"unitPrice", o.price},
                               {"price", o.price}});
        return Json{
            {"externalCode", it.product.code}, {"name", it.product.name},   {"quantity", 1},
            {"unitPrice", it.product.price},   {"price", it.product.price}, {"options", options}};
    });
    return order;
}

// A failed outcome becomes an exception, which importOnce passes on and ImportCost turns into a
// skipped benchmark.
void ifoodImport(const QSqlDatabase& db, const QString& id, const Json& order) {
    const auto outcome =
        ifood::importOrder(db, id, order, QString::fromStdString(order.dump()), kFuso, kQuiet);
    if (!outcome.ok)
        throw std::runtime_error(outcome.error.toStdString());
}

// OpenDelivery prices are objects with a value field, unlike iFood's plain numbers.
Json openDeliveryOrder(const std::string& id) {
    Json order = fixture("opendelivery/delivery_pizza_cash.json");
    order["id"] = id;
    order["items"] = items([](const Item& it) {
        Json options = Json::array();
        for (const Product& o : it.options)
            options.push_back({{"name", o.name},
                               {"externalCode", o.code},
                               {"quantity", 1},
                               {"unitPrice", {{"value", o.price}}}});
        return Json{{"name", it.product.name},
                    {"externalCode", it.product.code},
                    {"quantity", 1},
                    {"unitPrice", {{"value", it.product.price}}},
                    {"options", options}};
    });
    return order;
}

// The id argument is unused because the order's own id field carries it. The service "GD" matches
// this marketplace's PLATAFORMA in kMarketplaces.
void openDeliveryImport(const QSqlDatabase& db, const QString&, const Json& order) {
    writeOrder(
        db,
        opendelivery::GetPedidoOD(db, "GD", order, QString::fromStdString(order.dump()), kQuiet),
        kQuiet);
}

// The order answer's record and the items answer, as one document.
Json deliveryDiretoOrder(const std::string&) {
    // Products and their options share one flat list with consecutive sequencia numbers. Item 0
    // takes 1, 2 and 3 (pizza, flavour, flavour), item 1 takes 4, 5 and 6, and so on up to 60.
    Json lines = Json::array();
    int sequence = 0;
    for (int i = 0; i < kItems; ++i) {
        const Item it = item(i);
        lines.push_back({{"sequencia", ++sequence},
                         {"descricao", it.product.name},
                         {"codProdutoPdv", it.product.code},
                         {"quantidade", 1},
                         {"vlrUnitLiq", it.product.price}});
        for (const Product& o : it.options)
            lines.push_back({{"sequencia", ++sequence},
                             {"descricao", o.name},
                             {"codProdutoPdv", o.code},
                             {"quantidade", 1},
                             {"vlrUnitLiq", o.price}});
    }
    // The order record comes from the fixture unchanged, so the id reaches the import only through
    // the id argument of deliveryDiretoImport.
    return {{"pedido", fixture("deliverydireto/pedido.json")}, {"itens", {{"item", lines}}}};
}

// The items body is passed both parsed and as its dumped text. Only the mapped document is handed
// to the order writer.
void deliveryDiretoImport(const QSqlDatabase& db, const QString& id, const Json& order) {
    const Json& itemsBody = order["itens"];
    writeOrder(db,
               deliverydireto::GetPedidoDD(db, id, order["pedido"], itemsBody,
                                           QString::fromStdString(itemsBody.dump()), kFuso, kQuiet)
                   .document,
               kQuiet);
}

// Starts from the info object of the fixture, not its top level.
Json anotaAiOrder(const std::string& id) {
    Json order = fixture("anotaai/order.json")["info"];
    order["_id"] = id;
    order["items"] = items([](const Item& it) {
        // Pizza options are marked "flavor" and burger options "extra", so the two kinds go
        // through different paths in the import.
        const bool pizza = std::string(it.product.code) == "100";
        Json subs = Json::array();
        for (const Product& o : it.options)
            subs.push_back({{"name", o.name},
                            {"externalId", o.code},
                            {"externalCode", pizza ? "flavor" : "extra"},
                            {"quantity", "1"},
                            {"totalPrice", o.price},
                            {"new_unitPrice", o.price},
                            {"new_totalPrice", o.price}});
        return Json{{"name", it.product.name},
                    {"externalId", it.product.code},
                    {"quantity", "1"},
                    {"totalPrice", it.product.price},
                    {"new_unitPrice", it.product.price},
                    {"subItems", subs}};
    });
    return order;
}

void anotaAiImport(const QSqlDatabase& db, const QString&, const Json& order) {
    writeOrder(
        db,
        anotaai::GetPedidoNovoAA(db, order, QString::fromStdString(order.dump()), kFuso, kQuiet),
        kQuiet);
}

Json deliveryMuchOrder(const std::string& id) {
    Json order = fixture("deliverymuch/order.json");
    order["id"] = id;
    order["products"] = items([](const Item& it) {
        Json options = Json::array();
        for (const Product& o : it.options)
            options.push_back({{"name", o.name}, {"id_erp", o.code}, {"price", o.price}});
        return Json{
            {"name", it.product.name},
            {"id_erp", it.product.code},
            {"quantity", 1},
            {"total_price", it.product.price},
            {"size_options", {{"size", {{"name", "Único"}, {"price", it.product.price}}}}},
            {"groups",
             {{{"name", "Opções"}, {"subgroups", {{{"name", "Até 2"}, {"items", options}}}}}}}};
    });
    return order;
}

void deliveryMuchImport(const QSqlDatabase& db, const QString&, const Json& order) {
    // The import is given the current time along with the document.
    writeOrder(db,
               deliverymuch::GetPedidoDM(db, order, QString::fromStdString(order.dump()), kFuso,
                                         QDateTime::currentDateTime(), kQuiet),
               kQuiet);
}

Json meuPedidoOrder(const std::string& id) {
    Json order = fixture("meupedido/order.json");
    order["id"] = id;
    order["items"] = items([](const Item& it) {
        Json options = Json::array();
        for (const Product& o : it.options)
            options.push_back({{"name", o.name},
                               {"externalCode", o.code},
                               {"price", o.price},
                               {"quantity", 1},
                               {"comment", ""}});
        return Json{{"name", it.product.name},
                    {"externalCode", it.product.code},
                    {"price", it.product.price},
                    {"quantity", 1},
                    {"prodMode", "N"},
                    {"comment", ""},
                    {"SubItems", {{{"name", "Opções"}, {"items", options}}}}};
    });
    return order;
}

void meuPedidoImport(const QSqlDatabase& db, const QString&, const Json& order) {
    writeOrder(db,
               meupedido::GetPedidoMP(db, order, QString::fromStdString(order.dump()), kFuso,
                                      QDateTime::currentDateTime(), kQuiet),
               kQuiet);
}

// Delivered by Uber and without a taxpayer number: the order needs no address or taxpayer
// lookup, so no request leaves the machine.
Json uberEatsOrder(const std::string& id) {
    // Only the id and the cart's items are replaced; the rest of the fixture decides how the order
    // is delivered.
    Json order = fixture("ubereats/order.json");
    order["id"] = id;
    // Amounts are in cents, rounded: 49.9 becomes 4990 and 4.5 becomes 450.
    const auto price = [](double value) {
        return Json{{"unit_price", {{"amount", std::lround(value * 100)}}},
                    {"base_unit_price", {{"amount", std::lround(value * 100)}}}};
    };
    order["cart"]["items"] = items([&](const Item& it) {
        Json options = Json::array();
        for (const Product& o : it.options)
            options.push_back({{"title", o.name},
                               {"external_data", o.code},
                               {"quantity", 1},
                               {"price", price(o.price)}});
        return Json{
            {"title", it.product.name},
            {"external_data", it.product.code},
            {"quantity", 1},
            {"price", price(it.product.price)},
            {"selected_modifier_groups", {{{"title", "Opções"}, {"selected_items", options}}}}};
    });
    return order;
}

void uberEatsImport(const QSqlDatabase& db, const QString& id, const Json& order) {
    // The lookups are computed with empty inputs. If the order asks for an address or a taxpayer
    // lookup, the run throws rather than sending a request.
    const ubereats::OrderLookups lookups = ubereats::lookupsFor(order, {}, {}, kQuiet);
    if (lookups.addressAsked || lookups.cpf)
        throw std::runtime_error("the Uber Eats order asked for a lookup");
    writeOrder(db,
               ubereats::GetPedidoUE(db, order, id, QString::fromStdString(order.dump()), kFuso,
                                     QDateTime::currentDateTime(), lookups, kQuiet),
               kQuiet);
}

Json amoDeliveryOrder(const std::string& id) {
    Json order = fixture("amodelivery/order.json");
    order["_id"] = id;
    order["products"] = items([](const Item& it) {
        Json options = Json::array();
        for (const Product& o : it.options)
            options.push_back({{"name", o.name}, {"ref", o.code}, {"qnt", 1}, {"price", o.price}});
        return Json{{"name", it.product.name},
                    {"ref", it.product.code},
                    {"qnt", 1},
                    {"price", it.product.price},
                    {"variations", {{{"name", "Opções"}, {"items", options}}}}};
    });
    return order;
}

void amoDeliveryImport(const QSqlDatabase& db, const QString&, const Json& order) {
    const auto mapped =
        amodelivery::GetPedidoAD(db, order, QString::fromStdString(order.dump()), kFuso, kQuiet);
    // An empty result means the import did not take the order, which is treated like any other
    // failed import.
    if (!mapped)
        throw std::runtime_error("the Amo Delivery order was not taken");
    writeOrder(db, mapped->document, kQuiet);
}

Json aiqFomeOrder(const std::string& id) {
    Json order = fixture("aiqfome/order.json");
    order["id"] = id;
    order["items"] = items([](const Item& it) {
        Json options = Json::array();
        for (const Product& o : it.options)
            options.push_back({{"name", o.name}, {"sku", o.code}, {"value", o.price}});
        return Json{{"name", it.product.name},
                    {"sku", it.product.code},
                    {"unit_value", it.product.price},
                    {"quantity", 1},
                    {"order_additional_items", options}};
    });
    return order;
}

void aiqFomeImport(const QSqlDatabase& db, const QString&, const Json& order) {
    writeOrder(db,
               aiqfome::GetPedidoAF(db, order, QString::fromStdString(order.dump()),
                                    QDateTime::currentDateTime(), kQuiet),
               kQuiet);
}

// One row of the table that drives the benchmarks: a name to register, the platform, a builder for
// the document and the import that stores it.
struct Marketplace {
    const char* name;
    const char* platform; // PLATAFORMA of its orders
    // Builds the order's document from the id that importOnce generates.
    Json (*order)(const std::string& id);
    // Stores the order through the marketplace's import, throwing on failure.
    void (*import)(const QSqlDatabase& db, const QString& id, const Json& order);
};

// main registers one benchmark per entry, under its name.
const Marketplace kMarketplaces[] = {
    {"iFood", "IF", ifoodOrder, ifoodImport},
    {"OpenDelivery", "GD", openDeliveryOrder, openDeliveryImport},
    {"DeliveryDireto", "DD", deliveryDiretoOrder, deliveryDiretoImport},
    {"AnotaAI", "AA", anotaAiOrder, anotaAiImport},
    {"DeliveryMuch", "DM", deliveryMuchOrder, deliveryMuchImport},
    {"MeuPedido", "MP", meuPedidoOrder, meuPedidoImport},
    {"UberEats", "UE", uberEatsOrder, uberEatsImport},
    {"AmoDelivery", "AD", amoDeliveryOrder, amoDeliveryImport},
    {"AiqFome", "AF", aiqFomeOrder, aiqFomeImport},
};

// --- the two copies of the tables --------------------------------------------------------------

// 10,000 stored orders of every platform with 20 lines, one payment and a raw document each.
void fill(const test::TestDatabase& database) {
    // 10,000 orders with ids 'old-1' to 'old-10000', cycling through the nine platforms; seq 1
    // gives 'GD' and seq 9 gives 'IF'. Each gets 20 lines, so there are 200,000 item rows, the
    // count main checks. Their ids never match 'bench-%', so clear() leaves them in place.
    database.run(
        "insert into ifoodmovimento (CODPEDIDO, PLATAFORMA, STATUS, CLIENTE, VALOR) select "
        "concat('old-', seq), elt(1 + seq mod 9, 'IF','GD','DD','AA','DM','MP','UE','AD','AF'), "
        "'P', 'Cliente', 100 from seq_1_to_10000;"
        "insert into ifooddetmovimento (CODMOV, CODITEM, NOME, VALOR, QUANT, CODCARDAPIO, CODPAI, "
        "TIPO, PLATAFORMA) select m.COD, s.seq, 'Item', 5, 1, 401, 0, 'P', m.PLATAFORMA from "
        "ifoodmovimento m join seq_1_to_20 s;"
        "insert into ifoodpagamentos (CODMOV, NOME, CODE, VALOR, VALORPAGO, PREPAGO, PLATAFORMA) "
        "select COD, 'Dinheiro', 'CASH', 100, 100, 'N', PLATAFORMA from ifoodmovimento;"
        "insert into ifoodpedidosjson (CODPEDIDO, DATAHORA, JSON, PLATAFORMA) select CODPEDIDO, "
        "now(), '{}', PLATAFORMA from ifoodmovimento;");
}

// The counters of this session: statements sent, and rows the server read to answer them.
struct Counters {
    // Both are session totals, so only the difference between two readings is used.
    qlonglong statements = 0, rowsRead = 0;
};

// Questions goes to statements, and every Handler_read variable is added into rowsRead.
Counters counters(const QSqlDatabase& db) {
    Sql sql(db, "SHOW SESSION STATUS WHERE Variable_name='Questions' or Variable_name like "
                "'Handler_read%';");
    sql.exec();
    Counters c;
    while (sql.next())
        (sql.value(0).toString() == "Questions" ? c.statements : c.rowsRead) +=
            sql.value(1).toLongLong();
    return c;
}

// The totals of one copy of the tables over the imports counted in one benchmark call.
struct Tables {
    explicit Tables(QString name) : schema(std::move(name)) {}
    QString schema;
    // Sums the import calls only, leaving out the building of documents and the counter readings.
    std::chrono::duration<double> time{};
    Counters spent; // summed over the imports
    // The rows the stored orders hold, summed from rowsWritten().
    qlonglong rowsWritten = 0;
};

struct Copies {
    std::unique_ptr<test::TestDatabase> empty, full;
    Counters probe; // what reading the counters costs by itself
};
// Set in main before the benchmarks run and cleared after. ImportCost and importOnce read it while
// the benchmarks run.
Copies* copies = nullptr;

// Both copies share one connection: switching costs nothing between two imports. USE is not a
// statement the server prepares.
void use(const QSqlDatabase& db, const QString& schema) {
    // The statement runs through a plain QSqlQuery rather than Sql, and a failure throws.
    QSqlQuery query(db);
    if (!query.exec("use " + schema))
        throw std::runtime_error("use " + schema.toStdString() + " failed");
}

// Counts the order row (the + 1), its detail lines, its payments and its raw documents. It throws
// unless the order exists with STATUS 'P', so an import that leaves the placeholder's state fails
// the run.
qlonglong rowsWritten(const QSqlDatabase& db, const QString& platform, const QString& id) {
    Sql sql(db, "select STATUS, (select count(*) from ifooddetmovimento d where d.CODMOV=m.COD) + "
                "(select count(*) from ifoodpagamentos p where p.CODMOV=m.COD) + (select "
                "count(*) from ifoodpedidosjson j where j.CODPEDIDO=m.CODPEDIDO and "
                "j.PLATAFORMA=m.PLATAFORMA) + 1 from ifoodmovimento m where m.CODPEDIDO=:id and "
                "m.PLATAFORMA=:platform;");
    sql.bind(":id", id).bind(":platform", platform).exec();
    if (!sql.next() || sql.value(0).toString() != "P")
        throw std::runtime_error("the order was not stored whole");
    return sql.value(1).toLongLong();
}

// One import into one copy; the order's placeholder row is made first, as polling makes it.
void importOnce(const QSqlDatabase& db, const Marketplace& m, const QString& id, Tables& tables) {
    // The schema is switched first, so the placeholder and the import land in the same copy.
    use(db, tables.schema);
    insertPlaceholder(db, m.platform, id, {});
    // The document is built before the first counter reading, so building it adds to neither the
    // time nor the counters.
    const Json order = m.order(id.toStdString());
    const Counters before = counters(db);
    const auto start = std::chrono::steady_clock::now();
    m.import(db, id, order);
    tables.time += std::chrono::steady_clock::now() - start;
    const Counters after = counters(db);
    // The probe is subtracted because the second reading's own statement and handler reads fall
    // inside the difference.
    tables.spent.statements += after.statements - before.statements - copies->probe.statements;
    tables.spent.rowsRead += after.rowsRead - before.rowsRead - copies->probe.rowsRead;
    // Runs after the last counter reading, so its own query is not counted against the import.
    tables.rowsWritten += rowsWritten(db, m.platform, id);
}

// The orders an earlier run imported leave both copies, so the empty one stays empty.
void clear(const QSqlDatabase& db, const QString& schema) {
    // The detail and payment rows are deleted first, because the joins need the order rows to find
    // them; deleting ifoodmovimento first would leave them behind.
    use(db, schema);
    execSql(db, "delete d from ifooddetmovimento d join ifoodmovimento m on d.CODMOV=m.COD where "
                "m.CODPEDIDO like 'bench-%';");
    execSql(db, "delete p from ifoodpagamentos p join ifoodmovimento m on p.CODMOV=m.COD where "
                "m.CODPEDIDO like 'bench-%';");
    execSql(db, "delete from ifoodpedidosjson where CODPEDIDO like 'bench-%';");
    execSql(db, "delete from ifoodmovimento where CODPEDIDO like 'bench-%';");
}

void ImportCost(benchmark::State& state, const Marketplace& m) {
    const QSqlDatabase db = db::connection();
    // One set of totals for each copy. Both are filled within the same call, so their times
    // compare under the same load.
    Tables empty(copies->empty->name()), full(copies->full->name());
    // Shared by every marketplace and every call in the process, so each id is new. For example,
    // iFood's first two imports are "bench-IF-1" and "bench-IF-2".
    static int serial = 0;
    try {
        // Each copy is cleared and then given one uncounted import into a throwaway set of totals.
        for (Tables* tables : {&empty, &full}) {
            clear(db, tables->schema);
            // The first import of a marketplace warms the caches: not counted.
            Tables warmUp(tables->schema);
            importOnce(db, m, QString("bench-%1-%2").arg(m.platform).arg(++serial), warmUp);
        }
    } catch (const std::exception& e) {
        // When the skip is set here, before the loop, Google Benchmark does not enter the loop,
        // and the n == 0 return below applies.
        state.SkipWithError(e.what());
    }
    for (auto _ : state) {
        // The time spent so far, so that this iteration's share can be taken out after the two
        // imports.
        const auto before = empty.time + full.time;
        try {
            // Each iteration imports one order into the empty copy and then one into the full
            // copy.
            for (Tables* tables : {&empty, &full})
                importOnce(db, m, QString("bench-%1-%2").arg(m.platform).arg(++serial), *tables);
        } catch (const std::exception& e) {
            state.SkipWithError(e.what());
            break;
        }
        // Manual time is the sum of this iteration's two imports. For example, 9 ms into the empty
        // copy and 10 ms into the full one report 19 ms.
        state.SetIterationTime((empty.time + full.time - before).count());
    }
    const auto n = double(state.iterations());
    // With no counted iteration there is nothing to average, so no counters are set.
    if (n == 0)
        return;
    state.counters["empty_ms"] = empty.time.count() * 1e3 / n;
    state.counters["full_ms"] = full.time.count() * 1e3 / n;
    // The full copy's time over the empty copy's time; for example, 12 ms against 10 ms gives 1.2.
    state.counters["ratio"] = full.time / empty.time;
    // Statements and rows written are taken from the full copy only.
    state.counters["statements"] = double(full.spent.statements) / n;
    state.counters["rows_written"] = double(full.rowsWritten) / n;
    // Handler reads for each copy. A count that grows in the full copy points to a statement that
    // scans.
    state.counters["read_empty"] = double(empty.spent.rowsRead) / n;
    state.counters["read_full"] = double(full.spent.rowsRead) / n;
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    if (!test::TestDatabase::available()) {
        std::cerr << "bench_order_import: start the private MariaDB (scripts/db start; source "
                     "scripts/db-env)\n";
        return 1;
    }
    benchmark::Initialize(&argc, argv);
    // Two new test databases; only the full one is filled.
    Copies both;
    both.empty = std::make_unique<test::TestDatabase>();
    both.full = std::make_unique<test::TestDatabase>();
    fill(*both.full);
    // Counts the item rows the connection sees, which must equal fill's 10,000 × 20 = 200,000; any
    // other count stops the run.
    if (const qlonglong rows =
            [&] {
                Sql sql(db::connection(), "select count(*) from ifooddetmovimento;");
                sql.exec();
                return sql.next() ? sql.value(0).toLongLong() : 0;
            }();
        rows != 200000) {
        std::cerr << "bench_order_import: the full copy holds " << rows << " item rows\n";
        return 1;
    }
    const QSqlDatabase db = db::connection();
    // Two readings back to back: the difference between them is the cost of one counters() call as
    // seen by the next reading.
    const Counters first = counters(db), second = counters(db);
    both.probe = {second.statements - first.statements, second.rowsRead - first.rowsRead};
    copies = &both;
    // Each registered benchmark receives its kMarketplaces entry and reports manual time in
    // milliseconds, running for at least two seconds.
    for (const Marketplace& m : kMarketplaces)
        benchmark::RegisterBenchmark(m.name, ImportCost, m)
            ->UseManualTime()
            ->Unit(benchmark::kMillisecond)
            ->MinTime(2.0);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    // Cleared before both goes out of scope at the end of main.
    copies = nullptr;
    return 0;
}
