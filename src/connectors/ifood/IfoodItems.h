#pragma once
// The items of an iFood order as rows of ifooddetmovimento: plain items with their options,
// free items, and combos whose parts carry dotted codes ("1.10", "1.20.30").

#include <QString>
#include <QVariant>
#include <nlohmann/json.hpp>

namespace vornic::ifood {

struct ItemRow {
    int codItem = 0;
    QString nome;
    double valor = 0;
    double quant = 0;
    QString codCardapio;
    qlonglong codPai = 0;
    QString obs;
    QVariant ifood; // "S"/"N" on main and group rows, null on the others
    QString tipo;
    QVariant calcPrecoProd; // "S" or null
    QVariant prodModo;      // produtos.PRODMODO or null
};

struct Product {
    bool exists = false; // a live product (DEL='N')
    QString nome;
    double preco = 0;
    QString modo; // PRODMODO; empty when there is no product
    QString tipo; // TIPO; "X" when there is no live product
};

// Where the rows go: the database in the import, a list in the unit tests.
class ItemSink {
public:
    virtual ~ItemSink() = default;
    virtual qlonglong insert(const ItemRow& row) = 0; // returns the new row's COD
    virtual Product product(const QString& code) = 0;
    virtual void log(const QString& line) = 0;
};

// The legacy order format's differences: options are "subItems"; codes are taken as received
// (one that is not a whole number is an unknown product, never looked up); a main row is priced
// by "subItemsPrice" or "price" and carries no PRODMODO or CALCPRECOPROD; an option is priced by
// its "totalPrice" (its "price" under a free item) and always hangs from the current parent;
// combos use the option's "totalPrice" and the item's "price".
struct ItemRules {
    bool legacy = false;
};

// Writes every item of the order's "items" array, numbering the rows from 1.
void writeItems(const nlohmann::ordered_json& items, ItemSink& sink, ItemRules rules = {});

QString FiltraNumeros(const QString& text);
int CountPos(const QString& sub, const QString& text);

} // namespace vornic::ifood
