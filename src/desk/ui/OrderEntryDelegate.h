#pragma once
// Paints one list entry: the platform icon (50 x 50) on the left, the customer in bold, the
// order number and total below, the status icon (36 x 36) on the right; 65 pixels high.

#include <QStyledItemDelegate>

namespace vornic {

class OrderEntryDelegate : public QStyledItemDelegate {
    Q_OBJECT
public:
    static constexpr int kHeight = 65;
    static constexpr int kPlatformIcon = 50;
    static constexpr int kStatusIcon = 36;

    using QStyledItemDelegate::QStyledItemDelegate;

    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
};

} // namespace vornic
