/*
 * Draws the logo and the connection lights with QPainter into transparent pixmaps at run time.
 * logo bundles renders at 16, 32 and 64 px into one icon, so Qt can use the closest size.
 */
#include "app/Icons.h"

#include <QFont>
#include <QPainter>

namespace vornic::Icons {

QPixmap logoPixmap(int size) {
    QPixmap pixmap(size, size);
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    p.setBrush(QColor(0xE6, 0x4A, 0x19));
    p.setPen(Qt::NoPen);
    // Corner radius is 22% of the side: 32 px gives about 7 px.
    p.drawRoundedRect(QRectF(0, 0, size, size), size * 0.22, size * 0.22);
    QFont font("Sans", -1, QFont::Black);
    // The letter is 70% of the side: 64 px gives 44 px.
    font.setPixelSize(int(size * 0.7));
    p.setFont(font);
    p.setPen(Qt::white);
    p.drawText(QRect(0, 0, size, size), Qt::AlignCenter, "V");
    return pixmap;
}

QIcon logo() {
    QIcon icon;
    for (int size : {16, 32, 64})
        icon.addPixmap(logoPixmap(size));
    return icon;
}

QPixmap light(bool connected, int size) {
    QPixmap pixmap(size, size);
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(QColor(0, 0, 0, 90), 1));
    p.setBrush(connected ? QColor(0x2E, 0xA0, 0x43) : QColor(0xD3, 0x2F, 0x2F));
    // Inset by 1 px so the 1 px outline is not clipped: the default 14 px gives a 12 px circle.
    p.drawEllipse(QRectF(1, 1, size - 2, size - 2));
    return pixmap;
}

} // namespace vornic::Icons
