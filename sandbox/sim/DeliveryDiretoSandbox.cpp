/*
 * Runs the fake Delivery Direto server for the sandbox and feeds it orders. start brings the fake
 * up and can arm random failures. linkStore writes the fake's login, password and store id into
 * the first configplataformas row, and iniLines points the program's DELIVERYDIRETO endpoint at
 * the fake. placeOrder draws items, customer and payment from the tables below through pick, hands
 * the order and its lines to the fake, and returns the fake's id with a log line. Every random
 * choice goes through random_, so a seed repeats the same choices, while ids and timestamps follow
 * the clock.
 */
#include "sim/DeliveryDiretoSandbox.h"

#include "store/Sql.h"

#include <QDateTime>

namespace vornic::sandbox {

namespace {

using json = nlohmann::ordered_json;

// A catalogue entry: the code sent as codProdutoPdv, the display name and the unit price in reais.
struct Product {
    const char* code;
    const char* name;
    double price;
};

// Flavours for the halves of a two-flavour pizza; pick(0, 3) reaches all four entries, and both
// halves may draw the same one.
constexpr Product kFlavours[] = {{"201", "Sabor Calabresa", 49.90},
                                 {"202", "Sabor Mussarela", 47.90},
                                 {"203", "Sabor Portuguesa", 54.90},
                                 {"206", "Sabor Marguerita", 52.90}};
// pick(0, 2) reaches all three; code "501" is the one that gets a complement line.
constexpr Product kSingles[] = {{"401", "X-Burguer", 24.90},
                                {"404", "Batata Frita Média", 18.00},
                                {"501", "Açaí 500ml", 22.00}};
// Complements offered only with code "501"; pick(0, 1) chooses one.
constexpr Product kComplements[] = {{"511", "Granola", 2.00}, {"512", "Leite Condensado", 2.50}};
constexpr const char* kNames[] = {"Joana Prado", "Carlos Eduardo Lima", "Fernanda Rocha",
                                  "Thiago Martins", "Aline Souza"};
// The drawn payment number, 1 to 6, is sent as codFormaPagto and, less one, indexes this table, so
// the order here fixes which description goes with which code.
constexpr const char* kPayments[] = {"Dinheiro", "Cartão de Crédito", "Cartão de Débito",
                                     "Pix",      "Vale Refeição",     "Pago Online"};

json line(int seq, const Product& p, double quantity, double unit) {
    return {{"sequencia", seq},       {"descricao", p.name}, {"codProdutoPdv", p.code},
            {"quantidade", quantity}, {"vlrUnitLiq", unit},  {"obsItem", ""}};
}

} // namespace

// Example: at 1700001234 seconds the modulo leaves 1234 and the factor gives 12340, so the first
// order is 12341.
DeliveryDiretoSandbox::DeliveryDiretoSandbox(unsigned seed)
    // Ids from the clock: a new run never lists an id an earlier run archived.
    : random_(seed + 11), nextId_(QDateTime::currentSecsSinceEpoch() % 100000000 * 10) {}

QString DeliveryDiretoSandbox::name() const {
    return "DeliveryDireto"; // one word: the soak reads the order id as the next field
}

// Returns the fake's own port rather than the argument, so a port of 0 reports the port actually
// bound.
int DeliveryDiretoSandbox::start(int port, const FakeOptions& options) {
    fake_.start(port);
    if (options.failRate > 0)
        fake_.setFailRate(options.failRate, options.seed, std::chrono::milliseconds(2000));
    return fake_.port();
}

// Only the row with COD=1 is updated; a database without that row keeps no credentials.
void DeliveryDiretoSandbox::linkStore(const QSqlDatabase& db) {
    execSql(db,
            "update configplataformas set EMAILDD=:email, SENHADD=:senha, IDLOJADD=:loja "
            "where COD=1;",
            {{":email", FakeDeliveryDireto::kLogin},
             {":senha", FakeDeliveryDireto::kPassword},
             {":loja", FakeDeliveryDireto::kStoreId}});
}

QString DeliveryDiretoSandbox::iniLines() const {
    return "[ENDPOINTS]\nDELIVERYDIRETO=" + QString::fromStdString(fake_.apiUrl()) +
           "\n[DELIVERYDIRETO]\nHABILITARDD=S\n";
}

int DeliveryDiretoSandbox::pick(int from, int to) {
    return std::uniform_int_distribution<int>(from, to)(random_);
}

// One order is an optional pizza, exactly one single product with an optional complement, a fixed
// fee and one payment covering everything.
QString DeliveryDiretoSandbox::placeOrder(QString& description) {
    json items = json::array();
    double total = 0;
    int seq = 0;
    // Half the orders start with a pizza.
    if (pick(0, 1) == 0) {
        // A large pizza (mode M) of two flavours, each its half.
        items.push_back(line(++seq, {"100", "Pizza Grande 8 Fatias", 0}, 1, 0));
        const Product& a = kFlavours[pick(0, 3)];
        const Product& b = kFlavours[pick(0, 3)];
        items.push_back(line(++seq, a, 0.5, a.price));
        items.push_back(line(++seq, b, 0.5, b.price));
        total += (a.price + b.price) / 2;
    }
    const Product& single = kSingles[pick(0, 2)];
    const int quantity = pick(1, 2);
    items.push_back(line(++seq, single, quantity, single.price));
    total += single.price * quantity;
    // code is a const char*, so it is compared as a std::string; a pointer comparison would not
    // match the text.
    if (single.code == std::string("501")) {
        const Product& c = kComplements[pick(0, 1)];
        items.push_back(line(++seq, c, 1, c.price));
        total += c.price * quantity;
    }
    // The fee enters vlrTotal and the payment's valor but not vlrPratos.
    const double fee = 5.0;
    const int payment = pick(1, 6);
    const QDateTime now = QDateTime::currentDateTimeUtc();
    // One order in five is scheduled. Scheduled orders get an obsPedido note and status "06"; the
    // rest get "00".
    const bool scheduled = pick(0, 4) == 0;
    // The phone reads "9", four digits, a space and four digits, such as "91234 5678". dataPedido
    // is UTC with no zone suffix, and vlrTroco stays 0 even for cash.
    json order{{"codPedido", ++nextId_},
               {"nome", kNames[pick(0, 4)]},
               {"cpfCliente", ""},
               {"email", "cliente@exemplo.test"},
               {"dddTelefone", "19"},
               {"numTelefone",
                "9" + std::to_string(pick(1000, 9999)) + " " + std::to_string(pick(1000, 9999))},
               {"clienteNovo", pick(0, 1) == 1},
               {"dataPedido", now.toString("yyyy-MM-ddTHH:mm:ss").toStdString()},
               {"togo", true},
               {"logradouro", "Rua Barão de Jaguara"},
               {"logradouroNum", std::to_string(pick(10, 2000))},
               {"bairro", "Centro"},
               {"cidade", "Campinas"},
               {"estado", "SP"},
               {"complemento", ""},
               {"cep", "13015-001"},
               {"vlrTaxa", fee},
               {"vlrPratos", total},
               {"vlrTroco", 0},
               {"vlrDesconto", 0},
               {"vlrTotal", total + fee},
               {"pagamentos", json::array({{{"descricaoFormaPagto", kPayments[payment - 1]},
                                            {"codFormaPagto", std::to_string(payment)},
                                            {"valor", total + fee}}})}};
    // The scheduled time is local time three hours ahead, written as day/month/year, "às", then
    // hours:minutes.
    if (scheduled)
        order["obsPedido"] = "Entrega agendada para " + QDateTime::currentDateTime()
                                                            .addSecs(qint64{3} * 3600)
                                                            .toString("dd/MM/yyyy 'às' HH:mm")
                                                            .toStdString();
    QString id = QString::fromStdString(fake_.addOrder(order, items, scheduled ? "06" : "00"));
    // Example: two X-Burguer at 24.90 plus the 5.00 fee gives "Joana Prado, R$ 54.80".
    description = QString::fromStdString(order["nome"].get<std::string>()) +
                  QString(", R$ %1").arg(total + fee, 0, 'f', 2);
    return id;
}

} // namespace vornic::sandbox
