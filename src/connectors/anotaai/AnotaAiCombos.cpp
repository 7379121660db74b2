/*
 * Expands a combo or flex item's subItems into order lines through OrderLines, using each
 * sub-item's externalId split at dots to decide the kind of row. expandBundle chooses the
 * expansion by BundleKind and catches PartError. A part with a bad required value therefore stops
 * the expansion but keeps the rows already added. Parts out of format or with unregistered
 * products are logged and skipped, and child rows point at their product row through CODPAI.
 */
#include "connectors/anotaai/AnotaAiCombos.h"

#include "store/Lookups.h"
#include "store/Sql.h"

#include <QStringList>

namespace vornic::anotaai {

namespace {

// Example: "2.15.7" gives p ["2","15","7"] and dots 2, and ".." gives three empty parts and dots
// 2.
struct Part {
    QString code;  // the sub-item's whole "externalId"
    QStringList p; // split at "."
    int dots = 0;
};

Part partOf(const Json& sub) {
    Part part;
    part.code = textOf(sub, "externalId", "0");
    part.p = part.code.split('.'); // empty parts kept
    part.dots = int(part.code.count('.'));
    return part;
}

// The common columns of a part row.
Columns partRow(OrderLines& lines, const BundleItem& item, const Json& sub, const QString& code,
                qlonglong parent) {
    // The part quantity is multiplied by the bundle's quantity, so 2 per combo in 3 combos gives
    // 6. VALOR is that quantity times totalPrice for menu version 1 or times total for version 2,
    // and stays NULL for any other version.
    const int quantity = requiredQuantity<PartError>(sub, "quantity") * item.quantity;
    QVariant value = nullNumber();
    if (item.menuVersion == 1)
        value = quantity * required<PartError>(sub, "totalPrice");
    else if (item.menuVersion == 2)
        value = quantity * required<PartError>(sub, "total");
    return {{"NOME", textOf(sub, "name")},
            {"VALOR", value},
            {"QUANT", quantity},
            {"CODCARDAPIO", lines.menuCode(code)},
            {"CODPAI", parent},
            {"OBS", item.observation},
            {"TIPO", lines.type(code)}};
}

// A part with one dot, "x.code", is a stand-alone row. A part with two dots, "group.product.part",
// either opens the expected group or attaches to the current product. Opening looks up the
// product, adds it as a parent row with the part under it, and then expects the next group.
// Example: "1.10.3", "1.10.4", "2.20.5": the first opens group 1 with product 10, the second
// (group 1 while 2 is expected) attaches part 4 under product 10, and the third opens group 2 with
// product 20.
void expandCombo(OrderLines& lines, const BundleItem& item, const Json& subItems) {
    int group = 1;
    qlonglong product = 0; // the current group's product row; none yet
    for (const Json& sub : subItems) {
        const Part part = partOf(sub);
        if (part.dots == 1) {
            lines.add(partRow(lines, item, sub, part.p[1], 0));
            continue;
        }
        if (part.dots != 2) {
            lines.log("parte \"" + part.code + "\" do combo " + item.name +
                      " fora do formato; ignorada.");
            continue;
        }
        bool ok = false;
        const int n = part.p[0].trimmed().toInt(&ok);
        if (!ok)
            throw PartError("grupo não numérico em \"" + part.code.toStdString() + "\"");
        if (n == group) {
            Sql sql(lines.db(), "Select * from produtos where (CODPERS=:codpers) and (DEL='N');");
            bool known = false;
            QVariant codpers = lines.menuCode(part.p[1]);
            // The product query runs only for a positive menu code or a literal "0". Otherwise the
            // part is unknown and skipped, and the expected group stays the same.
            if (codpers.toLongLong() > 0 || part.p[1].trimmed() == "0") {
                sql.bind(":codpers", codpers).exec();
                known = sql.next();
            }
            if (!known) {
                lines.log("produto " + part.p[1] + " do combo " + item.name +
                          " não cadastrado; parte \"" + part.code + "\" ignorada.");
                continue;
            }
            const int quantity = requiredQuantity<PartError>(sub, "quantity") * item.quantity;
            // The product row's price, name and PRODMODO come from the produtos row, not the JSON.
            // The value add returns becomes the CODPAI of later parts.
            product = lines.add({{"NOME", sql.text("NOME")},
                                 {"VALOR", sql.value("PRECO")},
                                 {"QUANT", quantity},
                                 {"CODCARDAPIO", codpers},
                                 {"CODPAI", 0},
                                 {"PRODMODO", sql.value("PRODMODO")},
                                 {"OBS", item.observation},
                                 {"TIPO", lines.type(part.p[1])}});
            lines.add(partRow(lines, item, sub, part.p[2], product));
            ++group;
        } else {
            // Before any group is opened, product is 0 and the part is stored with CODPAI 0.
            if (product == 0)
                lines.log("parte \"" + part.code + "\" do combo " + item.name +
                          " antes do seu produto; gravada sem produto.");
            lines.add(partRow(lines, item, sub, part.p[2], product));
        }
    }
}

// "P.code" or "P.code.X" parts are products, and "C.code" parts are complements of the last
// product. A product whose ProdModo is "M" or "S" gets IFOOD "S" and CALCPRECOPROD "S". A third
// part "S" sets only CALCPRECOPROD, so "P.12.S" of a product in another mode gives IFOOD "N" and
// CALCPRECOPROD "S".
void expandFlex(OrderLines& lines, const BundleItem& item, const Json& subItems) {
    qlonglong product = 0; // the last "P" row; none yet
    for (const Json& sub : subItems) {
        const Part part = partOf(sub);
        if (part.p[0] == "P" && (part.dots == 1 || part.dots == 2)) {
            bool ok = false;
            // A non-numeric product code throws PartError, which ends the expansion at this part.
            const qlonglong code = part.p[1].trimmed().toLongLong(&ok);
            if (!ok)
                throw PartError("código não numérico em \"" + part.code.toStdString() + "\"");
            Columns row = partRow(lines, item, sub, part.p[1], 0);
            const QString mode = ProdModo(lines.db(), code);
            const bool composed = mode == "M" || mode == "S";
            row.emplace_back("IFOOD", composed ? "S" : "N");
            if (composed || (part.dots == 2 && part.p[2] == "S"))
                row.emplace_back("CALCPRECOPROD", "S");
            product = lines.add(std::move(row));
        } else if (part.p[0] == "C" && part.dots == 1) {
            if (product == 0)
                lines.log("parte \"" + part.code + "\" do item " + item.name +
                          " antes do seu produto; gravada sem produto.");
            lines.add(partRow(lines, item, sub, part.p[1], product));
        } else {
            lines.log("parte \"" + part.code + "\" do item " + item.name +
                      " fora do formato; ignorada.");
        }
    }
}

} // namespace

void expandBundle(OrderLines& lines, const BundleItem& item, const Json& subItems) {
    // A missing or non-array subItems adds no rows.
    if (!subItems.is_array()) {
        lines.log("item " + item.name + " sem \"subItems\"; nada gravado.");
        return;
    }
    // Rows added before a PartError remain; only this part and the later ones are dropped.
    try {
        if (item.kind == BundleKind::Flex)
            expandFlex(lines, item, subItems);
        else
            expandCombo(lines, item, subItems);
    } catch (const PartError& e) {
        lines.log("item " + item.name + ": " + QString::fromUtf8(e.what()) +
                  "; as partes seguintes foram ignoradas.");
    }
}

} // namespace vornic::anotaai
