#pragma once
// Marketplace times written "YYYY-MM-DDTHH:MM:SS" followed by anything (fractions, "Z"), moved
// by the whole hours of [CONFIG] FUSO: ":" removed, read as a number and divided by 100, so
// "-03:00" and "-03:30" both give -3 h.

#include <QDateTime>
#include <QString>

namespace vornic {

int fusoHours(const QString& fuso);
// Invalid when the text is not a date and time of that form.
QDateTime fusoShifted(const QString& text, const QString& fuso);

} // namespace vornic
