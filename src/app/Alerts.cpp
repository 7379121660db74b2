/*
 * Shows tray balloons and plays sounds, skipping each where the tray or the sound file is missing.
 */
#include "app/Alerts.h"

#include "app/Icons.h"
#include "core/TimeScale.h"

#include <QDir>
#include <QFileInfo>
#include <QSoundEffect>
#include <QSystemTrayIcon>
#include <QTimer>
#include <QUrl>

namespace vornic {

Alerts::Alerts(QObject* parent) : QObject(parent) {
    if (QSystemTrayIcon::isSystemTrayAvailable())
        tray_ = new QSystemTrayIcon(Icons::logo(), this);
}

void Alerts::ShowAlertaTray(const QString& title, const QString& text, int iconType) {
    if (!tray_)
        return;
    tray_->show();
    tray_->showMessage(title, text, static_cast<QSystemTrayIcon::MessageIcon>(iconType));
    // The icon is shown only for the balloon and is hidden again after kTrayHideMs, passed through
    // scaledMs.
    QTimer::singleShot(scaledMs(kTrayHideMs), tray_, &QSystemTrayIcon::hide);
}

void Alerts::PlaySom(const QString& fileName, bool play) {
    if (!play) {
        if (sound_)
            sound_->stop();
        return;
    }
    const QString path = QDir::currentPath() + "/" + fileName;
    // A missing file returns without stopping a sound already playing; the one sound effect is
    // created lazily and then reused.
    if (!QFileInfo::exists(path))
        return;
    if (!sound_)
        sound_ = new QSoundEffect(this);
    sound_->setSource(QUrl::fromLocalFile(path));
    sound_->play(); // plays nothing when the machine has no audio device
}

} // namespace vornic
