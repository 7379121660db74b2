#pragma once
// How the order desk writes numbers and labels. Money and quantities on screen are in the
// Brazilian form, "1.234,56" ("," for decimals, "." for thousands), whatever the machine's
// locale; amounts written to the database and the marketplaces keep "." (not here).

#include <QString>

namespace vornic {

// The one formatter of the desk: the number with the given decimals and thousands grouped,
// 1234.5 -> "1.234,50".
QString groupedNumber(double value, int decimals);
// "R$ #,##0.00": 1234.5 -> "R$ 1.234,50", -7.5 -> "-R$ 7,50".
QString moneyText(double value);
// "##,###,##0.000", the unit prices and line values of the items grid.
QString priceText(double value);
// A quantity with the decimals it has, up to three: 2 -> "2", 1.5 -> "1,5", 1250 -> "1.250".
QString quantityText(double value);

// The number people use for an order: the short number for Delivery Direto, the marketplace's
// order id for every other platform.
QString orderNumber(const QString& platform, const QString& codPedido,
                    const QString& codPedidoCurto);
// The list entry's second line: "#123 - R$1.234,50"; nothing when the number text is empty.
QString entryLine(const QString& numberText, double total);
// "ENTREGAR IMED.", "VEM BUSCAR AGEND.", ...; empty when the columns name no known kind.
QString deliveryTypeLabel(const QString& entregar, const QString& tipoPedido,
                          const QString& tipoAtendimento);
// One line of the payments memo.
QString paymentLine(const QString& name, const QString& bandeira, double valor);

} // namespace vornic
