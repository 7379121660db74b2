/*
 * Generates fake Anota AI orders in the layout with menu_version 1 for a FakeAnotaAi server. The
 * server is started and optionally made to fail, the store's token is written to the database, and
 * iniLines points the program at the fake's base URL. Each placeOrder asks nextOrder for one or
 * two items, hands the order to the fake and returns its id. The items are chosen from four shapes
 * whose prices sit partly on the item and partly on its subitems. Amounts at order level are sent
 * as two-decimal strings, and item prices are sent as numbers.
 */
#include "sim/AnotaAiSandbox.h"

#include "store/Sql.h"

#include <QDateTime>

namespace vornic::sandbox {

namespace {

using json = nlohmann::ordered_json;

constexpr const char* kNames[] = {"Ana D'Ávila", "Carlos Eduardo Lima", "Fernanda Souza",
                                  "João Batista", "Renata Moraes"};

// Formats an amount with two decimals as a string, so 47.4 becomes "47.40". total, deliveryFee and
// changeFor are sent this way.
std::string money(double value) {
    return QString::number(value, 'f', 2).toStdString();
}

// Builds one subitem with the same price in all five price fields. The kind goes to externalCode,
// for example "flavor", "edge", "extra", or "" in the combo and flexible cases.
json sub(const char* name, const char* code, const char* kind, double price, int quantity = 1) {
    return {{"name", name},
            {"externalId", code},
            {"externalCode", kind},
            {"quantity", quantity},
            {"totalPrice", price},
            {"new_unitPrice", price},
            {"new_totalPrice", price},
            {"total", price},
            {"price", price}};
}

} // namespace

AnotaAiSandbox::AnotaAiSandbox(unsigned seed)
    : random_(seed + 17), runId_(QDateTime::currentMSecsSinceEpoch()) {}

int AnotaAiSandbox::start(int port, const FakeOptions& options) {
    fake_.start(port);
    if (options.failRate > 0)
        fake_.setFailRate(options.failRate, options.seed, std::chrono::milliseconds(2000));
    return fake_.port();
}

void AnotaAiSandbox::linkStore(const QSqlDatabase& db) {
    // Only the token is linked, in the row COD=1. This fake has no separate store id.
    execSql(db, "update configplataformas set TOKENAA=:token where COD=1;",
            {{":token", QString::fromUtf8(FakeAnotaAi::kToken)}});
}

QString AnotaAiSandbox::iniLines() const {
    return "[ENDPOINTS]\nANOTAAI=" + QString::fromStdString(fake_.baseUrl()) +
           "\n[ANOTAAI]\nHABILITARAA=S\n";
}

int AnotaAiSandbox::pick(int from, int to) {
    return std::uniform_int_distribution<int>(from, to)(random_);
}

// Menu version 1 orders: a pizza priced by its flavours with a border, a burger with bacon, a
// combo of pizza and burger, or a flexible burger priced by its extra.
json AnotaAiSandbox::nextOrder() {
    json items = json::array();
    double subtotal = 0;
    // Each order has one or two items, where the other sandboxes here draw one to three.
    for (int i = 0, n = pick(1, 2); i < n; ++i) {
        switch (pick(0, 3)) {
        // Each flavour subitem carries the full 60 while the item's totalPrice is 60. The subtotal
        // counts 60 once plus the 12 border, which makes 72.
        case 0: { // pizza: two flavours of 60 (30 each), a border
            items.push_back({{"name", "Pizza Grande 8 Fatias"},
                             {"externalId", "100"},
                             {"quantity", 1},
                             {"totalPrice", 60.0},
                             {"observation", "bem assada"},
                             {"subItems", json::array({sub("Sabor Calabresa", "201", "flavor", 60),
                                                       sub("Sabor Mussarela", "202", "flavor", 60),
                                                       sub("Borda Recheada de Catupiry", "301",
                                                           "edge", 12)})}});
            subtotal += 60 + 12;
            break;
        }
        case 1: {
            const int quantity = pick(1, 2);
            items.push_back(
                {{"name", "X-Burguer"},
                 {"externalId", "401"},
                 {"quantity", quantity},
                 {"new_unitPrice", 24.90},
                 {"subItems", json::array({sub("Adicional de Bacon", "303", "extra", 6.0, 1)})}});
            // The bacon subitem always says quantity 1, but the subtotal charges it per burger.
            // With quantity 2 that is (24.90 + 6.00) × 2 = 61.80.
            subtotal += 24.90 * quantity + 6.0 * quantity;
            break;
        }
        case 2: { // combo: pizza with two flavours, burger with bacon
            // The combo's subitem codes are dotted and have an empty kind. Only the combo's own
            // 80.80 enters the subtotal.
            items.push_back({{"name", "Combo Família"},
                             {"externalId", "COMBO"},
                             {"quantity", 1},
                             {"totalPrice", 80.80},
                             {"subItems", json::array({sub("Calabresa", "1.100.201", "", 0),
                                                       sub("Mussarela", "1.100.202", "", 0),
                                                       sub("Bacon", "2.401.303", "", 6)})}});
            subtotal += 80.80;
            break;
        }
        default: { // flexible burger priced by its extra
            // 30.90 is the burger's 24.90 plus the 6 bacon, and only that item total is added.
            items.push_back({{"name", "Monte seu lanche"},
                             {"externalId", "flex"},
                             {"quantity", 1},
                             {"totalPrice", 30.90},
                             {"subItems", json::array({sub("X-Burguer", "P.401", "", 24.90),
                                                       sub("Bacon", "C.303", "", 6)})}});
            subtotal += 30.90;
            break;
        }
        }
    }
    const double fee = 5;
    // One order in four gets a 5 discount, and the discounts array below lists it only when it is
    // above zero.
    const double discount = pick(0, 3) == 0 ? 5 : 0;
    const double total = subtotal + fee - discount;
    json payment;
    switch (pick(0, 3)) {
    case 0:
        // The cash change is the next multiple of ten above the total, as a string. A total of
        // 77.00 gives "80.00", and 80.00 gives "90.00".
        payment = {{"name", "Dinheiro"},
                   {"changeFor", money(double(int(total / 10) * 10 + 10))},
                   {"prepaid", false}};
        break;
    case 1:
        payment = {{"name", "Dinheiro"}, {"changeFor", "Não precisa"}, {"prepaid", false}};
        break;
    case 2:
        payment = {{"name", "Cartão de Crédito"},
                   {"code", "credit"},
                   {"cardSelected", "Visa"},
                   {"prepaid", false}};
        break;
    default:
        // Pix is the only payment marked prepaid.
        payment = {{"name", "Pix"}, {"code", "pix"}, {"cardSelected", ""}, {"prepaid", true}};
        break;
    }
    ++counter_;
    const QDateTime utc = QDateTime::currentDateTimeUtc();
    // Three orders in four are "DELIVERY" and get a deliveryAddress. The rest are "TAKE" and have
    // none.
    const bool delivery = pick(0, 3) != 0;
    // _id is "AA-" + runId_ + "-" + counter. shortReference is the number 3000 + counter, not a
    // string, and time_max is 45 minutes after createdAt in UTC.
    json order{{"_id", "AA-" + std::to_string(runId_) + "-" + std::to_string(counter_)},
               {"shortReference", 3000 + counter_},
               {"menu_version", 1},
               {"createdAt", utc.toString("yyyy-MM-ddTHH:mm:ss.zzzZ").toStdString()},
               {"time_max",
                utc.addSecs(qint64{45} * 60).toString("yyyy-MM-ddTHH:mm:ss.zzzZ").toStdString()},
               {"type", delivery ? "DELIVERY" : "TAKE"},
               {"total", money(total)},
               {"deliveryFee", money(fee)},
               {"discounts", discount > 0 ? json::array({{{"amount", discount}}}) : json::array()},
               {"customer",
                {{"id", "c" + std::to_string(pick(1, 500))},
                 {"name", kNames[pick(0, 4)]},
                 {"taxPayerIdentificationNumber", ""},
                 {"phone", "19 9" + std::to_string(pick(10000000, 99999999))}}},
               {"items", items},
               {"payments", json::array({payment})}};
    if (delivery)
        order["deliveryAddress"] = {{"streetName", "Rua Barão de Jaguara"},
                                    {"streetNumber", std::to_string(pick(10, 2000))},
                                    {"complement", ""},
                                    {"neighborhood", "Cambuí"},
                                    {"city", "Campinas"},
                                    {"state", "SP"},
                                    {"postalCode", "13015-001"},
                                    {"reference", ""}};
    return order;
}

QString AnotaAiSandbox::placeOrder(QString& description) {
    const json order = nextOrder();
    QString id = QString::fromStdString(fake_.addOrder(order));
    // total is already a string from money, so it is read as a string and shown unchanged, for
    // example "Ana D'Ávila, R$ 77.00".
    description = QString::fromStdString(order["customer"]["name"].get<std::string>()) + ", R$ " +
                  QString::fromStdString(order["total"].get<std::string>());
    return id;
}

} // namespace vornic::sandbox
