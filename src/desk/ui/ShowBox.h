#pragma once
// ShowBox: the desk's own message box, shown without waiting. Kind "?" asks (Yes and No), "V"
// informs, "!" warns. The box closes itself when dismissed.

#include <QString>

class QMessageBox;
class QWidget;

namespace vornic {

QMessageBox* ShowBox(QWidget* parent, const QString& text, const QString& title,
                     const QString& kind);

} // namespace vornic
