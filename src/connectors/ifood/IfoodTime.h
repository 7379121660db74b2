#pragma once
// iFood sends UTC times ("2022-08-24T15:30:00.000Z"); the store keeps local times shifted by the
// whole hours of [CONFIG] FUSO ("-03:00" -> -180 minutes; minutes of the offset are dropped).

#include <QDateTime>
#include <QString>

namespace vornic::ifood {

int fusoMinutes(const QString& fuso);
// Invalid when the text is not a date-time of that form.
QDateTime localTime(const QString& isoUtc, const QString& fuso);

} // namespace vornic::ifood
