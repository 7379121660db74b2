#pragma once
// Bundles sold as one item ("externalId" COMBO, PROMO or FLEX) whose parts are point-of-sale
// products, encoded in each sub-item's "externalId":
//   COMBO/PROMO  "A.B"    a single part B
//                "N.A.B"  part B of group N, whose product is A (written once, before its parts)
//   FLEX         "P.A"    product A, parent of the parts that follow; "P.A.S" prices it from them
//                "C.B"    part B of the last product
// Each expansion starts without a parent: a part before its product is written at the top
// level (and logged), never under an unrelated item.

#include "connectors/anotaai/AnotaAiLines.h"

namespace vornic::anotaai {

enum class BundleKind { Combo, Flex }; // PROMO follows the COMBO rules

struct BundleItem {
    BundleKind kind = BundleKind::Combo;
    QString name; // the item's name, for log lines
    int menuVersion = 1;
    int quantity = 1; // X: the item's quantity
    QString observation;
};

// Appends the rows of one bundle item. A part that cannot be read ends this item's expansion
// (logged); database errors reach the caller.
void expandBundle(OrderLines& lines, const BundleItem& item, const Json& subItems);

} // namespace vornic::anotaai
