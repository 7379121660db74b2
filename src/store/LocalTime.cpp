#include "store/LocalTime.h"

namespace vornic {

int fusoHours(const QString& fuso) {
    QString digits = fuso.trimmed();
    digits.remove(':');
    bool ok = false;
    const int value = digits.toInt(&ok);
    return ok ? value / 100 : 0;
}

QDateTime fusoShifted(const QString& text, const QString& fuso) {
    if (text.size() < 19 || text[4] != '-' || text[7] != '-' || text[10] != 'T')
        return {};
    const QDate day(text.left(4).toInt(), text.mid(5, 2).toInt(), text.mid(8, 2).toInt());
    const QTime time = QTime::fromString(text.mid(11, 8), "HH:mm:ss");
    if (!day.isValid() || !time.isValid())
        return {};
    // Plain arithmetic on a UTC value: no daylight-saving jump of the machine's zone.
    return QDateTime(day, time, Qt::UTC).addSecs(3600LL * fusoHours(fuso));
}

} // namespace vornic
