#pragma once
// Rows for the desk tests: orders, lines and payments written with the program's own SQL layer,
// every column a bound value, defaults for what a test does not care about.

#include "store/Db.h"
#include "store/Sql.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QStringList>
#include <QVariantMap>
#include <functional>

namespace vornic::test {

inline qlonglong insertRow(const QString& table, const QVariantMap& columns) {
    QStringList names, holders;
    std::vector<std::pair<QString, QVariant>> values;
    for (auto it = columns.begin(); it != columns.end(); ++it) {
        names << "`" + it.key() + "`";
        holders << ":" + it.key().toLower();
        values.emplace_back(":" + it.key().toLower(), it.value());
    }
    Sql sql(db::connection(), "insert into " + table + " (" + names.join(", ") + ") values (" +
                                  holders.join(", ") + ");");
    for (const auto& [name, value] : values)
        sql.bind(name, value);
    sql.exec();
    return sql.lastInsertId();
}

inline QVariantMap merged(QVariantMap defaults, const QVariantMap& over) {
    for (auto it = over.begin(); it != over.end(); ++it)
        defaults[it.key()] = it.value();
    return defaults;
}

// A pending immediate iFood order paid in cash, unless told otherwise.
inline qlonglong addOrder(const QVariantMap& columns = {}) {
    static int counter = 0;
    const QVariantMap defaults{{"CODPEDIDO", QString("pedido-%1").arg(++counter)},
                               {"CODPEDIDOCURTO", QString::number(counter)},
                               {"CLIENTE", "Cliente " + QString::number(counter)},
                               {"PLATAFORMA", "IF"},
                               {"TIPOATENDIMENTO", "E"},
                               {"STATUS", "P"},
                               {"VALOR", 50.0}};
    return insertRow("ifoodmovimento", merged(defaults, columns));
}

inline qlonglong addItem(qlonglong codMov, const QVariantMap& columns) {
    const QVariantMap defaults{{"CODMOV", codMov}, {"QUANT", 1.0}, {"CODPAI", 0},
                               {"TIPO", "P"},      {"IFOOD", "S"}, {"PLATAFORMA", "IF"}};
    return insertRow("ifooddetmovimento", merged(defaults, columns));
}

inline qlonglong addPayment(qlonglong codMov, const QVariantMap& columns) {
    const QVariantMap defaults{{"CODMOV", codMov}, {"PLATAFORMA", "IF"}, {"VALOR", 50.0}};
    return insertRow("ifoodpagamentos", merged(defaults, columns));
}

// The sample's cash code of each platform, mapped in integracaotipospag.
inline QString cashCode(const QString& platform) {
    static const QVariantMap codes{{"IF", "CASOFF"}, {"DD", "1"},        {"AA", "money"},
                                   {"DM", "MONEY"},  {"UE", "1"},        {"MP", "DINHEIRO"},
                                   {"AD", "MONEY"},  {"AF", "DINHEIRO"}, {"GD", "CASH"},
                                   {"DI", "CASH"},   {"MC", "CASH"}};
    return codes.value(platform).toString();
}

// A pending order of that platform with a mapped cash payment: ready to accept.
inline qlonglong addAcceptableOrder(const QString& platform, const QVariantMap& columns = {}) {
    const qlonglong cod = addOrder(merged({{"PLATAFORMA", platform}}, columns));
    addPayment(cod, {{"PLATAFORMA", platform}, {"CODE", cashCode(platform)}, {"NOME", "Dinheiro"}});
    return cod;
}

inline QString column(qlonglong cod, const QString& name, const QString& table = "ifoodmovimento") {
    Sql sql(db::connection(), "select " + name + " from " + table + " where COD=:cod;");
    sql.bind(":cod", cod).exec();
    return sql.next() ? sql.value(0).toString() : QString("<none>");
}

inline int count(const QString& table, const QString& where, qlonglong cod) {
    Sql sql(db::connection(), "select count(*) from " + table + " where " + where + "=:cod;");
    sql.bind(":cod", cod).exec();
    return sql.next() ? sql.value(0).toInt() : -1;
}

// Runs the event loop until done() holds or ms have passed.
inline bool waitFor(const std::function<bool()>& done, int ms = 5000) {
    QElapsedTimer clock;
    clock.start();
    while (!done()) {
        if (clock.elapsed() > ms)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    }
    return true;
}

} // namespace vornic::test
