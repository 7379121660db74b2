/*
 * Serves three Open Delivery platforms with one class. The flavour given to the fake, "GD", "DI"
 * or any other code, decides the name, the Setup.ini key, the configplataformas column and the
 * address field names. nextOrder builds one order in the Open Delivery shape from the tables
 * below; pizzas are priced from their flavours and extras, other products from the catalogue.
 * placeOrder gives the order to the fake and logs its customer and amount. Every random choice
 * goes through pick and random_, and ids join the flavour, runId_ and counter_.
 */
#include "sim/OpenDeliverySandbox.h"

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

// Only a pizza's code and name reach the order; its price comes from its flavours and any extra.
constexpr Product kPizzas[] = {{"100", "Pizza Grande 8 Fatias", 49.90},
                               {"101", "Pizza Média 6 Fatias", 39.90},
                               {"102", "Pizza Broto 4 Fatias", 29.90}};
// pick(0, 3) reaches all four flavours.
constexpr Product kFlavours[] = {{"201", "Sabor Calabresa", 49.90},
                                 {"202", "Sabor Mussarela", 47.90},
                                 {"203", "Sabor Portuguesa", 54.90},
                                 {"204", "Sabor Frango com Catupiry", 56.90}};
// A stuffed border or bacon; pick(0, 1) chooses one.
constexpr Product kExtras[] = {{"301", "Borda Recheada de Catupiry", 12.00},
                               {"303", "Adicional de Bacon", 6.00}};
constexpr Product kSingles[] = {{"401", "X-Burguer", 24.90},
                                {"404", "Batata Frita Média", 18.00},
                                {"405", "Coca-Cola Lata 350ml", 6.50},
                                {"501", "Açaí 500ml", 22.00}};
constexpr const char* kNames[] = {"Mariana Figueiredo", "Paulo Henrique Dias", "Luíza Andrade",
                                  "Rafael Nogueira", "Beatriz Camargo"};
// pick(0, 3) chooses the street.
constexpr const char* kStreets[] = {"Rua Maria Monteiro", "Avenida Norte-Sul",
                                    "Rua Barão de Jaguara", "Rua Coronel Quirino"};

// The "-03:00" offset is fixed text, not derived from t or the machine's zone.
std::string localIso(const QDateTime& t) {
    return t.toString("yyyy-MM-ddTHH:mm:ss").toStdString() + "-03:00";
}

// Open Delivery money object: an amount with its currency, always BRL here.
json money(double value) {
    return {{"value", value}, {"currency", "BRL"}};
}

} // namespace

// The flavour moves into the fake, and every later flavour check reads it back from fake_.
OpenDeliverySandbox::OpenDeliverySandbox(std::string flavour, unsigned seed)
    : fake_(std::move(flavour)), random_(seed + 7), runId_(QDateTime::currentMSecsSinceEpoch()) {}

QString OpenDeliverySandbox::name() const {
    const std::string& f = fake_.flavour();
    // One word: the soak reads the order id as the field after the name.
    return f == "GD" ? "ParvelaDelivery" : f == "DI" ? "DeliveryInBox" : "MisterCheff";
}

int OpenDeliverySandbox::start(int port, const FakeOptions& options) {
    fake_.start(port);
    if (options.failRate > 0)
        fake_.setFailRate(options.failRate, options.seed, std::chrono::milliseconds(2000));
    return fake_.port();
}

// The column is built from the flavour, such as "IDLOJAGD"; only the merchant id is bound as a
// parameter.
void OpenDeliverySandbox::linkStore(const QSqlDatabase& db) {
    const QString column = "IDLOJA" + QString::fromStdString(fake_.flavour());
    execSql(db, "update configplataformas set " + column + "=:loja where COD=1;",
            {{":loja", FakeOpenDelivery::kMerchantId}});
}

// Example: "GD" yields "[ENDPOINTS]\nPARVELADELIVERY=<url>\n[PARVELADELIVERY]\nHABILITARGD=S\n".
// Any flavour other than GD or DI takes the MISTERCHEFF key but still its own code after
// HABILITAR.
QString OpenDeliverySandbox::iniLines() const {
    const std::string& f = fake_.flavour();
    const QString key = f == "GD" ? "PARVELADELIVERY" : f == "DI" ? "DELIVERYINBOX" : "MISTERCHEFF";
    return "[ENDPOINTS]\n" + key + "=" + QString::fromStdString(fake_.serviceUrl()) + "\n[" + key +
           "]\nHABILITAR" + QString::fromStdString(f) + "=S\n";
}

int OpenDeliverySandbox::pick(int from, int to) {
    return std::uniform_int_distribution<int>(from, to)(random_);
}

json OpenDeliverySandbox::nextOrder() {
    const std::string& f = fake_.flavour();
    const QDateTime now = QDateTime::currentDateTime();
    json items = json::array();
    double total = 0;
    for (int i = 0, n = pick(1, 3); i < n; ++i) {
        // Each of the one to three items is a pizza half the time.
        if (pick(0, 1) == 0) {
            const Product& pizza = kPizzas[pick(0, 2)];
            json options = json::array();
            double optionsTotal = 0;
            // A pizza has one or two flavours, each priced at its share: Calabresa 49.90 and
            // Portuguesa 54.90 give 24.95 + 27.45 = 52.40.
            for (int k = 0, flavours = pick(1, 2); k < flavours; ++k) {
                const Product& fl = kFlavours[pick(0, 3)];
                const double price = fl.price / flavours;
                options.push_back({{"id", "op" + std::to_string(k)},
                                   {"name", fl.name},
                                   {"externalCode", fl.code},
                                   {"quantity", 1},
                                   {"unitPrice", money(price)}});
                optionsTotal += price;
            }
            // One pizza in three adds an extra at its full price.
            if (pick(0, 2) == 0) {
                const Product& extra = kExtras[pick(0, 1)];
                options.push_back({{"id", "ex"},
                                   {"name", extra.name},
                                   {"externalCode", extra.code},
                                   {"quantity", 1},
                                   {"unitPrice", money(extra.price)}});
                optionsTotal += extra.price;
            }
            // A pizza item has quantity 1 and unitPrice 0, and totalPrice is the sum of its
            // options.
            items.push_back({{"id", "it" + std::to_string(i)},
                             {"name", pizza.name},
                             {"externalCode", pizza.code},
                             {"quantity", 1},
                             {"unitPrice", money(0)},
                             {"totalPrice", money(optionsTotal)},
                             {"options", options}});
            total += optionsTotal;
        } else {
            const Product& p = kSingles[pick(0, 3)];
            const int quantity = pick(1, 2);
            items.push_back({{"id", "it" + std::to_string(i)},
                             {"name", p.name},
                             {"externalCode", p.code},
                             {"quantity", quantity},
                             {"unitPrice", money(p.price)},
                             {"totalPrice", money(p.price * quantity)}});
            total += p.price * quantity;
        }
    }
    const double fee = 5;
    const double amount = total + fee;
    // One order in three is cash, sent as OFFLINE with the whole amount pending. Others are
    // prepaid credit, with the whole amount prepaid.
    const bool cash = pick(0, 2) == 0;
    json method{{"value", amount},
                {"currency", "BRL"},
                {"type", cash ? "OFFLINE" : "PREPAID"},
                {"method", cash ? "CASH" : "CREDIT"},
                {"methodInfo", cash ? "cash|Dinheiro" : "credit|Cartão de Crédito"}};
    if (cash)
        method["changeFor"] = double(int(amount / 10) * 10 + 10);
    // GD names its address fields streetName, streetNumber and neighborhood; the other flavours
    // use street, number and district.
    const bool gd = f == "GD";
    json address{{"country", "BR"},
                 {"state", "SP"},
                 {"city", "Campinas"},
                 {"complement", ""},
                 {"postalCode", "13025-151"}};
    address[gd ? "streetName" : "street"] = kStreets[pick(0, 3)];
    address[gd ? "streetNumber" : "number"] = std::to_string(pick(10, 2000));
    address[gd ? "neighborhood" : "district"] = "Cambuí";
    // The first order of a run is "<flavour>-<runId>-1" with displayId "1001".
    ++counter_;
    // Delivery is estimated 2400 seconds, 40 minutes, after creation, and both times carry the
    // fixed local offset.
    return {{"id", f + "-" + std::to_string(runId_) + "-" + std::to_string(counter_)},
            {"type", "DELIVERY"},
            {"displayId", std::to_string(1000 + counter_)},
            {"createdAt", localIso(now)},
            {"orderTiming", "INSTANT"},
            {"merchant", {{"id", FakeOpenDelivery::kMerchantId}, {"name", "Pizzaria Sandbox"}}},
            {"items", items},
            {"otherFees",
             json::array(
                 {{{"name", "DELIVERY_FEE"}, {"type", "DELIVERY_FEE"}, {"price", money(fee)}}})},
            {"total",
             {{"itemsPrice", money(total)},
              {"otherFees", money(fee)},
              {"discount", money(0)},
              {"orderAmount", money(amount)}}},
            {"payments",
             {{"prepaid", cash ? 0 : amount},
              {"pending", cash ? amount : 0},
              {"methods", json::array({method})}}},
            {"customer",
             {{"id", "c" + std::to_string(pick(1, 500))},
              {"name", kNames[pick(0, 4)]},
              {"phone", {{"number", "+55 19 9" + std::to_string(pick(10000000, 99999999))}}}}},
            {"delivery",
             {{"deliveredBy", "MERCHANT"},
              {"estimatedDeliveryDateTime", localIso(now.addSecs(2400))},
              {"deliveryAddress", address}}}};
}

// The description reads the customer and orderAmount from the same JSON handed to the fake.
QString OpenDeliverySandbox::placeOrder(QString& description) {
    const json order = nextOrder();
    QString id = QString::fromStdString(fake_.addOrder(order));
    description =
        QString::fromStdString(order["customer"]["name"].get<std::string>()) +
        QString(", R$ %1").arg(order["total"]["orderAmount"]["value"].get<double>(), 0, 'f', 2);
    return id;
}

} // namespace vornic::sandbox
