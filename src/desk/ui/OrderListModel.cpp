/*
 * Holds the order entries in a list and serves them to views through the display, tooltip and
 * custom roles. Each update method wraps its change in the matching begin/end calls or in
 * dataChanged, so attached views stay in step. Icon bytes are decoded only when data() asks for
 * them, and the result is cached by the raw bytes. The cache is mutable because the decoding
 * happens inside the const data().
 */
#include "desk/ui/OrderListModel.h"

namespace vornic {

namespace {
// Icons change only when someone edits the settings row: a few dozen images at most.
constexpr qsizetype kMaxCachedIcons = 64;
} // namespace

int OrderListModel::rowCount(const QModelIndex& parent) const {
    // A flat list: a valid parent has no children.
    return parent.isValid() ? 0 : static_cast<int>(entries_.size());
}

QVariant OrderListModel::data(const QModelIndex& index, int role) const {
    // entryAt() checks bounds, so an invalid index (row -1) yields an empty variant.
    const OrderEntry* e = entryAt(index.row());
    if (!e)
        return {};
    switch (role) {
    case Qt::DisplayRole:
        return e->cliente;
    case LineRole:
        // While an entry is accepting, its second line carries a suffix; setAccepting() signals
        // LineRole so the row repaints.
        return e->accepting ? e->linha + " - Aceitando..." : e->linha;
    case PlatformIconRole:
        return pixmap(e->platformIcon);
    case StatusIconRole:
        return pixmap(e->statusIcon);
    case CodRole:
        return e->cod;
    case Qt::ToolTipRole:
        return e->cliente + "\n" + e->linha;
    default:
        return {};
    }
}

QPixmap OrderListModel::pixmap(const QByteArray& png) const {
    // Empty bytes give a null pixmap, which the delegate skips.
    if (png.isEmpty())
        return {};
    auto it = pixmaps_.constFind(png);
    if (it != pixmaps_.constEnd())
        return *it;
    // At 64 images the cache is emptied in one go rather than trimmed, then refills on demand.
    if (pixmaps_.size() >= kMaxCachedIcons)
        pixmaps_.clear();
    QPixmap image;
    image.loadFromData(png, "PNG");
    // A PNG that fails to decode is cached as a null pixmap, so the same bytes are not decoded
    // again.
    pixmaps_.insert(png, image);
    return image;
}

void OrderListModel::setEntries(QList<OrderEntry> entries) {
    beginResetModel();
    entries_ = std::move(entries);
    endResetModel();
}

void OrderListModel::prepend(const OrderEntry& entry) {
    // An order listed again (a support re-import) keeps one entry: the new one, on top.
    const int old = rowOf(entry.cod);
    if (old >= 0) {
        beginRemoveRows({}, old, old);
        entries_.removeAt(old);
        endRemoveRows();
    }
    beginInsertRows({}, 0, 0);
    entries_.prepend(entry);
    endInsertRows();
}

void OrderListModel::append(const OrderEntry& entry) {
    const int row = static_cast<int>(entries_.size());
    beginInsertRows({}, row, row);
    entries_.append(entry);
    endInsertRows();
}

// Every row with the code is updated, not just the first, and each change signals StatusIconRole
// only.
void OrderListModel::setStatus(qlonglong cod, const QString& status, const QByteArray& icon) {
    for (int row = 0; row < entries_.size(); ++row) {
        if (entries_[row].cod != cod)
            continue;
        entries_[row].status = status;
        entries_[row].statusIcon = icon;
        emit dataChanged(index(row), index(row), {StatusIconRole});
    }
}

void OrderListModel::setAccepting(qlonglong cod, bool accepting) {
    for (int row = 0; row < entries_.size(); ++row) {
        // A row already in the requested state emits nothing.
        if (entries_[row].cod != cod || entries_[row].accepting == accepting)
            continue;
        entries_[row].accepting = accepting;
        emit dataChanged(index(row), index(row), {LineRole});
    }
}

void OrderListModel::remove(qlonglong cod) {
    // The loop walks backwards so removing a row does not shift the rows still to check; every
    // entry with the code is removed.
    for (int row = static_cast<int>(entries_.size()) - 1; row >= 0; --row) {
        if (entries_[row].cod != cod)
            continue;
        beginRemoveRows({}, row, row);
        entries_.removeAt(row);
        endRemoveRows();
    }
}

const OrderEntry* OrderListModel::entryAt(int row) const {
    return row >= 0 && row < entries_.size() ? &entries_[row] : nullptr;
}

int OrderListModel::rowOf(qlonglong cod) const {
    for (int row = 0; row < entries_.size(); ++row)
        if (entries_[row].cod == cod)
            return row;
    return -1;
}

} // namespace vornic
