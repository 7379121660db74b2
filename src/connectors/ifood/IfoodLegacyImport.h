#pragma once
// Orders in iFood's legacy document format ("reference", "shortReference", top-level totals,
// "subItems", a plain "payments" list), as support still finds them stored or exported. The
// mapping differs from the current import; the item writer, the product lookups, the order
// writer and its transaction are the same.

#include "connectors/ifood/IfoodImport.h"

#include <nlohmann/json.hpp>

namespace vornic::ifood {

// A document in the legacy format: it carries a top-level "reference".
bool isLegacyOrder(const nlohmann::ordered_json& order);

// The first member the legacy import cannot do without that the document lacks ("reference",
// "deliveryAddress", "payments", "items"); empty when it has them all.
QString missingLegacyMember(const nlohmann::ordered_json& order);

// GetPedidoNovo's test variant: the document (parsed as UTF-8, accents kept) is written as the
// order (reference, "IF"), over its live row or a new one; a second import replaces the first.
// Nothing is written when the document is incomplete or any statement fails.
ImportOutcome importLegacyOrder(const QSqlDatabase& db, const nlohmann::ordered_json& order,
                                const QString& fuso, const LogFn& log);

} // namespace vornic::ifood
