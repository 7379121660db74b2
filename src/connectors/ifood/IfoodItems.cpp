#include "connectors/ifood/IfoodItems.h"

#include "store/Dataset.h"

#include <QStringList>

namespace vornic::ifood {

namespace {

using Json = nlohmann::ordered_json;

QString str(const Json& object, const char* member, const QString& fallback = {}) {
    if (!object.is_object() || !object.contains(member) || object[member].is_null())
        return fallback;
    return jsonText(object[member]);
}

double num(const Json& object, const char* member) {
    if (!object.is_object() || !object.contains(member))
        return 0;
    const Json& v = object[member];
    if (v.is_number())
        return v.get<double>();
    if (v.is_string())
        return QString::fromStdString(v.get<std::string>()).toDouble();
    return 0;
}

// Keeps the order's row numbering and the line the next complements belong to.
class ItemWriter {
public:
    explicit ItemWriter(ItemSink& sink) : sink_(sink) {}

    void item(const Json& item);

private:
    qlonglong write(ItemRow row) {
        row.codItem = ++counter_;
        return sink_.insert(row);
    }
    void plainItem(const Json& item, const QString& code, bool free);
    void plainOption(const Json& item, const Json& option, const QString& itemCode,
                     const QString& mode, bool free, double quantity);
    void combo(const Json& item, const QString& tag);

    ItemSink& sink_;
    int counter_ = 0;
    qlonglong parent_ = 0;
};

void ItemWriter::item(const Json& item) {
    QString code = str(item, "externalCode", "0");
    bool free = false;
    bool isCombo = false;
    QString tag;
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
        plainItem(item, FiltraNumeros(code), free);
}

void ItemWriter::plainItem(const Json& item, const QString& code, bool free) {
    const Product product = sink_.product(code);
    const QString mode = product.modo;
    const double quantity = static_cast<int>(num(item, "quantity"));
    ItemRow row;
    row.nome = str(item, "name");
    row.quant = num(item, "quantity");
    row.codCardapio = code;
    row.codPai = 0;
    if (free)
        row.valor = 0;
    else if (mode == "M")
        row.valor = num(item, "optionsPrice") * quantity;
    else
        row.valor = num(item, "unitPrice") * quantity;
    if (!free && mode == "S") {
        row.prodModo = "S";
        row.calcPrecoProd = "S";
    }
    row.obs = code != "0" ? str(item, "observations") : QString();
    row.ifood = (mode == "M" || mode == "S") ? "S" : "N";
    row.tipo = free ? QString("F") : product.tipo;
    parent_ = write(row);

    // A broken option ends this item's options only; the order goes on with the next item.
    try {
        if (!item.contains("options") || !item["options"].is_array())
            return;
        for (const Json& option : item["options"])
            plainOption(item, option, code, mode, free, quantity);
    } catch (const std::exception& e) {
        sink_.log("(IFOOD) - Opções do item " + row.nome + " ignoradas: " + e.what());
    }
}

void ItemWriter::plainOption(const Json& item, const Json& option, const QString& itemCode,
                             const QString& mode, bool free, double quantity) {
    const QString code = FiltraNumeros(str(option, "externalCode", "0"));
    const double optionQuantity = static_cast<int>(num(option, "quantity"));
    ItemRow row;
    row.nome = str(option, "name");
    row.codCardapio = code;
    row.quant = optionQuantity * quantity;
    if (free || mode == "M")
        row.valor = num(option, "price") * optionQuantity * quantity;
    else if (mode == "S")
        row.valor = num(option, "price") * optionQuantity;
    else
        row.valor = num(option, "unitPrice") * optionQuantity * quantity;
    const QString itemObs = str(item, "observations");
    const QString optionObs = str(option, "observations");
    if (itemCode == "0" && !itemObs.isEmpty() && code != "0" && optionObs.isEmpty())
        row.obs = itemObs;
    else
        row.obs = optionObs;
    row.tipo = sink_.product(code).tipo;
    if (row.tipo == "P") {
        row.codPai = 0;
        parent_ = write(row);
    } else {
        row.codPai = parent_;
        write(row);
    }
}

void ItemWriter::combo(const Json& item, const QString& tag) {
    if (!item.contains("options") || !item["options"].is_array())
        return;
    const double quantity = static_cast<int>(num(item, "quantity"));
    const QString itemObs = str(item, "observations");
    int done = 0;
    int nextGroup = 1;
    try {
        for (const Json& option : item["options"]) {
            const QString code = str(option, "externalCode", "0");
            const QStringList parts = code.split('.');
            const int dots = static_cast<int>(parts.size()) - 1;
            if (dots < 1 || dots > 2)
                continue;
            const double optionQuantity = static_cast<int>(num(option, "quantity"));
            const QString optionObs = str(option, "observations");
            ItemRow part;
            part.nome = str(option, "name");
            part.quant = optionQuantity * quantity;
            part.valor = num(option, "unitPrice") * optionQuantity * quantity;
            if (dots == 1) {
                part.codCardapio = parts[1];
                part.codPai = 0;
                part.tipo = sink_.product(parts[1]).tipo;
                const bool first = tag == "1" && done == 0;
                if (first)
                    part.valor = num(item, "unitPrice") * quantity;
                part.obs = first && !itemObs.isEmpty() ? itemObs : optionObs;
                write(part);
            } else {
                part.codCardapio = parts[2];
                part.obs = optionObs;
                part.tipo = sink_.product(parts[2]).tipo;
                if (parts[0] == QString::number(nextGroup)) {
                    const Product group = sink_.product(parts[1]);
                    if (group.exists) {
                        ItemRow row;
                        row.nome = group.nome;
                        row.valor = (tag == "1" ? num(item, "price") : group.preco) * quantity;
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
                            part.valor = num(item, "price") * optionQuantity * quantity;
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
        sink_.log("(IFOOD) - Partes do combo " + str(item, "name") + " ignoradas: " + e.what());
    }
}

} // namespace

QString FiltraNumeros(const QString& text) {
    QString out;
    for (QChar ch : text)
        if (ch >= '0' && ch <= '9')
            out += ch;
    return out;
}

int CountPos(const QString& sub, const QString& text) {
    if (sub.isEmpty() || text.isEmpty())
        return 0;
    return static_cast<int>(text.count(sub));
}

void writeItems(const nlohmann::ordered_json& items, ItemSink& sink) {
    if (!items.is_array())
        return;
    ItemWriter writer(sink);
    for (const auto& item : items)
        writer.item(item);
}

} // namespace vornic::ifood
