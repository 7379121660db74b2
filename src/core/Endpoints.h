#pragma once
// Marketplace and service base addresses: compiled in, each replaceable by a key of Setup.ini
// [ENDPOINTS] (the sandbox and the tests point the program at 127.0.0.1 this way). The value
// is used exactly as the compiled-in address would be; resource paths are appended as usual.

#include <QString>

namespace vornic {

// key: IFOOD, IFOODLEGADO, DELIVERYMUCH, DELIVERYMUCHAUTH, DELIVERYDIRETO, ANOTAAI, UBEREATS,
// UBEREATSAUTH, MEUPEDIDO, AMODELIVERY, AIQFOME, PARVELADELIVERY, DELIVERYINBOX, MISTERCHEFF,
// GOOGLE, CNPJ, CONFIGREMOTA, LIVEUPDATE, LIVEUPDATEDOWNLOAD. Empty for an unknown key.
QString Endpoint(const QString& key);
QString compiledEndpoint(const QString& key);

} // namespace vornic
