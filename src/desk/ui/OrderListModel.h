#pragma once
// The pending-order list as a Qt model: the entries the desk announced, their icons decoded
// once per distinct image and only when a row is painted.

#include "desk/DeskData.h"

#include <QAbstractListModel>
#include <QHash>
#include <QPixmap>

namespace vornic {

class OrderListModel : public QAbstractListModel {
    Q_OBJECT
public:
    enum Role { LineRole = Qt::UserRole + 1, PlatformIconRole, StatusIconRole, CodRole };

    using QAbstractListModel::QAbstractListModel;

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;

    // Replaces every entry in one reset (a view rebuilt).
    void setEntries(QList<OrderEntry> entries);
    void prepend(const OrderEntry& entry);
    void append(const OrderEntry& entry);
    void setStatus(qlonglong cod, const QString& status, const QByteArray& icon);
    void setAccepting(qlonglong cod, bool accepting);
    void remove(qlonglong cod);

    const OrderEntry* entryAt(int row) const;
    int rowOf(qlonglong cod) const; // -1 when absent

private:
    QPixmap pixmap(const QByteArray& png) const;

    QList<OrderEntry> entries_;
    mutable QHash<QByteArray, QPixmap> pixmaps_;
};

} // namespace vornic
