/*
 * Tests the pure functions that format money, prices, quantities, order numbers, delivery labels
 * and payment lines for the desk. Each takes plain values and returns text, so the tests compare
 * strings directly.
 */
#include "desk/DeskFormat.h"

#include <gtest/gtest.h>

using namespace vornic;

// Money and quantities in the Brazilian form, "1.234,56", whatever the machine's locale.
TEST(DeskFormat, NumbersUseCommaDecimalsAndPointThousands) {
    // money has two decimals, "R$ " and a leading minus; price has three decimals; entryLine has
    // no space after R$ and puts the minus after it; quantity drops trailing zeros. For 999.999,
    // money rounds to "1.000,00" while price keeps "999,999". For -0.001, money gives "0,00" with
    // no sign but price keeps "-0,001".
    const struct {
        double value;
        const char *money, *price, *line, *quantity;
    } cases[] = {
        {0, "R$ 0,00", "0,000", "#9 - R$0,00", "0"},
        {7.5, "R$ 7,50", "7,500", "#9 - R$7,50", "7,5"},
        {79.8, "R$ 79,80", "79,800", "#9 - R$79,80", "79,8"},
        {1234.5, "R$ 1.234,50", "1.234,500", "#9 - R$1.234,50", "1.234,5"},
        {1234567.891, "R$ 1.234.567,89", "1.234.567,891", "#9 - R$1.234.567,89", "1.234.567,891"},
        {999.999, "R$ 1.000,00", "999,999", "#9 - R$1.000,00", "999,999"},
        {-18.5, "-R$ 18,50", "-18,500", "#9 - R$-18,50", "-18,5"},
        {-0.001, "R$ 0,00", "-0,001", "#9 - R$0,00", "-0,001"},
        {2, "R$ 2,00", "2,000", "#9 - R$2,00", "2"},
        {1000, "R$ 1.000,00", "1.000,000", "#9 - R$1.000,00", "1.000"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(moneyText(c.value), c.money) << c.value;
        EXPECT_EQ(priceText(c.value), c.price) << c.value;
        EXPECT_EQ(entryLine("#9", c.value), c.line) << c.value;
        EXPECT_EQ(quantityText(c.value), c.quantity) << c.value;
    }
    // The second argument is the decimal count, and with 0 decimals 1234.5 rounds up to "1.235".
    EXPECT_EQ(groupedNumber(0, 2), "0,00");
    EXPECT_EQ(groupedNumber(1234.5, 0), "1.235");
    // An empty code gives an empty line, whatever the value.
    EXPECT_EQ(entryLine("", 10), "");
}

// Only DD returns the third argument, the short number; every other code returns the second.
TEST(DeskFormat, DeliveryDiretoShowsItsShortNumberOthersTheirOrderId) {
    EXPECT_EQ(orderNumber("DD", "98765432", "321"), "321");
    for (const char* p : {"IF", "AA", "DM", "UE", "MP", "AD", "AF", "GD", "DI", "MC"})
        EXPECT_EQ(orderNumber(p, "98765432", "321"), "98765432") << p;
}

// Entregar "S" gives ENTREGAR even when tipoPedido is LOCAL, and atendimento E or A chooses IMED.
// or AGEND.
TEST(DeskFormat, DeliveryTypeLabels) {
    const struct {
        const char *entregar, *tipoPedido, *atendimento, *label;
    } cases[] = {
        {"S", "", "E", "ENTREGAR IMED."},
        {"S", "LOCAL", "A", "ENTREGAR AGEND."},
        {"N", "RETIRAR", "E", "VEM BUSCAR IMED."},
        {"N", "", "A", "VEM BUSCAR AGEND."},
        {"N", "LOCAL", "E", "CONSUMO LOCAL IMDED."},
        {"N", "LOCAL", "A", "CONSUMO LOCAL AGEND."},
        // Nothing known: an empty label, never the previous order's.
        {"N", "DELIVERY", "E", ""},
        {"", "", "E", ""},
        {"S", "", "", ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(deliveryTypeLabel(c.entregar, c.tipoPedido, c.atendimento), c.label)
            << c.entregar << "/" << c.tipoPedido << "/" << c.atendimento;
}

// The brand follows " - " only when it is not empty, and two spaces come before the amount.
TEST(DeskFormat, PaymentLinesNameTheBrandWhenThereIsOne) {
    EXPECT_EQ(paymentLine("Crédito Visa", "VISA", 1000), " - Crédito Visa - VISA  R$ 1.000,00");
    EXPECT_EQ(paymentLine("Dinheiro", "", 31.5), " - Dinheiro  R$ 31,50");
}
