/*
 * Stores a received order document in two independent places. JsonPedidoToBanco adds a row to
 * ifoodpedidosjson with the order id, the platform and the current time. JsonLog writes the text
 * to a file whose path jsonLogPath builds from the working directory, the month and year, the
 * platform and the order id.
 */
#include "store/JsonArchive.h"

#include "store/Sql.h"

#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QSaveFile>

namespace vornic {

void JsonPedidoToBanco(const QSqlDatabase& db, const QString& json, const QString& orderId,
                       const QString& platform) {
    execSql(db,
            "insert into ifoodpedidosjson (CODPEDIDO,DATAHORA,JSON,PLATAFORMA) "
            "values(:codpedido,:datahora,:json,:plataforma);",
            {{":codpedido", orderId},
             {":datahora", QDateTime::currentDateTime()},
             {":json", json},
             {":plataforma", platform}});
}

QString jsonLogPath(const QString& orderId, const QString& platform, const QDate& day) {
    // An order id is marketplace input: it must not reach outside the folder.
    QString name = orderId;
    // Example: the id "../a/b" becomes ".._a_b" after the slashes are replaced, then "___a_b"
    // after the ".." pairs are, so no step of the name leaves the month folder.
    name.replace('/', '_').replace('\\', '_').replace("..", "__");
    return QDir::currentPath() + "/JsonLog/" + day.toString("MMyyyy") + "/(" + platform + ")" +
           name + ".txt";
}

void JsonLog(const QString& json, const QString& orderId, const QString& platform) {
    const QString path = jsonLogPath(orderId, platform);
    QDir().mkpath(QFileInfo(path).absolutePath());
    QSaveFile file(path); // replaces an earlier file of the same order whole
    // A file that cannot be opened ends the call quietly, and the import goes on.
    if (!file.open(QIODevice::WriteOnly))
        return;
    file.write(json.toUtf8());
    file.commit();
}

} // namespace vornic
