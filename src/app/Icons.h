#pragma once
// The program's own small images, drawn at run time: the logo and the status-bar lights.

#include <QIcon>
#include <QPixmap>

namespace vornic::Icons {

QIcon logo();
QPixmap logoPixmap(int size);
QPixmap light(bool connected, int size = 14);

} // namespace vornic::Icons
