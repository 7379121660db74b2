#pragma once
// The one way to run SQL: a statement with :named placeholders, every value bound, never
// concatenated. render() shows the statement with its values for the log lines. Errors throw
// DbError, except a lost connection (2013) on a single write of the main connection outside a
// transaction: that write is dropped (the next pass repeats it), as the point of sale expects.

#include <QSqlDatabase>
#include <QSqlQuery>
#include <QString>
#include <QVariant>
#include <stdexcept>
#include <utility>
#include <vector>

namespace vornic {

class DbError : public std::runtime_error {
public:
    DbError(QString code, QString text, QString statement);
    const QString& code() const { return code_; }
    const QString& statement() const { return statement_; }
    QString describe() const; // "code - text - statement"

private:
    QString code_, text_, statement_;
};

class Sql {
public:
    Sql(const QSqlDatabase& db, QString statement);

    Sql& bind(const QString& name, const QVariant& value);
    // Runs the statement; false only when a lost connection was swallowed (see above).
    bool exec();

    bool next() { return query_.next(); }
    QVariant value(const QString& column) const { return query_.value(column); }
    QVariant value(int index) const { return query_.value(index); }
    QString text(const QString& column) const { return query_.value(column).toString(); }
    int rowsAffected() const { return query_.numRowsAffected(); }
    qlonglong lastInsertId() const { return query_.lastInsertId().toLongLong(); }
    QSqlQuery& query() { return query_; }

    QString render() const;
    static QString render(const QString& statement,
                          const std::vector<std::pair<QString, QVariant>>& values);

private:
    QSqlDatabase db_;
    QString statement_;
    std::vector<std::pair<QString, QVariant>> values_;
    QSqlQuery query_;
};

// Runs a statement that returns nothing worth reading, with its values.
bool execSql(const QSqlDatabase& db, const QString& statement,
             const std::vector<std::pair<QString, QVariant>>& values = {});

// Commits on commit(); rolls back when it leaves scope without one (an exception, an early
// return). Statements inside never swallow errors.
class Transaction {
public:
    explicit Transaction(const QSqlDatabase& db);
    ~Transaction();
    Transaction(const Transaction&) = delete;
    Transaction& operator=(const Transaction&) = delete;
    void commit();

    static bool active(const QSqlDatabase& db);

private:
    QSqlDatabase db_;
    bool done_ = false;
};

} // namespace vornic
