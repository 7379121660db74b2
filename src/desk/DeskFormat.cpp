/*
 * Formats the desk's numbers in the Brazilian form through groupedNumber, which every other number
 * formatter here calls, and builds the list entry, delivery and payment labels from order columns.
 */
#include "desk/DeskFormat.h"

#include <algorithm>
#include <cmath>

namespace vornic {

QString groupedNumber(double value, int decimals) {
    // The sign is dropped here and added back at the end, so the grouping below only ever sees
    // digits and the decimal point.
    QString digits = QString::number(std::fabs(value), 'f', decimals);
    // -0.001 rounds to "0.00": no sign for a value that shows as zero.
    const bool negative = value < 0 && std::any_of(digits.begin(), digits.end(),
                                                   [](QChar c) { return c >= '1' && c <= '9'; });
    const qsizetype point = decimals > 0 ? digits.indexOf('.') : digits.size();
    if (decimals > 0)
        digits[point] = ',';
    // Going leftwards from the decimal point keeps the positions still to visit valid: "1234,50"
    // gets "." at 1, giving "1.234,50", and the next position, -2, ends the loop.
    for (qsizetype at = point - 3; at > 0; at -= 3)
        digits.insert(at, '.');
    return negative ? "-" + digits : digits;
}

QString moneyText(double value) {
    const QString number = groupedNumber(value, 2);
    return number.startsWith('-') ? "-R$ " + number.mid(1) : "R$ " + number;
}

QString priceText(double value) {
    return groupedNumber(value, 3);
}

QString quantityText(double value) {
    QString text = groupedNumber(value, 3);
    // Three decimals are always present, so stripping zeros stops at the "," and never reaches
    // integer zeros: "1.250,000" becomes "1.250," and then "1.250".
    while (text.endsWith('0'))
        text.chop(1);
    if (text.endsWith(','))
        text.chop(1);
    return text == "-0" ? "0" : text;
}

QString orderNumber(const QString& platform, const QString& codPedido,
                    const QString& codPedidoCurto) {
    return platform == "DD" ? codPedidoCurto : codPedido;
}

QString entryLine(const QString& numberText, double total) {
    if (numberText.isEmpty())
        return {};
    return numberText + " - " + "R$" + groupedNumber(total, 2);
}

QString deliveryTypeLabel(const QString& entregar, const QString& tipoPedido,
                          const QString& tipoAtendimento) {
    const bool now = tipoAtendimento == "E";
    const bool later = tipoAtendimento == "A";
    // A tipoAtendimento other than "E" or "A", or an entregar other than "S" or "N", gives no
    // label.
    if (!now && !later)
        return {};
    if (entregar == "S")
        return now ? "ENTREGAR IMED." : "ENTREGAR AGEND.";
    if (entregar != "N")
        return {};
    if (tipoPedido == "RETIRAR" || tipoPedido.isEmpty())
        return now ? "VEM BUSCAR IMED." : "VEM BUSCAR AGEND.";
    if (tipoPedido == "LOCAL")
        return now ? "CONSUMO LOCAL IMDED." : "CONSUMO LOCAL AGEND.";
    return {};
}

QString paymentLine(const QString& name, const QString& bandeira, double valor) {
    const QString head = bandeira.isEmpty() ? " - " + name : " - " + name + " - " + bandeira;
    return head + "  " + moneyText(valor);
}

} // namespace vornic
