/*
 * Reads PNG icons as blobs of the settings row: a platform code maps to its IMAGEICON column, and
 * a status letter maps to one of six status columns.
 */
#include "desk/DeskIcons.h"

#include "store/ConfigRow.h"

#include <QStringList>

namespace vornic {

namespace {

// Codes outside this list get an empty icon, and the row is not read for them.
const QStringList kIconPlatforms{"IF", "RP", "DD", "NE", "AA", "DM", "MP",
                                 "UE", "AD", "PZ", "AF", "GD", "DI", "MC"};

const char* statusColumn(const QString& letter) {
    if (letter == "A")
        return "IMAGESTATUSAPROVADO";
    if (letter == "P")
        return "IMAGESTATUSPENDENTE";
    if (letter == "R")
        return "IMAGESTATUSREJEITADO";
    if (letter == "C")
        return "IMAGESTATUSPROCESSO";
    if (letter == "T")
        return "IMAGESTATUSTRANSITO";
    if (letter == "V")
        return "IMAGESTATUSPRONTO";
    return nullptr;
}

} // namespace

QByteArray DeskIcons::platform(const QString& code) const {
    return kIconPlatforms.contains(code) ? row_.blob("IMAGEICON" + code) : QByteArray();
}

QByteArray DeskIcons::status(const QString& letter) const {
    const char* column = statusColumn(letter);
    return column ? row_.blob(column) : QByteArray();
}

// Letters that statusColumn does not know, such as "X", fall back to the pending icon.
QByteArray DeskIcons::listStatus(const QString& letter) const {
    return statusColumn(letter) ? status(letter) : row_.blob("IMAGESTATUSPENDENTE");
}

} // namespace vornic
