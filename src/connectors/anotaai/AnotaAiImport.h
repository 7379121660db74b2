#pragma once
// An Anota AI order ("info" of the order answer) turned into the integration tables' rows: the
// order row, the items with their sub-items (flavours, edges, extras and other choices) and
// bundles, one payment per "payments" element, and the change. Menu version 1 prices with
// "totalPrice", "new_unitPrice" and "new_totalPrice", version 2 with "total" and "price".

#include "connectors/anotaai/AnotaAiLines.h"

namespace vornic::anotaai {

// The order object of an answer: its "info" when it has one, else the document itself (the
// support window may be given either).
const Json& orderOf(const Json& document);

// Maps the order to the document the order writer stores. db is read for the product and
// payment lookups; log receives a line for every value defaulted, cut or skipped; pane receives
// the " - name - price" lines of the sub-items. Throws ImportError.
OrderDocument GetPedidoNovoAA(const QSqlDatabase& db, const Json& order, const QString& rawJson,
                              const QString& fuso, const LogFn& log, const LogFn& pane = {});

} // namespace vornic::anotaai
