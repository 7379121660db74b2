#pragma once
// The list icons of the settings row: one per platform and one per order status, as PNG bytes.

#include <QByteArray>
#include <QString>

namespace vornic {

class ConfigRow;

class DeskIcons {
public:
    explicit DeskIcons(const ConfigRow& row) : row_(row) {}

    // IMAGEICON + code for the platforms that have an icon; empty for any other code.
    QByteArray platform(const QString& code) const;
    // The icon of a status letter; empty for letters without one ("X", "I", "F").
    QByteArray status(const QString& letter) const;
    // What a list entry shows: letters without an icon show the pending one.
    QByteArray listStatus(const QString& letter) const;

private:
    const ConfigRow& row_;
};

} // namespace vornic
