#include "connectors/LocalTime.h"

namespace vornic {

int fusoHours(const QString& fuso) {
    QString digits = fuso.trimmed();
    digits.remove(':');
    bool ok = false;
    const int value = digits.toInt(&ok);
    return ok ? value / 100 : 0;
}

QDateTime fusoShifted(const QString& text, const QString& fuso) {
    if (text.size() < 19)
        return {};
    QDateTime time = QDateTime::fromString(text.mid(8, 2) + "/" + text.mid(5, 2) + "/" +
                                               text.left(4) + " " + text.mid(11, 8),
                                           "dd/MM/yyyy HH:mm:ss");
    if (!time.isValid())
        return {};
    time.setTimeSpec(Qt::UTC); // plain arithmetic, no daylight-saving jumps
    return time.addSecs(3600LL * fusoHours(fuso));
}

} // namespace vornic
