#pragma once
// The single configplataformas row (COD = 1): per-store identifiers, logins, tokens and the
// icons of the order list. Read whole, values as text; empty when the row is missing.

#include <QByteArray>
#include <QSqlDatabase>
#include <QString>
#include <QVariantMap>

namespace vornic {

class ConfigRow {
public:
    // "select * from configplataformas;" — throws DbError when the database cannot answer.
    void load(const QSqlDatabase& db);
    bool loaded() const { return loaded_; }
    bool hasRow() const { return !values_.isEmpty(); }
    QString text(const QString& column) const;
    QByteArray blob(const QString& column) const;

private:
    QVariantMap values_; // upper-case column name -> value
    bool loaded_ = false;
};

} // namespace vornic
