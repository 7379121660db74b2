#pragma once
// Marketplace times of the form "2022-08-24T15:30:00..." (UTC), kept by the store as local times
// shifted by the whole hours of [CONFIG] FUSO ("-03:00" -> -3 h; "-03:30" -> -3 h).

#include <QDateTime>
#include <QString>

namespace vornic {

// Whole hours of a FUSO text; 0 when it is not a number.
int fusoHours(const QString& fuso);
// Day, month, year and time taken by position; invalid when the text is not of that form.
QDateTime shiftedTime(const QString& text, const QString& fuso);

} // namespace vornic
