/*
 * Draws each order list row by hand from the model's roles. It paints the background and selection
 * marker, a divider line, the platform icon box on the left and the status icon box on the right,
 * with two text lines between them. Every row reports a fixed height, which suits a list using
 * uniform item sizes.
 */
#include "desk/ui/OrderEntryDelegate.h"

#include "desk/ui/OrderListModel.h"

#include <QPainter>

namespace vornic {

namespace {
constexpr int kMargin = 8;
}

void OrderEntryDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option,
                               const QModelIndex& index) const {
    // save() and restore() keep this row's pen and font from leaking into the next row the view
    // paints.
    painter->save();
    const QRect r = option.rect;
    const bool selected = option.state & QStyle::State_Selected;
    painter->fillRect(r, selected ? QColor("#FFE0B2") : QColor(Qt::white));
    // A selected row is marked by its background plus a 4-pixel bar on its left edge.
    if (selected)
        painter->fillRect(QRect(r.left(), r.top(), 4, r.height()), QColor("#EF6C00"));
    painter->setPen(QColor("#E0E0E0"));
    painter->drawLine(r.bottomLeft(), r.bottomRight());

    // The icons are centred vertically: with the 65-pixel row and the 50-pixel box, the top is
    // r.top() + 7 (15 / 2 in integer division).
    const QRect left(r.left() + kMargin, r.top() + (r.height() - kPlatformIcon) / 2, kPlatformIcon,
                     kPlatformIcon);
    const QPixmap platform = index.data(OrderListModel::PlatformIconRole).value<QPixmap>();
    if (!platform.isNull())
        painter->drawPixmap(left, platform); // stretched to the box
    const QRect right(r.right() - kMargin - kStatusIcon, r.top() + (r.height() - kStatusIcon) / 2,
                      kStatusIcon, kStatusIcon);
    const QPixmap status = index.data(OrderListModel::StatusIconRole).value<QPixmap>();
    if (!status.isNull())
        painter->drawPixmap(right, status);

    // The text column starts kMargin + 2 = 10 pixels past the platform box and stops kMargin
    // before the status box.
    const int textLeft = left.right() + kMargin + 2;
    const QRect text(textLeft, r.top() + 6, right.left() - kMargin - textLeft, r.height() - 12);
    QFont name = option.font;
    name.setBold(true);
    name.setPointSize(11);
    painter->setFont(name);
    painter->setPen(QColor("#212121"));
    // The upper half gets the bold customer name, elided at the right. The lower half gets the
    // order line, elided in the middle so its start and its end both stay visible.
    const QRect top(text.left(), text.top(), text.width(), text.height() / 2);
    painter->drawText(
        top, Qt::AlignLeft | Qt::AlignVCenter,
        QFontMetrics(name).elidedText(index.data().toString(), Qt::ElideRight, top.width()));
    QFont line = option.font;
    line.setPointSize(11);
    painter->setFont(line);
    painter->setPen(QColor("#424242"));
    const QRect bottom(text.left(), top.bottom(), text.width(), text.height() - top.height());
    painter->drawText(bottom, Qt::AlignLeft | Qt::AlignVCenter,
                      QFontMetrics(line).elidedText(index.data(OrderListModel::LineRole).toString(),
                                                    Qt::ElideMiddle, bottom.width()));
    painter->restore();
}

// The width follows the view; only the height is fixed.
QSize OrderEntryDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex&) const {
    return {option.rect.width(), kHeight};
}

} // namespace vornic
