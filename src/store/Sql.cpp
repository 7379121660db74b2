/*
 * Runs SQL through QSqlQuery with values bound by name. Driver failures become DbError exceptions
 * that carry the native code, the driver's text and the statement rendered with its values. A
 * process-wide set records the connection names that have a Transaction open. Sql::exec reads that
 * set through Transaction::active to decide whether a lost connection may be swallowed, so a
 * Transaction must be built on a connection before the statements that belong to it run. On every
 * failure path the native code is recorded first, and a lost connection is dropped before exec
 * returns or throws.
 */
#include "store/Sql.h"

#include "store/Db.h"

#include <QDateTime>
#include <QMutex>
#include <QRegularExpression>
#include <QSet>
#include <QSqlError>

namespace vornic {

namespace {

// Guards openTransactions in each function that reads or changes it: the Transaction constructor,
// its destructor and active.
QMutex transactionsMutex;
QSet<QString> openTransactions; // connection names

// These are the two native codes treated as a lost connection; only 2013 can make exec return
// false instead of throwing.
bool isLost(const QString& code) {
    return code == "2006" || code == "2013";
}

// Judges a statement by its first space-separated word, case-insensitively: "  UPDATE t set ..."
// gives "update". Selects and every other kind of statement count as non-writes here.
bool isWrite(const QString& statement) {
    const QString head = statement.trimmed().section(' ', 0, 0).toLower();
    return head == "update" || head == "insert" || head == "delete";
}

QString literal(const QVariant& v) {
    if (v.isNull())
        return "NULL";
    switch (v.typeId()) {
    case QMetaType::Int:
    case QMetaType::LongLong:
    case QMetaType::UInt:
    case QMetaType::ULongLong:
        return v.toString();
    case QMetaType::Double:
        // Doubles always show two decimals, so 15.5 renders as 15.50.
        return QString::number(v.toDouble(), 'f', 2);
    case QMetaType::QDateTime:
        return "'" + v.toDateTime().toString("yyyy-MM-dd HH:mm:ss") + "'";
    case QMetaType::QByteArray:
        // Byte arrays show only their size, such as "<12 bytes>", never their content.
        return QString("<%1 bytes>").arg(v.toByteArray().size());
    default:
        return "'" + v.toString() + "'";
    }
}

} // namespace

DbError::DbError(QString code, QString text, QString statement)
    : std::runtime_error((code + " - " + text).toStdString()), code_(std::move(code)),
      text_(std::move(text)), statement_(std::move(statement)) {}

QString DbError::describe() const {
    return code_ + " - " + text_ + " - " + statement_;
}

Sql::Sql(const QSqlDatabase& db, QString statement)
    : db_(db), statement_(std::move(statement)), query_(db) {
    query_.setForwardOnly(true);
}

Sql& Sql::bind(const QString& name, const QVariant& value) {
    // The name is stored with a leading colon, so "cod" and ":cod" bind the same placeholder. A
    // repeated name is appended again; its later value is the one bound last in exec and the one
    // render shows.
    const QString key = name.startsWith(':') ? name : ":" + name;
    values_.emplace_back(key, value);
    return *this;
}

bool Sql::exec() {
    // A failed prepare that left no valid error still goes on to bind and run the statement; one
    // with an error goes straight to the error handling below.
    const bool ok = query_.prepare(statement_) || !query_.lastError().isValid();
    if (ok) {
        for (const auto& [name, value] : values_)
            query_.bindValue(name, value);
        if (query_.exec())
            return true;
    }
    const QSqlError e = query_.lastError();
    const QString code = e.nativeErrorCode();
    db::recordErrorCode(code);
    if (isLost(code)) {
        query_.finish();
        db::dropConnection(db_); // reopened at its next use
        // The error is swallowed only when all four conditions hold, as for a lost "insert" on the
        // main connection with no Transaction open. The same loss inside a Transaction throws, so
        // the whole transaction rolls back.
        if (code == "2013" && db::isMainConnection(db_) && !Transaction::active(db_) &&
            isWrite(statement_))
            return false;
    }
    throw DbError(code, e.text(), render());
}

QString Sql::render(const QString& statement,
                    const std::vector<std::pair<QString, QVariant>>& values) {
    // Quoted literals are matched first, so a colon inside quotes is left alone: with y bound to
    // 5, "A=':x' and B=:y" renders as "A=':x' and B=5". A placeholder with no binding stays as its
    // name. When a name was bound twice, the later value is shown, because the loop does not stop
    // at the first match.
    static const QRegularExpression placeholder(R"('[^']*'|:([A-Za-z_][A-Za-z0-9_]*))");
    QString out;
    qsizetype last = 0;
    for (auto it = placeholder.globalMatch(statement); it.hasNext();) {
        const auto m = it.next();
        if (!m.hasCaptured(1))
            continue; // a quoted literal of the statement itself
        out += statement.mid(last, m.capturedStart() - last);
        const QString name = ":" + m.captured(1);
        QString shown = name;
        for (const auto& [key, value] : values)
            if (key.compare(name, Qt::CaseInsensitive) == 0)
                shown = literal(value);
        out += shown;
        last = m.capturedEnd();
    }
    return out + statement.mid(last);
}

QString Sql::render() const {
    return render(statement_, values_);
}

bool execSql(const QSqlDatabase& db, const QString& statement,
             const std::vector<std::pair<QString, QVariant>>& values) {
    Sql sql(db, statement);
    for (const auto& [name, value] : values)
        sql.bind(name, value);
    return sql.exec();
}

Transaction::Transaction(const QSqlDatabase& db) : db_(db) {
    QSqlDatabase copy = db_;
    // The connection is registered only after the transaction has started. A throwing constructor
    // therefore leaves the set unchanged, and no destructor runs for it.
    if (!copy.transaction()) {
        const QSqlError e = copy.lastError();
        db::recordErrorCode(e.nativeErrorCode());
        if (isLost(e.nativeErrorCode()))
            db::dropConnection(db_);
        throw DbError(e.nativeErrorCode(), e.text(), "START TRANSACTION");
    }
    QMutexLocker lock(&transactionsMutex);
    openTransactions.insert(db_.connectionName());
}

Transaction::~Transaction() {
    if (!done_) {
        QSqlDatabase copy = db_;
        copy.rollback();
    }
    QMutexLocker lock(&transactionsMutex);
    // The name is removed even after a failed commit, so Transaction::active turns false once the
    // object is gone.
    openTransactions.remove(db_.connectionName());
}

void Transaction::commit() {
    QSqlDatabase copy = db_;
    if (!copy.commit()) {
        const QSqlError e = copy.lastError();
        db::recordErrorCode(e.nativeErrorCode());
        if (isLost(e.nativeErrorCode()))
            db::dropConnection(db_);
        throw DbError(e.nativeErrorCode(), e.text(), "COMMIT");
    }
    // Set only after a successful commit, so a throwing commit still leads the destructor to roll
    // back.
    done_ = true;
}

bool Transaction::active(const QSqlDatabase& db) {
    QMutexLocker lock(&transactionsMutex);
    return openTransactions.contains(db.connectionName());
}

} // namespace vornic
