#include "connectors/ifood/IfoodTime.h"

namespace vornic::ifood {

int fusoMinutes(const QString& fuso) {
    QString digits = fuso;
    digits.remove(':');
    bool ok = false;
    const int value = digits.toInt(&ok);
    return ok ? 60 * (value / 100) : 0;
}

QDateTime localTime(const QString& isoUtc, const QString& fuso) {
    // Day, month, year and time taken by position, as the marketplace always writes them.
    if (isoUtc.size() < 19)
        return {};
    const QString text = isoUtc.mid(8, 2) + "/" + isoUtc.mid(5, 2) + "/" + isoUtc.mid(0, 4) + " " +
                         isoUtc.mid(11, 8);
    QDateTime time = QDateTime::fromString(text, "dd/MM/yyyy HH:mm:ss");
    if (!time.isValid())
        return {};
    time.setTimeSpec(Qt::UTC); // plain arithmetic: no daylight-saving jumps of the machine
    return time.addSecs(60LL * fusoMinutes(fuso));
}

} // namespace vornic::ifood
