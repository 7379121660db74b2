/*
 * Creates, shows and returns a non-modal message box that deletes itself when closed, so the
 * caller never blocks. Kind "?" gives Yes and No buttons with Portuguese labels, "V" an
 * information icon, and any other kind a warning with OK.
 */
#include "desk/ui/ShowBox.h"

#include <QMessageBox>
#include <QPushButton>

namespace vornic {

QMessageBox* ShowBox(QWidget* parent, const QString& text, const QString& title,
                     const QString& kind) {
    auto* box = new QMessageBox(parent);
    box->setObjectName("ShowBox");
    // A caller holding the returned pointer must not use it once the box has been dismissed.
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setWindowModality(Qt::NonModal);
    box->setWindowTitle(title);
    box->setText(text);
    if (kind == "?") {
        box->setIcon(QMessageBox::Question);
        box->setStandardButtons(QMessageBox::Yes | QMessageBox::No);
        box->button(QMessageBox::Yes)->setText("Sim");
        box->button(QMessageBox::No)->setText("Não");
    } else {
        box->setIcon(kind == "V" ? QMessageBox::Information : QMessageBox::Warning);
        box->setStandardButtons(QMessageBox::Ok);
    }
    box->show();
    return box;
}

} // namespace vornic
