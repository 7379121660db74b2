/*
 * Runs the fake Delivery Much server for the sandbox and generates its orders. start, linkStore
 * and iniLines set up the fake, the store's login and the endpoints. placeOrder asks nextOrder for
 * a random order built from the tables below, gives it to the fake, and reports the id the fake
 * returns. Order ids combine runId_, taken from the clock at construction, with counter_, so two
 * runs do not share ids. Every random choice goes through pick and random_.
 */
#include "sim/DeliveryMuchSandbox.h"

#include "store/Sql.h"

#include <QDateTime>

namespace vornic::sandbox {

namespace {

using json = nlohmann::ordered_json;

// A catalogue entry: ERP code, display name and unit price in reais.
struct Product {
    const char* code;
    const char* name;
    double price;
};

// pick(0, 3) reaches all four products.
constexpr Product kSingles[] = {{"401", "X-Burguer", 24.90},
                                {"404", "Batata Frita Média", 18.00},
                                {"405", "Coca-Cola Lata 350ml", 6.50},
                                {"102", "Pizza Broto 4 Fatias", 29.90}};
// Extras added to a product's unit price; pick(0, 1) chooses one.
constexpr Product kExtras[] = {{"303", "Adicional de Bacon", 6.00},
                               {"305", "Adicional de Queijo", 4.50}};
constexpr const char* kNames[] = {"Ana D'Ávila", "Bruno Henrique Vieira", "Camila Torres",
                                  "Diego Ramos", "Elisa Nogueira"};
// The sample catalogue maps these payment codes for Delivery Much.
constexpr const char* kPayments[] = {"MONEY", "CREDIT_CARD", "PIX"};

} // namespace

// runId_ holds the construction time in milliseconds and prefixes every order id of this run.
DeliveryMuchSandbox::DeliveryMuchSandbox(unsigned seed)
    : random_(seed + 13), runId_(QDateTime::currentMSecsSinceEpoch()) {}

int DeliveryMuchSandbox::start(int port, const FakeOptions& options) {
    fake_.start(port);
    if (options.failRate > 0)
        fake_.setFailRate(options.failRate, options.seed, std::chrono::milliseconds(2000));
    return fake_.port();
}

// The password is converted from UTF-8, so non-ASCII characters survive into QString.
void DeliveryMuchSandbox::linkStore(const QSqlDatabase& db) {
    execSql(db, "update configplataformas set LOGINDM=:login, SENHADM=:senha where COD=1;",
            {{":login", QString(FakeDeliveryMuch::kLogin)},
             {":senha", QString::fromUtf8(FakeDeliveryMuch::kPassword)}});
}

// Both the API and the auth endpoints point at the same base URL, so one fake serves both.
QString DeliveryMuchSandbox::iniLines() const {
    const QString base = QString::fromStdString(fake_.baseUrl());
    return "[ENDPOINTS]\nDELIVERYMUCH=" + base + "\nDELIVERYMUCHAUTH=" + base +
           "\n[DELIVERYMUCH]\nHABILITARDM=S\n";
}

int DeliveryMuchSandbox::pick(int from, int to) {
    return std::uniform_int_distribution<int>(from, to)(random_);
}

// Builds one to three products, each with quantity 1 or 2 and possibly one extra, then a fixed
// 5.00 fee and one payment.
json DeliveryMuchSandbox::nextOrder() {
    json products = json::array();
    double subtotal = 0;
    for (int i = 0, n = pick(1, 3); i < n; ++i) {
        const Product& p = kSingles[pick(0, 3)];
        const int quantity = pick(1, 2);
        json items = json::array();
        double unit = p.price;
        // One product in three gets an extra, folded into its unit price: X-Burguer 24.90 with
        // bacon 6.00 at quantity 2 gives total_price 61.80. size_options still shows the base
        // price.
        if (pick(0, 2) == 0) {
            const Product& extra = kExtras[pick(0, 1)];
            items.push_back({{"name", extra.name}, {"id_erp", extra.code}, {"price", extra.price}});
            unit += extra.price;
        }
        // Product ids are "p0", "p1" and so on, unique only within the order.
        json product{{"id", "p" + std::to_string(i)},
                     {"name", p.name},
                     {"id_erp", p.code},
                     {"quantity", quantity},
                     {"comment", ""},
                     {"total_price", unit * quantity},
                     {"size_options", {{"size", {{"price", p.price}}}}},
                     {"groups", json::array()}};
        // The "Adicionais" group is added only when an extra was chosen; otherwise groups stays an
        // empty array.
        if (!items.empty())
            product["groups"].push_back(
                {{"name", "Adicionais"},
                 {"subgroups", json::array({{{"name", "Extras"}, {"items", items}}})}});
        subtotal += unit * quantity;
        products.push_back(product);
    }
    const double fee = 5;
    const double total = subtotal + fee;
    const char* method = kPayments[pick(0, 2)];
    const bool cash = std::string(method) == "MONEY";
    // Cash pays with the next multiple of ten above the total: 66.80 gives int(6.68) * 10 + 10 =
    // 70, and the change is 3.20.
    const double paidWith = cash ? double(int(total / 10) * 10 + 10) : 0;
    // counter_ rises before use, so the first order of a run is "DM-<runId>-1" with code "3001".
    ++counter_;
    json payment{{"subtotal", subtotal},
                 {"delivery", fee},
                 {"total", total},
                 {"payment_form", {{"method", method}}}};
    // payment_form.change holds the amount handed over, while payment.change holds the change
    // owed.
    if (cash) {
        payment["payment_form"]["change"] = paidWith;
        payment["change"] = paidWith - total;
    }
    // One order in five is a pickup; the address is still sent.
    const bool pickup = pick(0, 4) == 0;
    return {{"id", "DM-" + std::to_string(runId_) + "-" + std::to_string(counter_)},
            {"code", std::to_string(3000 + counter_)},
            {"created_at",
             QDateTime::currentDateTimeUtc().toString("yyyy-MM-ddTHH:mm:ss.zzzZ").toStdString()},
            {"consumer",
             {{"id", "c" + std::to_string(pick(1, 500))},
              {"name", kNames[pick(0, 4)]},
              {"phone", "48" + std::to_string(pick(900000000, 999999999))}}},
            {"delivery_form",
             {{"method", pickup ? "PICKUP" : "DELIVERY"},
              {"address",
               {{"street", "Rua Felipe Schmidt"},
                {"number", std::to_string(pick(10, 2000))},
                {"city", "Florianópolis"},
                {"state_acronym", "SC"},
                {"district", "Centro"},
                {"reference", ""},
                {"complement", ""},
                {"postal_code", "88010-001"}}}}},
            {"payment", payment},
            {"products", products}};
}

// The description reads the name and total from the same JSON handed to the fake.
QString DeliveryMuchSandbox::placeOrder(QString& description) {
    const json order = nextOrder();
    QString id = QString::fromStdString(fake_.addOrder(order));
    description = QString::fromStdString(order["consumer"]["name"].get<std::string>()) +
                  QString(", R$ %1").arg(order["payment"]["total"].get<double>(), 0, 'f', 2);
    return id;
}

} // namespace vornic::sandbox
