/*
 * Fetches the remote configuration text over HTTP on each call and picks one key's value from its
 * key=value lines. configValue does the parsing alone.
 */
#include "app/RemoteConfig.h"

#include "core/Endpoints.h"
#include "net/Http.h"

#include <QStringList>

namespace vornic {

QString configValue(const QString& text, const QString& key) {
    const QStringList lines = text.split('\n');
    for (QString line : lines) {
        line = line.trimmed();
        const qsizetype eq = line.indexOf('=');
        // eq > 0 skips lines with no '=' or starting with one. Names match case-insensitively, and
        // the first match wins; for example, " Porta = 8080\r" looked up with PORTA gives "8080".
        if (eq > 0 && line.left(eq).trimmed().compare(key, Qt::CaseInsensitive) == 0)
            return line.mid(eq + 1).trimmed();
    }
    return {};
}

std::optional<QString> GetConfigSys(const QString& key, QString* error) {
    const QString url = Endpoint("CONFIGREMOTA") + "/Arquivos/Configs/configVornic.txt";
    const auto response = net::send(net::HttpRequest::get(url.toStdString()));
    if (!response.success()) {
        if (error)
            *error = QString::fromStdString(response.describe());
        return std::nullopt;
    }
    return configValue(QString::fromUtf8(response.body), key);
}

} // namespace vornic
