#pragma once
// Moves a finished order (its row, lines and payments) from the live integration tables to the
// archive tables (ifoodmovimentoam, ifooddetmovimentoam, ifoodpagamentosam), in one transaction:
// either everything is copied and the live rows are deleted, or nothing changes and the order is
// tried again at the next pass. Nothing is deleted that is not in the archive.
//
// Keys are kept (COD, CODMOV) whenever they are free in the archive. They may not be: the JSON
// test window resets the auto-increment counters after deleting archived rows, so a new live
// order can reuse the key of an archived one. Such an order, line or payment set is archived
// under fresh keys above the archive's highest key, its lines' CODPAI moved along with them;
// the archived rows already there are never touched.
//
// An order whose row is already in the archive (same COD and CODPEDIDO, left there by an older
// version that copied table by table) gets only its missing lines and payments copied.

#include <QSqlDatabase>
#include <QString>
#include <stdexcept>

namespace vornic {

struct ArchiveOutcome {
    bool found = false;       // the live order existed (another row of the pass may have moved it)
    bool freshCopy = false;   // its row was copied now, not found in the archive already
    qlonglong archiveCod = 0; // its key in the archive
};

// A failed archiving, already rolled back. message() is the log line of the step that failed.
class ArchiveError : public std::runtime_error {
public:
    ArchiveError(QString message, QString detail);
    const QString& message() const { return message_; }
    const QString& detail() const { return detail_; }

private:
    QString message_, detail_;
};

// Throws ArchiveError; the live rows are then as they were.
ArchiveOutcome archiveOrder(const QSqlDatabase& db, qlonglong cod);

} // namespace vornic
