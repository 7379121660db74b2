#pragma once
// Marketplace times written "yyyy-mm-ddThh:mm:ss..." in UTC, brought to the store's clock by the
// whole hours of [CONFIG] FUSO ("-03:00" -> -3 h, "-03:30" -> -3 h: its minutes are dropped).

#include <QDateTime>
#include <QString>

namespace vornic {

// Whole hours of a FUSO text; 0 when it is not an offset.
int fusoHours(const QString& fuso);
// Characters 9-10 day, 6-7 month, 1-4 year and 12-19 time of text, moved by fuso's whole hours;
// invalid when the text is not a date-time of that form.
QDateTime fusoShifted(const QString& text, const QString& fuso);

} // namespace vornic
