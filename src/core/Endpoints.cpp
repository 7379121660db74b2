/*
 * Resolves a service key to a base address. A non-empty value under the same key in Setup.ini
 * [ENDPOINTS] takes precedence; otherwise the compiled-in table is used. Keys are upper-cased
 * before the table lookup, so "Ifood" finds IFOOD.
 */
#include "core/Endpoints.h"

#include "core/Settings.h"

#include <QHash>

namespace vornic {

namespace {

const QHash<QString, QString>& compiled() {
    // A function-local static, built once on first use with thread-safe initialisation, so
    // concurrent callers share one table.
    static const QHash<QString, QString> table{
        {"IFOOD", "https://merchant-api.ifood.com.br"},
        {"IFOODLEGADO", "https://pos-api.ifood.com.br"},
        {"DELIVERYMUCH", "https://api.deliverymuch.com.br"},
        {"DELIVERYMUCHAUTH", "https://auth.deliverymuch.com.br"},
        {"DELIVERYDIRETO", "https://deliverydireto.com.br/wspdv/api"},
        {"ANOTAAI", "https://api-parceiros.anota.ai"},
        {"UBEREATS", "https://api.uber.com"},
        {"UBEREATSAUTH", "https://login.uber.com/oauth/v2"},
        {"MEUPEDIDO", "https://api.meupedido.com.br/"},
        {"AMODELIVERY", "https://api.amodelivery.com.br/"},
        {"AIQFOME", "https://plataforma.aiqfome.com/alfredo/"},
        {"PARVELADELIVERY", "https://delivery.parvela.com.br/"},
        {"DELIVERYINBOX", "https://api.deliveryinbox.com.br/open-delivery/v1"},
        {"MISTERCHEFF", "https://api.mistercheff.com.br/v1"},
        {"GOOGLE", "https://maps.googleapis.com"},
        {"CNPJ", "https://cnpj.vornic.com.br:8443"},
        {"CONFIGREMOTA", "http://config.vornic.com.br"},
        {"LIVEUPDATE", "https://update.vornic.com.br"},
        {"LIVEUPDATEDOWNLOAD", "https://download.vornic.com.br/Arquivos/Update/vornic/"},
    };
    return table;
}

} // namespace

QString compiledEndpoint(const QString& key) {
    // QHash::value gives an empty QString for a key not in the table.
    return compiled().value(key.toUpper());
}

QString Endpoint(const QString& key) {
    // LerIni trims its result, so a whitespace-only override counts as empty and the compiled
    // address is used.
    const QString override = LerIni("ENDPOINTS", key);
    return override.isEmpty() ? compiledEndpoint(key) : override;
}

} // namespace vornic
