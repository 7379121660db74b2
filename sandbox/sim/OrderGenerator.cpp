/*
 * Builds random order documents as ordered JSON from fixed tables of names, streets and menu
 * entries, drawing every choice from one seeded Mersenne Twister. next() drives the rest: it draws
 * the items, each adding its price to a running subtotal, then the order type, schedule, benefit
 * and totals, and finally the customer, delivery address and payments for the final amount. Every
 * helper pulls from the same generator in a fixed order, so moving or adding a call shifts every
 * later draw and changes the orders a given seed produces. Money is kept in doubles and rounded to
 * two decimals with cents().
 */
#include "sim/OrderGenerator.h"

#include <chrono>
#include <cmath>
#include <cstdio>
#include <ctime>

namespace vornic::sandbox {

namespace {

using Json = nlohmann::ordered_json;

const char* const kFirstNames[] = {
    "Maria",    "João",   "Ana",       "José",   "Antônio", "Francisca", "Luíza",   "Carlos",
    "Fernanda", "Márcio", "Conceição", "Rafael", "Bárbara", "Thiago",    "Letícia", "Sebastião"};
const char* const kLastNames[] = {"Silva",     "Souza",     "D'Ávila",   "Oliveira", "Gonçalves",
                                  "D'Almeida", "Araújo",    "Conceição", "Lima",     "Assunção",
                                  "Pereira",   "Magalhães", "O'Neill",   "Simões"};
const char* const kStreets[] = {"Rua das Acácias",  "Avenida Paulista",        "Rua São João",
                                "Travessa D'Ajuda", "Rua Conselheiro Brotero", "Alameda Santos",
                                "Rua Açaí",         "Rua Padre Anchieta"};
const char* const kDistricts[] = {"Centro",    "Jardim Paulista", "Vila Mariana",
                                  "Pinheiros", "Santa Cecília",   "Bela Vista"};
// Three of the eight entries are empty, so about three items in eight carry an empty observation.
const char* const kObservations[] = {"",
                                     "",
                                     "",
                                     "sem cebola",
                                     "bem passado",
                                     "capricha no molho, por favor",
                                     "troco certinho",
                                     "não tocar a campainha; bebê dormindo"};

// A catalogue entry: code becomes the externalCode of items and options, and price is in reais.
struct MenuItem {
    const char* code;
    const char* name;
    double price;
};
const MenuItem kPlain[] = {{"401", "X-Burguer", 25.0},      {"402", "X-Salada", 27.0},
                           {"403", "X-Bacon", 30.0},        {"404", "Batata Frita", 18.0},
                           {"405", "Coca-Cola Lata", 7.0},  {"406", "Guaraná 2L", 14.0},
                           {"407", "Suco de Laranja", 9.0}, {"408", "Água", 4.0}};
// Pizza bases carry no price of their own; item() prices them from the chosen flavours and extra.
const MenuItem kPizzas[] = {{"100", "Pizza Grande", 0.0}, {"101", "Pizza Média", 0.0}};
const MenuItem kFlavours[] = {
    {"201", "Calabresa", 49.9},           {"202", "Mussarela", 47.9},
    {"203", "Portuguesa", 54.9},          {"204", "Frango c/ Catupiry", 56.9},
    {"205", "Quatro Queijos", 58.9},      {"206", "Marguerita", 52.9},
    {"207", "Chocolate c/ Morango", 62.9}};
const MenuItem kExtras[] = {{"301", "Borda Catupiry", 12.0},
                            {"302", "Borda Cheddar", 12.0},
                            {"303", "Bacon", 6.0},
                            {"304", "Ovo", 3.0}};
const MenuItem kAcai[] = {
    {"511", "Granola", 2.0}, {"512", "Leite Condensado", 3.0}, {"513", "Banana", 2.0}};

// Rounds to two decimals with std::round, so halves go away from zero; e.g. 52.399999 becomes
// 52.4.
double cents(double v) {
    return std::round(v * 100.0) / 100.0;
}

// Formats in UTC with whole seconds and a fixed .000 fraction, e.g. two hours past midnight gives
// ...T02:00:00.000Z; for four-digit years the text is 24 characters, within the 32-byte buffer.
std::string isoUtc(std::chrono::system_clock::time_point t) {
    const std::time_t s = std::chrono::system_clock::to_time_t(t);
    std::tm tm{};
    gmtime_r(&s, &tm);
    char buffer[32];
    std::strftime(buffer, sizeof buffer, "%Y-%m-%dT%H:%M:%S.000Z", &tm);
    return buffer;
}

// The id is the code prefixed with opt-, and price is unitPrice times quantity rounded, e.g.
// quantity 2 at 12.0 gives 24.0.
Json option(const MenuItem& m, int quantity, double unitPrice) {
    return {{"id", std::string("opt-") + m.code},
            {"externalCode", m.code},
            {"name", m.name},
            {"quantity", quantity},
            {"unitPrice", unitPrice},
            {"price", cents(unitPrice * quantity)}};
}

} // namespace

OrderGenerator::OrderGenerator(unsigned seed, std::string merchantId)
    : random_(seed), merchantId_(std::move(merchantId)) {}

// Inclusive at both ends: pick(1, 3) can return 1, 2 or 3.
int OrderGenerator::pick(int from, int to) {
    return std::uniform_int_distribution<int>(from, to)(random_);
}

// True with probability p; chance(0.3) holds about three times in ten.
bool OrderGenerator::chance(double p) {
    return std::uniform_real_distribution<double>(0, 1)(random_) < p;
}

// Shapes five draws like a version-4 UUID: the third group starts with 4, and the fourth keeps 14
// bits and sets 0x8000, so it starts with 8, 9, a or b. The last group joins two draws and keeps
// their low 48 bits, twelve hex digits.
std::string OrderGenerator::uuid() {
    char buffer[40];
    std::snprintf(buffer, sizeof buffer, "%08x-%04x-4%03x-%04x-%012llx", unsigned(random_()),
                  unsigned(random_() & 0xffff), unsigned(random_() & 0xfff),
                  unsigned((random_() & 0x3fff) | 0x8000),
                  (static_cast<unsigned long long>(random_()) << 16 | random_()) &
                      0xffffffffffffULL);
    return buffer;
}

Json OrderGenerator::customer() {
    char phone[32];
    // Gives a number like 11 9NNNN NNNN; the first block always has four digits, and the second is
    // zero-padded to four.
    std::snprintf(phone, sizeof phone, "11 9%04d %04d", pick(1000, 9999), pick(0, 9999));
    // About three customers in ten get a document number of nine random digits followed by 00; the
    // rest get an empty string, not a missing field.
    Json c{{"id", uuid()},
           {"name", std::string(any(kFirstNames)) + " " + any(kLastNames)},
           {"documentNumber",
            chance(0.3) ? std::to_string(pick(100000000, 999999999)) + "00" : std::string()},
           {"phone", {{"number", phone}, {"localizer", std::to_string(pick(10000000, 99999999))}}}};
    return c;
}

Json OrderGenerator::address() {
    // The postal code is seven random digits plus a trailing 0, always eight digits; complement
    // and reference are added only on some draws, so readers must treat them as optional.
    Json a{{"streetName", any(kStreets)},
           {"streetNumber", std::to_string(pick(1, 2500))},
           {"neighborhood", any(kDistricts)},
           {"city", "São Paulo"},
           {"state", "SP"},
           {"postalCode", std::to_string(pick(1000000, 5999999)) + "0"}};
    if (chance(0.5))
        a["complement"] = "Apto " + std::to_string(pick(1, 150));
    if (chance(0.4))
        a["reference"] = "Próximo à padaria D'Oro";
    return a;
}

// Chooses the item kind from a 0..9 draw: 0-4 a plain menu item (half the items), 5-7 a pizza, 8
// an açaí, 9 a combo. Each branch adds the item's total to subTotal, which next() accumulates over
// the whole order.
Json OrderGenerator::item(double& subTotal) {
    const int kind = pick(0, 9);
    if (kind < 5) {
        const MenuItem& m = any(kPlain);
        const int quantity = pick(1, 3);
        Json options = Json::array();
        double optionsPrice = 0;
        // The third code character admits only 401 to 403; 404 and above never get an extra. The
        // extra is charged per unit, so quantity 2 of a 30.0 item with a 6.0 extra adds 72.0.
        if (m.code[2] <= '3' && chance(0.4)) { // burgers take extras
            const MenuItem& e = any(kExtras);
            options.push_back(option(e, 1, e.price));
            optionsPrice += e.price;
        }
        const double unit = m.price + optionsPrice;
        subTotal += unit * quantity;
        return {{"id", uuid()},
                {"externalCode", m.code},
                {"name", m.name},
                {"quantity", quantity},
                {"unitPrice", m.price},
                {"optionsPrice", optionsPrice},
                {"price", cents(unit * quantity)},
                {"observations", any(kObservations)},
                {"options", options}};
    }
    if (kind < 8) { // a pizza of one or two flavours, priced by the flavours' average
        const MenuItem& pizza = any(kPizzas);
        const int flavours = pick(1, 2);
        Json options = Json::array();
        double optionsPrice = 0;
        for (int i = 0; i < flavours; ++i) {
            const MenuItem& f = any(kFlavours);
            // Each flavour contributes its price divided by the flavour count, rounded: 49.9 and
            // 54.9 give 24.95 and 27.45, a 52.40 pizza.
            const double share = cents(f.price / flavours);
            options.push_back(option(f, 1, share));
            optionsPrice += share;
        }
        if (chance(0.3)) {
            const MenuItem& e = any(kExtras);
            options.push_back(option(e, 1, e.price));
            optionsPrice += e.price;
        }
        // The pizza's whole price is in optionsPrice; unitPrice stays 0.0 and quantity is always
        // 1.
        subTotal += optionsPrice;
        return {{"id", uuid()},
                {"externalCode", pizza.code},
                {"name", pizza.name},
                {"quantity", 1},
                {"unitPrice", 0.0},
                {"optionsPrice", cents(optionsPrice)},
                {"price", cents(optionsPrice)},
                {"observations", any(kObservations)},
                {"options", options}};
    }
    if (kind < 9) { // açaí with toppings
        Json options = Json::array();
        double optionsPrice = 0;
        // One to three toppings, repeats allowed, each added on top of the fixed 22.0 base.
        for (int i = pick(1, 3); i > 0; --i) {
            const MenuItem& t = any(kAcai);
            options.push_back(option(t, 1, t.price));
            optionsPrice += t.price;
        }
        const double unit = 22.0 + optionsPrice;
        subTotal += unit;
        return {{"id", uuid()},         {"externalCode", "501"}, {"name", "Açaí 500ml"},
                {"quantity", 1},        {"unitPrice", 22.0},     {"optionsPrice", optionsPrice},
                {"price", cents(unit)}, {"options", options}};
    }
    return combo(subTotal);
}

// A fixed-price combo: the whole 39.9 is on the item, and its three options carry 1.-prefixed
// codes at zero price, so they add nothing to the totals.
Json OrderGenerator::combo(double& subTotal) {
    const double price = 39.9;
    subTotal += price;
    return {
        {"id", uuid()},
        {"externalCode", "COMBO.1"},
        {"name", "Combo Burguer + Batata + Refri"},
        {"quantity", 1},
        {"unitPrice", price},
        {"optionsPrice", 0.0},
        {"price", price},
        {"options",
         {option({"1.401", "X-Burguer", 0}, 1, 0.0), option({"1.404", "Batata Frita", 0}, 1, 0.0),
          option({"1.405", "Coca-Cola Lata", 0}, 1, 0.0)}}};
}

// Picks the method from a 0..9 draw: 0-3 credit and 4-5 PIX, both online; 6-7 cash, 8 debit and 9
// meal voucher, all offline.
Json OrderGenerator::payments(double amount) {
    Json method;
    const int kind = pick(0, 9);
    if (kind < 4) {
        method = {{"method", "CREDIT"},
                  {"type", "ONLINE"},
                  {"value", amount},
                  {"card", {{"brand", chance(0.5) ? "VISA" : "MASTERCARD"}}}};
    } else if (kind < 6) {
        method = {{"method", "PIX"}, {"type", "ONLINE"}, {"value", amount}};
    } else if (kind < 8) {
        // Change is asked for at the next multiple of 50 at or above the amount, sometimes plus
        // 50: 63.40 gives 100 or 150, while exactly 50.00 gives 50 or 100.
        const double changeFor = std::ceil(amount / 50.0) * 50.0 + (chance(0.5) ? 50.0 : 0.0);
        method = {{"method", "CASH"},
                  {"type", "OFFLINE"},
                  {"value", amount},
                  {"cash", {{"changeFor", changeFor}}}};
    } else if (kind < 9) {
        method = {{"method", "DEBIT"},
                  {"type", "OFFLINE"},
                  {"value", amount},
                  {"card", {{"brand", "ELO"}}}};
    } else {
        method = {{"method", "MEAL_VOUCHER"},
                  {"type", "OFFLINE"},
                  {"value", amount},
                  {"card", {{"brand", "SODEXO"}}}};
    }
    // Online methods count as paid, so the whole amount is prepaid; offline ones leave all of it
    // pending.
    const bool online = method["type"] == "ONLINE";
    return {{"prepaid", online ? amount : 0.0},
            {"pending", online ? 0.0 : amount},
            {"methods", Json::array({method})}};
}

Json OrderGenerator::next() {
    ++counter_;
    const auto now = std::chrono::system_clock::now();
    double subTotal = 0;
    Json items = Json::array();
    // One to four items; subTotal is rounded once, after every item has added to it.
    for (int i = pick(1, 4); i > 0; --i)
        items.push_back(item(subTotal));
    subTotal = cents(subTotal);
    // Draws 0-6 give a delivery with a 6.99 fee, 7-8 a takeout and 9 an indoor order with a table;
    // only deliveries get an address.
    const int type = pick(0, 9);
    const bool delivery = type < 7;
    const double deliveryFee = delivery ? 6.99 : 0.0;
    // displayId is 1000 + counter_ % 9000, so it runs 1001..9999 and wraps: call 9000 gives 1000,
    // call 9001 gives 1001.
    Json order{{"id", uuid()},
               {"displayId", std::to_string(1000 + counter_ % 9000)},
               {"createdAt", isoUtc(now)},
               {"orderType", delivery ? "DELIVERY" : (type < 9 ? "TAKEOUT" : "INDOOR")},
               {"orderTiming", "IMMEDIATE"},
               {"salesChannel", "IFOOD"},
               {"merchant", {{"id", merchantId_}, {"name", "Cantina Bella Massa"}}}};
    // About one order in five is scheduled for a window two hours to two and a half hours after
    // createdAt.
    if (chance(0.2)) {
        order["orderTiming"] = "SCHEDULED";
        order["schedule"] = {{"deliveryDateTimeStart", isoUtc(now + std::chrono::hours(2))},
                             {"deliveryDateTimeEnd",
                              isoUtc(now + std::chrono::hours(2) + std::chrono::minutes(30))}};
    }
    if (type == 9)
        order["indoor"] = {{"mode", "TABLE"}, {"table", "mesa " + std::to_string(pick(1, 20))}};
    double benefits = 0;
    // About 15% of orders get a fixed 10.0 cart discount, split 6.0 and 4.0 between its sponsors
    // and subtracted from the amount below.
    if (chance(0.15)) {
        benefits = 10.0;
        order["benefits"] = {
            {{"value", 10.0},
             {"target", "CART"},
             {"sponsorshipValues",
              {{{"name", "IFOOD"}, {"value", 6.0}}, {{"name", "MERCHANT"}, {"value", 4.0}}}}}};
    }
    // E.g. a 52.40 subtotal with delivery and the discount gives 52.40 + 6.99 - 10.0 = 49.39, the
    // value that payments() receives.
    const double orderAmount = cents(subTotal + deliveryFee - benefits);
    order["total"] = {{"subTotal", subTotal},
                      {"deliveryFee", deliveryFee},
                      {"benefits", benefits},
                      {"orderAmount", orderAmount},
                      {"additionalFees", 0.0}};
    order["customer"] = customer();
    if (delivery)
        order["delivery"] = {
            {"mode", "DEFAULT"}, {"deliveredBy", "MERCHANT"}, {"deliveryAddress", address()}};
    order["items"] = items;
    order["payments"] = payments(orderAmount);
    return order;
}

} // namespace vornic::sandbox
