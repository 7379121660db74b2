/*
 * Turns the "items" array of an iFood order into item rows handed to an ItemSink, one ItemWriter
 * per order, so row numbers run from 1 across the whole order and the current parent row carries
 * from one item to the next. Each item is routed by its externalCode: "F" becomes a free item, any
 * code containing "COMBO" a combo, and anything else a plain item followed by its options. Every
 * product is looked up through the sink, and failures inside one item's options or one combo's
 * parts are logged and end only that item. The legacy flag switches member names, prices and
 * parenting.
 */
#include "connectors/ifood/IfoodItems.h"

#include "store/JsonValues.h"

#include <QStringList>

namespace vornic::ifood {

namespace {

using Json = nlohmann::ordered_json;

// Keeps the order's row numbering and the line the next complements belong to.
class ItemWriter {
public:
    ItemWriter(ItemSink& sink, ItemRules rules) : sink_(sink), rules_(rules) {}

    void item(const Json& item);

private:
    // codItem is the order-wide line number, and the value returned is the sink's key for the new
    // row, which later rows use as their codPai.
    qlonglong write(ItemRow row) {
        row.codItem = ++counter_;
        return sink_.insert(row);
    }
    void plainItem(const Json& item, const QString& code, bool free);
    void plainOption(const Json& item, const Json& option, const QString& itemCode,
                     const QString& mode, bool free, double quantity);
    void combo(const Json& item, const QString& tag);

    // The product of a code; in the legacy format a code that is not a whole number is unknown.
    Product product(const QString& code) {
        // In legacy mode a code such as "A12" or "" is never looked up; it is logged and comes
        // back with tipo "X" and exists false.
        if (rules_.legacy) {
            bool number = false;
            code.toLongLong(&number);
            if (!number) {
                sink_.log("(IFOOD) - Código \"" + code +
                          "\" não é um número: item gravado como não localizado.");
                Product unknown;
                unknown.tipo = "X";
                return unknown;
            }
        }
        return sink_.product(code);
    }
    const char* optionsMember() const { return rules_.legacy ? "subItems" : "options"; }

    ItemSink& sink_;
    ItemRules rules_;
    int counter_ = 0;
    // The sink key of the row that options and combo parts hang from; 0 until the first parent row
    // is written, and never reset between items.
    qlonglong parent_ = 0;
};

void ItemWriter::item(const Json& item) {
    QString code = jsonString(item, "externalCode", "0");
    bool free = false;
    bool isCombo = false;
    QString tag;
    // "F" marks a free item and "COMBO" a combo with no tag; both are then written with code "0".
    if (code == "F") {
        free = true;
        code = "0";
    } else if (code == "COMBO") {
        isCombo = true;
        code = "0";
    } else if (code.contains("COMBO")) {
        isCombo = true;
        if (CountPos(".", code) == 1)
            tag = code.section('.', 1).trimmed();
        code = "0";
    }
    if (isCombo)
        combo(item, tag);
    else
        plainItem(item, rules_.legacy ? code.trimmed() : FiltraNumeros(code), free);
}

void ItemWriter::plainItem(const Json& item, const QString& code, bool free) {
    const Product product = this->product(code);
    const QString mode = product.modo;
    // The multiplier used in prices is the quantity cut to a whole number (2.7 gives 2), while
    // QUANT below keeps 2.7.
    const double quantity = static_cast<int>(jsonNumber(item, "quantity"));
    ItemRow row;
    row.nome = jsonString(item, "name");
    row.quant = jsonNumber(item, "quantity");
    row.codCardapio = code;
    row.codPai = 0;
    // For example, a non-legacy item with mode "N", unitPrice 10 and quantity 2 gets VALOR 20; a
    // free item always gets 0.
    if (free)
        row.valor = 0;
    else if (rules_.legacy && (mode == "M" || mode == "S"))
        row.valor = jsonNumber(item, "subItemsPrice") * quantity;
    else if (rules_.legacy)
        row.valor = jsonNumber(item, "price") * quantity;
    else if (mode == "M")
        row.valor = jsonNumber(item, "optionsPrice") * quantity;
    else
        row.valor = jsonNumber(item, "unitPrice") * quantity;
    if (!free && mode == "S" && !rules_.legacy) {
        row.prodModo = "S";
        row.calcPrecoProd = "S";
    }
    // A free item has code "0" and so never carries observations on its own row; plainOption may
    // copy them onto its options.
    row.obs = code != "0" ? jsonString(item, "observations") : QString();
    row.ifood = (mode == "M" || mode == "S") ? "S" : "N";
    row.tipo = free ? QString("F") : product.tipo;
    // The new row becomes the parent of the options that follow.
    parent_ = write(row);

    // A broken option ends this item's options only; the order goes on with the next item.
    try {
        // An exception from the JSON access or from the sink while writing options is caught
        // below; rows already written stay in the sink.
        const Json& options = jsonMember(item, optionsMember());
        if (!options.is_array())
            return;
        for (const Json& option : options)
            plainOption(item, option, code, mode, free, quantity);
    } catch (const std::exception& e) {
        sink_.log("(IFOOD) - Opções do item " + row.nome + " ignoradas: " + e.what());
    }
}

void ItemWriter::plainOption(const Json& item, const Json& option, const QString& itemCode,
                             const QString& mode, bool free, double quantity) {
    const QString received = jsonString(option, "externalCode", "0");
    const QString code = rules_.legacy ? received.trimmed() : FiltraNumeros(received);
    const double optionQuantity = static_cast<int>(jsonNumber(option, "quantity"));
    ItemRow row;
    row.nome = jsonString(option, "name");
    row.codCardapio = code;
    // Both quantities are whole numbers here, so 2 of an option on 3 of the item gives QUANT 6.
    row.quant = optionQuantity * quantity;
    if (rules_.legacy)
        row.valor = jsonNumber(option, free ? "price" : "totalPrice") * optionQuantity * quantity;
    else if (free || mode == "M")
        row.valor = jsonNumber(option, "price") * optionQuantity * quantity;
    else if (mode == "S")
        row.valor = jsonNumber(option, "price") * optionQuantity;
    else
        row.valor = jsonNumber(option, "unitPrice") * optionQuantity * quantity;
    const QString itemObs = jsonString(item, "observations");
    const QString optionObs = jsonString(option, "observations");
    // An item with no usable code hands its observations to an option that has a code and none of
    // its own.
    if (itemCode == "0" && !itemObs.isEmpty() && code != "0" && optionObs.isEmpty())
        row.obs = itemObs;
    else
        row.obs = optionObs;
    row.tipo = product(code).tipo;
    if (rules_.legacy) {
        // Every option hangs from the current parent; under a free item a "P" option becomes
        // the parent of the next ones.
        row.codPai = parent_;
        const qlonglong key = write(row);
        if (free && row.tipo == "P")
            parent_ = key;
    } else if (row.tipo == "P") {
        row.codPai = 0;
        parent_ = write(row);
    } else {
        row.codPai = parent_;
        write(row);
    }
}

void ItemWriter::combo(const Json& item, const QString& tag) {
    const Json& options = jsonMember(item, optionsMember());
    // With no options array the combo writes nothing at all, not even a row for the combo itself.
    if (!options.is_array())
        return;
    const char* optionPrice = rules_.legacy ? "totalPrice" : "unitPrice";
    const char* itemPrice = rules_.legacy ? "price" : "unitPrice";
    const double quantity = static_cast<int>(jsonNumber(item, "quantity"));
    const QString itemObs = jsonString(item, "observations");
    int done = 0;
    int nextGroup = 1;
    try {
        for (const Json& option : options) {
            const QString code = jsonString(option, "externalCode", "0");
            const QStringList parts = code.split('.');
            const int dots = static_cast<int>(parts.size()) - 1;
            // Only codes with one or two dots are parts, such as "1.10" or "1.20.30"; others are
            // skipped and do not count in done.
            if (dots < 1 || dots > 2)
                continue;
            const double optionQuantity = static_cast<int>(jsonNumber(option, "quantity"));
            const QString optionObs = jsonString(option, "observations");
            ItemRow part;
            part.nome = jsonString(option, "name");
            part.quant = optionQuantity * quantity;
            part.valor = jsonNumber(option, optionPrice) * optionQuantity * quantity;
            if (dots == 1) {
                part.codCardapio = parts[1];
                part.codPai = 0;
                part.tipo = product(parts[1]).tipo;
                // With tag "1" the first counted part takes the whole combo price (the item's
                // price times quantity) and the item's observations.
                const bool first = tag == "1" && done == 0;
                if (first)
                    part.valor = jsonNumber(item, itemPrice) * quantity;
                part.obs = first && !itemObs.isEmpty() ? itemObs : optionObs;
                write(part);
            } else {
                part.codCardapio = parts[2];
                part.obs = optionObs;
                part.tipo = product(parts[2]).tipo;
                // The first segment opens a group when it equals the next expected group number:
                // for "1.20.30", "1.20.31" and "2.40.50" groups 20 and 40 are written and 31 hangs
                // under 20.
                if (parts[0] == QString::number(nextGroup)) {
                    const Product group = product(parts[1]);
                    // When the group product is not live, neither the group nor the part is
                    // written and nextGroup does not advance, but done still counts the option.
                    if (group.exists) {
                        ItemRow row;
                        row.nome = group.nome;
                        row.valor =
                            (tag == "1" ? jsonNumber(item, "price") : group.preco) * quantity;
                        row.quant = optionQuantity * quantity;
                        row.codCardapio = parts[1];
                        row.codPai = 0;
                        row.prodModo = group.modo;
                        const bool composed = group.modo == "M" || group.modo == "S";
                        row.ifood = composed ? "S" : "N";
                        if (composed)
                            row.calcPrecoProd = "S";
                        row.obs = itemObs;
                        row.tipo = group.tipo;
                        parent_ = write(row);
                        if (tag == "1")
                            part.valor = jsonNumber(item, "price") * optionQuantity * quantity;
                        part.codPai = parent_;
                        write(part);
                        ++nextGroup;
                    }
                } else {
                    part.codPai = parent_;
                    write(part);
                }
            }
            ++done;
        }
    } catch (const std::exception& e) {
        // An exception drops the combo's remaining parts; parts already written stay.
        sink_.log("(IFOOD) - Partes do combo " + jsonString(item, "name") +
                  " ignoradas: " + e.what());
    }
}

} // namespace

// Keeps only ASCII digits: "12a3" gives "123", and text with no digits gives an empty string.
QString FiltraNumeros(const QString& text) {
    QString out;
    for (QChar ch : text)
        if (ch >= '0' && ch <= '9')
            out += ch;
    return out;
}

// Counts occurrences of sub in text; either one empty gives 0.
int CountPos(const QString& sub, const QString& text) {
    if (sub.isEmpty() || text.isEmpty())
        return 0;
    return static_cast<int>(text.count(sub));
}

// A missing or non-array "items" member writes nothing.
void writeItems(const nlohmann::ordered_json& items, ItemSink& sink, ItemRules rules) {
    if (!items.is_array())
        return;
    ItemWriter writer(sink, rules);
    for (const auto& item : items)
        writer.item(item);
}

} // namespace vornic::ifood
