#pragma once
// The two services an Uber Eats import asks before it writes: the street address of the
// delivery location (Google geocoding or place details) and the customer's taxpayer number from
// its encrypted form. Both run outside any transaction and hand their values back to the
// import; neither can fail it.

#include <QString>
#include <QStringList>
#include <functional>

namespace vornic::ubereats {

using LookupLog = std::function<void(const QString&)>;

// The address components' short names, in the order of the answer; empty when the service
// failed or found nothing. latitude and longitude first; else the place id.
QStringList GetPlaceGoogleApi(const QString& googleBase, const QString& latitude,
                              const QString& longitude, const QString& placeId,
                              const LookupLog& log);

// The taxpayer number, or empty when the service did not answer 2xx (a log line then); cut to
// the 20 characters of its column.
QString DecryptCpfApi(const QString& cnpjBase, const QString& key, const QString& ciphertext,
                      const LookupLog& log);

} // namespace vornic::ubereats
