#pragma once
// The one way an imported order reaches the integration tables. A connector maps its
// marketplace's document to an OrderDocument; the writer stores it whole in one transaction, or
// not at all.
//
// The "X" placeholder rule: polling first inserts a bare order row with STATUS "X" (listed, not
// imported yet); the write fills that row, adds the lines, the payments and the raw document,
// and only then turns the row into a pending order ("P"). If anything fails nothing of the write
// stays, the row stays "X", and the next poll imports the order again.
//
// Every value is bound; every text longer than its column is cut to the column's size (and the
// cut logged), so a strict server never refuses an order for a long street name.

#include <QSqlDatabase>
#include <QString>
#include <QVariant>
#include <functional>
#include <utility>
#include <vector>

namespace vornic {

using Columns = std::vector<std::pair<QString, QVariant>>; // column name, value
using LogFn = std::function<void(const QString&)>;

struct OrderDocument {
    QString platform;  // PLATAFORMA: "IF", "DD", ...
    QString codPedido; // CODPEDIDO: the marketplace's order id
    Columns header;    // ifoodmovimento columns to fill over the placeholder row
    // ifooddetmovimento rows, in order. A line's "CODPAI" holds the 1-based position of its
    // parent line in this list (0 for a top-level line); the writer turns it into the parent's
    // key. CODMOV and PLATAFORMA are added by the writer.
    std::vector<Columns> lines;
    // Parents priced by their complements (CALCPRECOPROD "S", PRODMODO "M" or "S") get the sum
    // of their "C" lines before the composed prices are recomputed.
    bool sumComplementsIntoParents = false;
    // Recomputes the composed prices on the transaction's connection once the lines are
    // written (db, the order's COD); empty: CalcPrecoProd.
    std::function<void(const QSqlDatabase&, qlonglong)> priceLines;
    // ifoodpagamentos rows; CODMOV and PLATAFORMA are added by the writer.
    std::vector<Columns> payments;
    QString rawJson; // the document as received, for ifoodpedidosjson
    // A support re-import of a document already at hand: the lines and payments the order has
    // are replaced in the same transaction (importing twice gives one order, no orphan rows)
    // and no raw-document row is added.
    bool reimport = false;
};

// The registration rule: an order with a live row beyond "X", or in the archive, is known
// (Stored) and never registered again; an order whose only row is "X" is still to be imported
// (Placeholder). Rows archived before the platform was recorded count by their CODPEDIDO, as the
// archive itself decides.
enum class Known { No, Placeholder, Stored };
Known knownOrder(const QSqlDatabase& db, const QString& platform, const QString& codPedido);

// One order a marketplace lists, through the registration rule: a new one gets its placeholder
// row (columns, with DATAHORAPEDIDO the moment it was listed) and is imported, one still "X" is
// imported again, a stored one is left alone. Returns what knownOrder said, so a caller can still
// act on a stored one. Throws DbError.
Known registerListedOrder(const QSqlDatabase& db, const QString& platform, const QString& codPedido,
                          Columns columns, const LogFn& log, const std::function<void()>& import);

// The bare "X" row of a newly listed order. Returns the statement as run, for the log.
QString insertPlaceholder(const QSqlDatabase& db, const QString& platform, const QString& codPedido,
                          const Columns& columns);

// Writes the order over its placeholder row and returns its COD. Throws DbError (rolled back)
// when the placeholder row is missing or any statement fails. log receives each statement as
// run and each cut text.
qlonglong writeOrder(const QSqlDatabase& db, const OrderDocument& order, const LogFn& log);
// The same for an order stored already (a support re-import): its lines and payments are
// replaced in the same transaction, so importing a document twice still gives one order.
qlonglong rewriteOrder(const QSqlDatabase& db, const OrderDocument& order, const LogFn& log);

// A support re-import of a document already at hand (no marketplace asked): the order is
// written over its live row, or over a new placeholder made with placeholderColumns when it has
// none; its earlier lines and payments are replaced and no raw-document row is added. All in one
// transaction: when the write fails nothing of the attempt stays. An order found only in the
// archive is refused. Throws DbError.
qlonglong reimportOrder(const QSqlDatabase& db, OrderDocument order,
                        const Columns& placeholderColumns, const LogFn& log);

} // namespace vornic
