/*
 * Runs the fake Uber Eats service for the sandbox. start launches it with optional failures;
 * linkStore and iniLines point the store configuration and the application's endpoints at it;
 * placeOrder generates a random order, hands it to the fake and returns the fake's id with a short
 * description. Amounts are integer cents throughout. Every draw comes from a generator seeded with
 * seed + 13, so a seed fixes the sequence of orders, while runId_ keeps ids distinct between runs.
 */
#include "sim/UberEatsSandbox.h"

#include "store/Sql.h"

#include <QDateTime>

namespace vornic::sandbox {

namespace {

using json = nlohmann::ordered_json;

struct Product {
    const char* code;
    const char* name;
    int cents;
};

constexpr Product kSingles[] = {{"401", "X-Burguer", 2490},
                                {"404", "Batata Frita Média", 1800},
                                {"405", "Coca-Cola Lata 350ml", 650},
                                {"501", "Açaí 500ml", 2200}};
constexpr Product kExtra = {"303", "Adicional de Bacon", 600};
constexpr const char* kFirst[] = {"Ana", "Carlos", "Fernanda", "João", "Renata"};
constexpr const char* kLast[] = {"D'Ávila", "Eduardo Lima", "Souza", "Batista", "Moraes"};
constexpr const char* kTypes[] = {"DELIVERY_BY_UBER", "DELIVERY_BY_RESTAURANT", "PICK_UP"};

} // namespace

// runId_ is the start time in milliseconds, making order ids like UE-<ms>-1 unique from run to
// run.
UberEatsSandbox::UberEatsSandbox(unsigned seed)
    : random_(seed + 13), runId_(QDateTime::currentMSecsSinceEpoch()) {}

int UberEatsSandbox::start(int port, const FakeOptions& options) {
    fake_.start(port);
    // Failures are injected only for a positive rate, together with the 2000 ms value; the
    // returned port is the one the fake reports, not the argument.
    if (options.failRate > 0)
        fake_.setFailRate(options.failRate, options.seed, std::chrono::milliseconds(2000));
    return fake_.port();
}

void UberEatsSandbox::linkStore(const QSqlDatabase& db) {
    // Writes the fake's store id into configuration row 1.
    execSql(db, "update configplataformas set IDLOJAUE=:loja where COD=1;",
            {{":loja", QString(FakeUberEats::kStoreId)}});
}

QString UberEatsSandbox::iniLines() const {
    const QString base = QString::fromStdString(fake_.baseUrl());
    // The address (GOOGLE) and taxpayer (CNPJ) endpoints share the base URL used for orders.
    return "[ENDPOINTS]\nUBEREATS=" + base +
           "\nUBEREATSAUTH=" + QString::fromStdString(fake_.authUrl()) + "\nGOOGLE=" + base +
           "\nCNPJ=" + base + "\n[UBEREATS]\nHABILITARUE=S\n";
}

int UberEatsSandbox::pick(int from, int to) {
    return std::uniform_int_distribution<int>(from, to)(random_);
}

json UberEatsSandbox::nextOrder(long long& total) {
    json items = json::array();
    long long subtotal = 0;
    // One to three lines per order; item ids restart at item-0 in every order.
    for (int i = 0, n = pick(1, 3); i < n; ++i) {
        const Product& p = kSingles[pick(0, 3)];
        const int quantity = pick(1, 2);
        json item{
            {"id", "item-" + std::to_string(i)},
            {"title", p.name},
            {"external_data", p.code},
            {"quantity", quantity},
            {"price",
             {{"unit_price", {{"amount", p.cents}}}, {"base_unit_price", {{"amount", p.cents}}}}}};
        subtotal += static_cast<long long>(p.cents) * quantity;
        // One line in three gets the bacon extra, charged once per unit: two X-Burguer with it add
        // 2 × 2490 + 2 × 600 = 6180.
        if (pick(0, 2) == 0) {
            item["selected_modifier_groups"] = json::array(
                {{{"title", "Adicionais"},
                  {"selected_items",
                   json::array(
                       {{{"title", kExtra.name},
                         {"external_data", kExtra.code},
                         {"quantity", 1},
                         {"price", {{"base_unit_price", {{"amount", kExtra.cents}}}}}}})}}});
            subtotal += static_cast<long long>(kExtra.cents) * quantity;
        }
        items.push_back(item);
    }
    const int fee = 500;
    const bool promo = pick(0, 3) == 0;
    // The 500 fee is always added, and one order in four loses 300: 6180 becomes 6680, or 6380
    // with the promotion.
    total = subtotal + fee - (promo ? 300 : 0);
    const char* type = kTypes[pick(0, 2)];
    ++counter_;
    json eater{{"first_name", kFirst[pick(0, 4)]},
               {"last_name", kLast[pick(0, 4)]},
               {"phone", "+55 19 9" + std::to_string(pick(1000, 9999)) + "-" +
                             std::to_string(pick(1000, 9999))}};
    // Only restaurant-delivered orders carry a delivery location and a tax id whose key follows
    // the counter.
    if (std::string(type) == "DELIVERY_BY_RESTAURANT") {
        eater["delivery"] = {{"location",
                              {{"type", "STREET_ADDRESS"},
                               {"latitude", -22.9056},
                               {"longitude", -47.0608},
                               {"unit_number", "Apto " + std::to_string(pick(1, 90))},
                               {"notes", "Portão azul"}}}};
        eater["cpf_tax_id"] = {{"key", "k" + std::to_string(counter_)}, {"ciphertext", "c1ph3r"}};
    }
    json payment{
        {"charges", {{"sub_total", {{"amount", subtotal}}}, {"delivery_fee", {{"amount", fee}}}}}};
    if (promo)
        payment["promotions"] = {{"promotions", json::array({{{"promo_type", "FLATOFF"},
                                                              {"promo_discount_value", -300}}})}};
    // display_id is 3000 plus the counter, so the first order shows 3001.
    return json{{"id", "UE-" + std::to_string(runId_) + "-" + std::to_string(counter_)},
                {"display_id", std::to_string(3000 + counter_)},
                {"current_state", "CREATED"},
                {"type", type},
                {"placed_at",
                 QDateTime::currentDateTimeUtc().toString("yyyy-MM-ddTHH:mm:ssZ").toStdString()},
                {"eater", eater},
                {"eaters", json::array({{{"id", "eater-" + std::to_string(pick(1, 500))}}})},
                {"cart", {{"items", items}, {"special_instructions", ""}}},
                {"payment", payment}};
}

// Fills description with the eater's name and total, e.g. Ana Souza, R$ 63.80, with two decimals
// and a dot.
QString UberEatsSandbox::placeOrder(QString& description) {
    long long total = 0;
    const json order = nextOrder(total);
    QString id = QString::fromStdString(fake_.addOrder(order));
    description = QString::fromStdString(order["eater"]["first_name"].get<std::string>() + " " +
                                         order["eater"]["last_name"].get<std::string>()) +
                  QString(", R$ %1").arg(double(total) / 100, 0, 'f', 2);
    return id;
}

} // namespace vornic::sandbox
