#pragma once
// The three services that speak the Open Delivery merchant API, and what sets them apart: base
// address, resource prefixes, integrator credentials, the store's merchant ids and the form of
// the polling request.

#include <QString>
#include <string>

namespace vornic::opendelivery {

struct OpenDeliveryService {
    QString code;           // "GD", "DI", "MC"
    QString endpointKey;    // [ENDPOINTS] key of its base address
    QString merchantPrefix; // before every merchant resource ("merchant/v3" or empty)
    QString tokenPrefix;    // before "/oauth/token"
    const char* clientId;
    const char* clientSecret;
    QString merchantColumn; // configplataformas column of the store's ids
    // Parvela Delivery wants the bare ids and "eventType[]"; the others a JSON array of the
    // ids and "eventType".
    bool idsAsJsonArray;
    QString eventParameter;
};

// Null for a code that is not an Open Delivery service.
const OpenDeliveryService* service(const QString& code);

// The x-polling-merchants header value: blanks and line breaks never reach the header.
std::string pollingMerchants(const OpenDeliveryService& service, const QString& ids);

} // namespace vornic::opendelivery
