/*
 * Holds the fixed table of the three Open Delivery services and two helpers over it: a lookup by
 * code and the text of the x-polling-merchants header.
 */
#include "connectors/opendelivery/OpenDeliveryService.h"

#include "connectors/IntegratorCredentials.h"

#include <QRegularExpression>
#include <QStringList>
#include <nlohmann/json.hpp>

namespace vornic::opendelivery {

namespace {

// Only Parvela Delivery has merchant and token prefixes; DI and MC use empty ones.
const OpenDeliveryService kServices[] = {
    {"GD", "PARVELADELIVERY", "merchant/v3", "authentication/v1", credentials::kClientIdGD,
     credentials::kClientSecretGD, "IDLOJAGD", false, "eventType[]"},
    {"DI", "DELIVERYINBOX", "", "", credentials::kClientIdDI, credentials::kClientSecretDI,
     "IDLOJADI", true, "eventType"},
    {"MC", "MISTERCHEFF", "", "", credentials::kClientIdMC, credentials::kClientSecretMC,
     "IDLOJAMC", true, "eventType"},
};

} // namespace

const OpenDeliveryService* service(const QString& code) {
    // A linear search that returns nullptr when no entry has the code.
    for (const auto& s : kServices)
        if (s.code == code)
            return &s;
    return nullptr;
}

std::string pollingMerchants(const OpenDeliveryService& service, const QString& ids) {
    static const QRegularExpression blanks("\\s+");
    QString bare = ids;
    // All whitespace goes first. Bare form keeps the rest as is, while the array form splits on
    // commas and drops empty pieces: " 12, 34 ,," gives "12,34,," or ["12","34"].
    bare.remove(blanks);
    if (!service.idsAsJsonArray)
        return bare.toStdString();
    nlohmann::json list = nlohmann::json::array();
    for (const QString& id : bare.split(',', Qt::SkipEmptyParts))
        list.push_back(id.toStdString());
    return list.dump();
}

} // namespace vornic::opendelivery
