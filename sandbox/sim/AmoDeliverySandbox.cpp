/*
 * Generates fake Amo Delivery orders for a FakeAmoDelivery server, in the same sequence as the
 * other sandboxes. start brings the fake up and can set a failure rate, and linkStore stores the
 * fake's token and establishment in the store database. placeOrder builds an order with nextOrder,
 * adds it to the fake and reports the fake's id. Orders are new or scheduled, for delivery or
 * pickup, and paid by Pix, by card online or in cash. Every choice comes from random_, so the same
 * seed repeats the same orders.
 */
#include "sim/AmoDeliverySandbox.h"

#include "store/Sql.h"

#include <QDateTime>

namespace vornic::sandbox {

namespace {

using json = nlohmann::ordered_json;

struct Product {
    const char* code;
    const char* name;
    double price;
};

constexpr Product kSingles[] = {{"401", "X-Burguer", 24.90},
                                {"404", "Batata Frita Média", 18.00},
                                {"405", "Coca-Cola Lata 350ml", 6.50},
                                {"501", "Açaí 500ml", 22.00}};
// kExtras has a single entry, and nextOrder always takes kExtras[0].
constexpr Product kExtras[] = {{"303", "Adicional de Bacon", 1.50}};
constexpr const char* kNames[] = {"Ana D'Ávila", "Carlos Eduardo Lima", "Fernanda Souza",
                                  "João Batista", "Renata Moraes"};

} // namespace

// The offset 17 on the seed keeps this stream apart from AiqFome's (seed + 23). runId_ is the
// start time in milliseconds, so _id values differ between runs even with the same seed.
AmoDeliverySandbox::AmoDeliverySandbox(unsigned seed)
    : random_(seed + 17), runId_(QDateTime::currentMSecsSinceEpoch()) {}

int AmoDeliverySandbox::start(int port, const FakeOptions& options) {
    fake_.start(port);
    if (options.failRate > 0)
        fake_.setFailRate(options.failRate, options.seed, std::chrono::milliseconds(2000));
    return fake_.port();
}

void AmoDeliverySandbox::linkStore(const QSqlDatabase& db) {
    // Writes both token and establishment id to the row COD=1, the only row this sandbox links.
    execSql(db, "update configplataformas set TOKENAD=:token, IDLOJAAD=:loja where COD=1;",
            {{":token", QString(FakeAmoDelivery::kToken)},
             {":loja", QString(FakeAmoDelivery::kStore)}});
}

QString AmoDeliverySandbox::iniLines() const {
    return "[ENDPOINTS]\nAMODELIVERY=" + QString::fromStdString(fake_.apiUrl()) +
           "\n[AMODELIVERY]\nHABILITARAD=S\n";
}

int AmoDeliverySandbox::pick(int from, int to) {
    return std::uniform_int_distribution<int>(from, to)(random_);
}

json AmoDeliverySandbox::nextOrder() {
    json products = json::array();
    double subtotal = 0;
    for (int i = 0, n = pick(1, 3); i < n; ++i) {
        const Product& p = kSingles[pick(0, 3)];
        const int quantity = pick(1, 2);
        json product{{"name", p.name},   {"ref", p.code}, {"qnt", quantity},
                     {"price", p.price}, {"note", ""},    {"variations", json::array()}};
        subtotal += p.price * quantity;
        if (pick(0, 2) == 0) {
            const Product& extra = kExtras[0];
            product["variations"].push_back(
                {{"name", "Adicionais"},
                 {"items", json::array({{{"name", extra.name},
                                         {"ref", std::string(" ") + extra.code + " "},
                                         {"qnt", 1},
                                         {"price", extra.price}}})}});
            // The extra is added to the subtotal once per unit of its product. With qnt 2, 1.50
            // becomes 3.00, although the variation lists qnt 1.
            subtotal += extra.price * quantity;
        }
        products.push_back(product);
    }
    const double fee = 5;
    const double discount = pick(0, 3) == 0 ? 5 : 0;
    const double total = subtotal + fee - discount;
    ++counter_;
    const QDateTime utc = QDateTime::currentDateTimeUtc();
    // One order in five is scheduled. It gets the status "scheduled" and, further down, a
    // scheduled_at 90 minutes after creation in UTC.
    const bool scheduled = pick(0, 4) == 0;
    // _id is "AD" + runId_ + "x" + counter, for example AD<ms>x1. The order number is the string
    // "3001", "3002" and so on. delivery_address is sent even for pickup orders.
    json order{{"_id", "AD" + std::to_string(runId_) + "x" + std::to_string(counter_)},
               {"order", std::to_string(3000 + counter_)},
               {"status", scheduled ? "scheduled" : "new"},
               {"created_at", utc.toString("yyyy-MM-ddTHH:mm:ss.zzzZ").toStdString()},
               {"delivery_type", pick(0, 3) == 0 ? "pickup" : "delivery"},
               {"user",
                {{"_id", "u" + std::to_string(pick(1, 500))},
                 {"name", kNames[pick(0, 4)]},
                 {"phone", "1998" + std::to_string(pick(1000000, 9999999))}}},
               {"delivery_address",
                {{"street", "Rua Barão de Jaguara"},
                 {"number", std::to_string(pick(10, 2000))},
                 {"city", "Campinas"},
                 {"neighborhood", "Cambuí"},
                 {"ref", ""},
                 {"complement", ""},
                 {"state", "SP"}}},
               {"total_products", subtotal},
               {"total_delivery_tax", fee},
               {"total_discount", discount},
               {"total_order", total},
               {"products", products}};
    if (scheduled)
        order["scheduled_at"] =
            utc.addSecs(qint64{90} * 60).toString("yyyy-MM-ddTHH:mm:ss.zzzZ").toStdString();
    // Only the cash case leaves out sale_origin and payment_response, and only that case has
    // payment_status "pending".
    switch (pick(0, 2)) {
    case 0: // pix, paid online
        order["sale_origin"] = "pix";
        order["payment_status"] = "paid";
        order["payment_response"] = json::object();
        order["payment_method"] = {{"name", "Pix"}, {"ref", "PIX"}, {"payback", 0}};
        break;
    case 1: // card, paid online
        order["sale_origin"] = "app";
        order["payment_status"] = "paid";
        order["payment_response"] = {{"Type", "CREDIT_CARD"}};
        order["payment_method"] = {
            {"name", "Cartão de Crédito"}, {"Type", "ONLINE"}, {"brand", "Master Card"}};
        break;
    default: // cash on delivery, with change
        order["payment_status"] = "pending";
        order["payment_method"] = {
            {"name", "Dinheiro"}, {"ref", "MONEY"}, {"payback", double(int(total / 10) * 10 + 10)}};
        break;
    }
    return order;
}

QString AmoDeliverySandbox::placeOrder(QString& description) {
    const json order = nextOrder();
    QString id = QString::fromStdString(fake_.addOrder(order));
    // The description reads, for example, "Fernanda Souza, R$ 33.40", taken from the customer's
    // full name and total_order.
    description = QString::fromStdString(order["user"]["name"].get<std::string>()) +
                  QString(", R$ %1").arg(order["total_order"].get<double>(), 0, 'f', 2);
    return id;
}

} // namespace vornic::sandbox
