/*
 * Generates fake AiqFome orders and feeds them to a FakeAiqFome server. start brings the server up
 * and can make some of its answers fail, and linkStore writes the matching login into the store
 * database. iniLines gives the Setup.ini lines that point the program at the fake. Each placeOrder
 * then builds one order with nextOrder, hands it to the fake and returns the fake's id. Every
 * value is drawn from the seeded random_, so a given seed gives the same sequence of orders as
 * long as the pick calls stay in the same order.
 */
#include "sim/AiqFomeSandbox.h"

#include "store/Sql.h"
#include "store/TextHelpers.h"

#include <QDateTime>

namespace vornic::sandbox {

namespace {

using json = nlohmann::ordered_json;

struct Product {
    const char* sku;
    const char* name;
    double price;
};

constexpr Product kItems[] = {{"401", "X-Burguer", 24.90},
                              {"404", "Batata Frita Média", 18.00},
                              {"405", "Coca-Cola Lata 350ml", 6.50},
                              {"501", "Açaí 500ml", 22.00}};
constexpr const char* kFirstNames[] = {"Ana", "Bruno", "Camila", "Diego", "Elisa"};
constexpr const char* kSurnames[] = {"D'Ávila", "Nogueira", "Tavares", "Conceição", "Ribeiro"};
constexpr const char* kPayments[] = {"Dinheiro", "Cartão de Crédito", "Cartão de Débito", "Pix",
                                     "Pagamento Online"};

} // namespace

// The id base is the run's start in seconds, kept to its last 8 digits and times 1000. For
// example, 1234567890 s gives 34567890000, so the first order is 34567890001. A run started one
// second later starts 1000 higher, which keeps ids apart unless a run places 1000 orders or more.
AiqFomeSandbox::AiqFomeSandbox(unsigned seed)
    : random_(seed + 23), firstId_(QDateTime::currentSecsSinceEpoch() % 100000000 * 1000) {}

int AiqFomeSandbox::start(int port, const FakeOptions& options) {
    fake_.start(port);
    // Failures are configured only for a positive rate, so a zero rate leaves the fake's default
    // behaviour.
    if (options.failRate > 0)
        fake_.setFailRate(options.failRate, options.seed, std::chrono::milliseconds(2000));
    return fake_.port();
}

void AiqFomeSandbox::linkStore(const QSqlDatabase& db) {
    // Fills only the row with COD=1. The password is stored as AdicionaDados returns it for "C",
    // not as the fake's plain constant.
    execSql(db, "update configplataformas set LOGINAF=:login, SENHAAF=:senha where COD=1;",
            {{":login", QString(FakeAiqFome::kEmail)},
             {":senha", AdicionaDados("C", QString::fromUtf8(FakeAiqFome::kPassword))}});
}

QString AiqFomeSandbox::iniLines() const {
    return "[ENDPOINTS]\nAIQFOME=" + QString::fromStdString(fake_.apiUrl()) +
           "\n[AIQFOME]\nHABILITARAF=S\n";
}

// Both bounds are inclusive, so pick(0, 3) gives one of four values.
int AiqFomeSandbox::pick(int from, int to) {
    return std::uniform_int_distribution<int>(from, to)(random_);
}

json AiqFomeSandbox::nextOrder() {
    json items = json::array();
    double subtotal = 0;
    for (int i = 0, n = pick(1, 3); i < n; ++i) {
        // The index range 0..3 matches the four entries of kItems and must change with that table.
        const Product& p = kItems[pick(0, 3)];
        const int quantity = pick(1, 2);
        json item{{"name", p.name},
                  {"sku", p.sku},
                  {"unit_value", p.price},
                  {"quantity", quantity},
                  {"observations", pick(0, 3) == 0 ? "sem cebola" : ""},
                  {"order_mandatory_items", json::array()},
                  {"order_additional_items", json::array()},
                  {"order_item_subitems", json::array()}};
        subtotal += p.price * quantity;
        if (pick(0, 2) == 0) {
            item["order_additional_items"].push_back(
                {{"name", "Adicional de Bacon"}, {"sku", "303"}, {"value", 6.0}});
            // Bacon is charged once per unit, so 2 × X-Burguer with bacon adds 2 × 24.90 + 2 ×
            // 6.00 = 61.80.
            subtotal += 6.0 * quantity;
        }
        items.push_back(item);
    }
    const double fee = 5;
    const double coupon = pick(0, 3) == 0 ? 5 : 0;
    const double total = subtotal + fee - coupon;
    const int payment = pick(0, 4);
    // For cash (index 0), change is due on the next multiple of ten strictly above the total. A
    // total of 47.40 gives 50, and an exact 50.00 gives 60.
    const double change = payment == 0 ? double(int(total / 10) * 10 + 10) : 0;
    const bool pickup = pick(0, 4) == 0;
    // The counter is incremented before the id is built, so ids start at firstId_ + 1.
    ++counter_;
    json order{
        {"id", firstId_ + counter_},
        {"created_at", QDateTime::currentDateTime().toString("yyyy-MM-dd HH:mm:ss").toStdString()},
        {"is_read", false},
        {"is_cancelled", false},
        {"is_pickup", pickup},
        {"is_aiqentrega_delivery", false},
        {"pickup_at",
         pickup ? QDateTime::currentDateTime().addSecs(1800).toString("HH:mm").toStdString() : ""},
        {"order_observations", ""},
        {"user",
         {{"name", kFirstNames[pick(0, 4)]},
          {"surname", kSurnames[pick(0, 4)]},
          {"email", "cliente" + std::to_string(pick(1, 500)) + "@example.com"},
          {"address",
           {{"phone",
             "(44) 9" + std::to_string(pick(1000, 9999)) + "-" + std::to_string(pick(1000, 9999))},
            {"street_name", "Avenida Brasil"},
            {"number", std::to_string(pick(10, 3000))},
            {"city_name", "Maringá"},
            {"neighborhood_name", "Zona 07"},
            {"reference", ""},
            {"complement", ""},
            {"state_uf", "PR"}}}}},
        {"payment_method",
         {{"name", kPayments[payment]},
          {"total", total},
          {"change", change},
          {"subtotal", subtotal},
          {"delivery_tax", fee},
          {"coupon_value", coupon},
          {"pre_paid", payment == 4}}},
        {"items", items}};
    return order;
}

QString AiqFomeSandbox::placeOrder(QString& description) {
    const json order = nextOrder();
    QString id = QString::fromStdString(fake_.addOrder(order));
    // Produces a description such as "Ana, R$ 47.40", the customer's first name and the total with
    // two decimals.
    description = QString::fromStdString(order["user"]["name"].get<std::string>()) +
                  QString(", R$ %1").arg(order["payment_method"]["total"].get<double>(), 0, 'f', 2);
    return id;
}

} // namespace vornic::sandbox
