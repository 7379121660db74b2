#pragma once
// Moves a finished order (its row, lines and payments) from the live integration tables to the
// archive tables (ifoodmovimentoam, ifooddetmovimentoam, ifoodpagamentosam), in one transaction:
// either everything is copied and the live rows are deleted, or nothing changes and the order is
// tried again at the next pass. A copy deletes nothing that it did not copy.
//
// An order whose CODPEDIDO and PLATAFORMA are already in the archive (a row archived before the
// platform was recorded counts by its CODPEDIDO) is not copied again: its live rows are deleted.
//
// Keys are kept (COD, CODMOV) whenever they are free in the archive. They may not be: a live
// table's counter can fall below the archive's keys (some servers reset it to the live table's
// highest key plus one at restart; the JSON test window resets it after deleting rows). Such an
// order, line or payment set is archived under fresh keys above every key of the live and the
// archive table, its lines' CODPAI moved along with them; the archived rows already there are
// never touched. After the copy the live table's counter is raised above the archive's highest
// key, so that the orders that follow keep theirs.

#include <QSqlDatabase>
#include <QString>
#include <stdexcept>

namespace vornic {

struct ArchiveOutcome {
    bool found = false;       // the live order existed (another row of the pass may have moved it)
    bool freshCopy = false;   // its row was copied now, not found in the archive already
    qlonglong archiveCod = 0; // its key in the archive
    QString warning;          // for the log: a counter that could not be raised (order archived)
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
