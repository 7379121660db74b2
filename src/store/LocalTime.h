#pragma once
// Marketplace times written "yyyy-mm-ddThh:mm:ss..." in UTC, brought to the store's clock by the
// whole hours of [CONFIG] FUSO ("-03:00" -> -3 h, "-03:30" -> -3 h: its minutes are dropped).

#include <QDateTime>
#include <QString>

namespace vornic {

// Whole hours of a FUSO text; 0 when it is not an offset.
int fusoHours(const QString& fuso);
// "yyyy-mm-ddThh:mm:ss" (anything after is ignored) moved by fuso's whole hours; invalid when
// the text is not a date-time of that form.
QDateTime fusoShifted(const QString& text, const QString& fuso);

} // namespace vornic
