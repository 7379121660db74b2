#include "connectors/Jwt.h"

#include <QByteArray>
#include <QStringList>

namespace vornic {

using Json = nlohmann::ordered_json;

Json jwtPayload(const QString& token) {
    const QStringList parts = token.trimmed().split('.');
    if (parts.size() < 2)
        return Json(Json::value_t::discarded);
    QByteArray segment = parts[1].toLatin1();
    segment.replace('+', '-').replace('/', '_'); // one alphabet for both encodings
    while (segment.endsWith('='))
        segment.chop(1);
    const auto decoded = QByteArray::fromBase64Encoding(
        segment, QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals |
                     QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded)
        return Json(Json::value_t::discarded);
    Json payload = Json::parse(decoded.decoded.toStdString(), nullptr, false);
    return payload.is_object() ? payload : Json(Json::value_t::discarded);
}

qint64 jwtExpiry(const QString& token) {
    const Json payload = jwtPayload(token);
    if (!payload.is_object() || !payload.contains("exp"))
        return 0;
    const Json& exp = payload["exp"];
    if (exp.is_number())
        return exp.get<qint64>();
    if (exp.is_string())
        return QString::fromStdString(exp.get<std::string>()).trimmed().toLongLong();
    return 0;
}

} // namespace vornic
