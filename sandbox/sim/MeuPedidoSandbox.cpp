/*
 * Runs the fake Meu Pedido server for the sandbox and generates its orders. start, linkStore and
 * iniLines prepare the fake, the store's login and the endpoint. placeOrder asks nextOrder for a
 * random order, gives it to the fake, and returns the fake's id with a log line. Ids join runId_,
 * the construction time, with counter_, and every random choice goes through pick and random_.
 */
#include "sim/MeuPedidoSandbox.h"

#include "store/Sql.h"
#include "store/TextHelpers.h"

#include <QDateTime>

namespace vornic::sandbox {

namespace {

using json = nlohmann::ordered_json;

struct Product {
    const char* code;
    const char* name;
    double price;
};

// pick(0, 3) reaches all four products.
constexpr Product kSingles[] = {{"401", "X-Burguer", 24.90},
                                {"404", "Batata Frita Média", 18.00},
                                {"405", "Coca-Cola Lata 350ml", 6.50},
                                {"501", "Açaí 500ml", 22.00}};
// A single extra, so it is always taken at index 0.
constexpr Product kExtras[] = {{"303", "Adicional de Bacon", 6.00}};
constexpr const char* kNames[] = {"Ana D'Ávila", "Carlos Eduardo Lima", "Fernanda Souza",
                                  "João Batista", "Renata Moraes"};
// pick(0, 4) reaches all five; only "DINHEIRO" is treated as cash with change.
constexpr const char* kPayments[] = {"DINHEIRO", "CARTAO_CREDITO", "CARTAO_DEBITO", "PIX",
                                     "VALE_REFEICAO"};

} // namespace

MeuPedidoSandbox::MeuPedidoSandbox(unsigned seed)
    : random_(seed + 11), runId_(QDateTime::currentMSecsSinceEpoch()) {}

int MeuPedidoSandbox::start(int port, const FakeOptions& options) {
    fake_.start(port);
    if (options.failRate > 0)
        fake_.setFailRate(options.failRate, options.seed, std::chrono::milliseconds(2000));
    return fake_.port();
}

// The password is passed through AdicionaDados with "C" before it is stored, while the email is
// stored as given.
void MeuPedidoSandbox::linkStore(const QSqlDatabase& db) {
    execSql(db, "update configplataformas set EMAILMP=:email, SENHAMP=:senha where COD=1;",
            {{":email", QString(FakeMeuPedido::kEmail)},
             {":senha", AdicionaDados("C", QString::fromUtf8(FakeMeuPedido::kPassword))}});
}

QString MeuPedidoSandbox::iniLines() const {
    return "[ENDPOINTS]\nMEUPEDIDO=" + QString::fromStdString(fake_.apiUrl()) +
           "\n[MEUPEDIDO]\nHABILITARMP=S\n";
}

int MeuPedidoSandbox::pick(int from, int to) {
    return std::uniform_int_distribution<int>(from, to)(random_);
}

// Builds one to three items, each with quantity 1 or 2 and possibly bacon, then the fee, a
// possible discount and one payment.
json MeuPedidoSandbox::nextOrder() {
    json items = json::array();
    double subtotal = 0;
    for (int i = 0, n = pick(1, 3); i < n; ++i) {
        const Product& p = kSingles[pick(0, 3)];
        const int quantity = pick(1, 2);
        json item{{"name", p.name},       {"externalCode", p.code}, {"price", p.price},
                  {"quantity", quantity}, {"prodMode", "N"},        {"comment", ""}};
        subtotal += p.price * quantity;
        // One item in three gets bacon. The subtotal counts the extra once per unit: two X-Burguer
        // with bacon add 2 × 24.90 + 2 × 6.00 = 61.80.
        if (pick(0, 2) == 0) {
            const Product& extra = kExtras[0];
            item["SubItems"] = json::array({{{"name", "Adicionais"},
                                             {"items", json::array({{{"name", extra.name},
                                                                     {"externalCode", extra.code},
                                                                     {"price", extra.price},
                                                                     {"quantity", 1}}})}}});
            subtotal += extra.price * quantity;
        }
        items.push_back(item);
    }
    const double fee = 5;
    // One order in four gets a 5.00 discount, subtracted from the total.
    const double discount = pick(0, 3) == 0 ? 5 : 0;
    const double total = subtotal + fee - discount;
    const char* payment = kPayments[pick(0, 4)];
    const bool cash = std::string(payment) == "DINHEIRO";
    // Cash rounds up to the next ten: 61.80 + 5 = 66.80 gives 70. Other payments send 0.
    const double changeFor = cash ? double(int(total / 10) * 10 + 10) : 0;
    ++counter_;
    const QDateTime utc = QDateTime::currentDateTimeUtc();
    // deliveryType is "R" in one order in four and "E" otherwise. shortReference is 2000 plus the
    // counter, and cashValue equals the total for every payment form.
    json order{{"id", "MP-" + std::to_string(runId_) + "-" + std::to_string(counter_)},
               {"shortReference", std::to_string(2000 + counter_)},
               {"status", "RECEIVED"},
               {"createdDate", utc.toString("yyyy-MM-ddTHH:mm:ss").toStdString()},
               {"deliveryType", pick(0, 3) == 0 ? "R" : "E"},
               {"customer",
                {{"id", "c" + std::to_string(pick(1, 500))},
                 {"name", kNames[pick(0, 4)]},
                 {"phone", "19 9" + std::to_string(pick(10000000, 99999999))}}},
               {"address",
                {{"street", "Rua Barão de Jaguara"},
                 {"house_number", std::to_string(pick(10, 2000))},
                 {"city", "Campinas"},
                 {"district", "Cambuí"},
                 {"reference", ""},
                 {"complement", ""},
                 {"postal_code", "13015-001"},
                 {"state", "SP"}}},
               {"subtotal", subtotal},
               {"deliveryFee", fee},
               {"discount", discount},
               {"cashValue", total},
               {"change_for", changeFor},
               {"total", total},
               {"payment",
                {{"paymentForm", payment},
                 {"external_code", payment},
                 {"cashValue", total},
                 {"changeFor", changeFor}}},
               {"items", items}};
    return order;
}

QString MeuPedidoSandbox::placeOrder(QString& description) {
    const json order = nextOrder();
    QString id = QString::fromStdString(fake_.addOrder(order));
    description = QString::fromStdString(order["customer"]["name"].get<std::string>()) +
                  QString(", R$ %1").arg(order["total"].get<double>(), 0, 'f', 2);
    return id;
}

} // namespace vornic::sandbox
