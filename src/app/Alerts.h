#pragma once
// Tray balloon and new-order sound of the main window. Both degrade silently where the machine
// has no system tray or no audio device.

#include <QObject>
#include <QString>

class QSystemTrayIcon;
class QSoundEffect;

namespace vornic {

class Alerts : public QObject {
    Q_OBJECT
public:
    static constexpr int kTrayHideMs = 9000;

    explicit Alerts(QObject* parent = nullptr);

    QSystemTrayIcon* tray() const { return tray_; }

public slots:
    // iconType: QSystemTrayIcon::MessageIcon value.
    void ShowAlertaTray(const QString& title, const QString& text, int iconType);
    // Plays fileName from the working directory, or stops the sound when play is false.
    void PlaySom(const QString& fileName, bool play);

private:
    QSystemTrayIcon* tray_ = nullptr;
    QSoundEffect* sound_ = nullptr;
};

} // namespace vornic
