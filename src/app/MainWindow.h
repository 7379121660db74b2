#pragma once
// TfrmInicial: the main window's chrome (header, status bar, auto-accept button) over the
// Engine, with the order desk in its body. It shows what the Engine announces and queues the
// operator's requests to it.

#include "app/Engine.h"

#include <QMainWindow>
#include <functional>
#include <map>

class QCheckBox;
class QFrame;
class QLabel;
class QPushButton;

namespace vornic {

class Alerts;
class DeskView;
class MessageBoxes;

class TfrmInicial : public QMainWindow {
    Q_OBJECT
public:
    static constexpr const char* kCaption = "Vornic - Módulo Integrador de Plataformas de Delivery";

    explicit TfrmInicial(Engine& engine, QWidget* parent = nullptr);

    // The shutdown question; tests replace it. Returns true when the operator answers Yes.
    void setCloseQuestion(std::function<bool()> ask) { askClose_ = std::move(ask); }

    QWidget* listArea() const { return listArea_; }
    QWidget* detailsArea() const { return detailsArea_; }
    // The open/close panel of a store whose light has one (Delivery Much).
    QFrame* storePanel() const { return panelDetalhes_; }
    Alerts* alerts() const { return alerts_; }
    DeskView* desk() const { return desk_; }
    // The operator's messages and the desk's boxes, one box per distinct message.
    MessageBoxes* messages() const { return messages_; }

signals:
    void logsRequested();
    void orderLogsRequested(const QString& platform);
    void settingsRequested();
    void jsonTestRequested();
    void itemCheckRequested();

protected:
    void closeEvent(QCloseEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QWidget* buildHeader();
    QWidget* buildStatusBar();
    QWidget* buildPlatformGroup(const PlatformDescriptor& info);
    void showStartup(const StartupState& state);
    void showAutoAccept(bool on);
    void showPlatform(const QString& code, bool connected);
    void showDatabase(bool connected);
    // A platform's store-status pop-up (iFood's AlertaStatusLojaIF): text kept when empty.
    void AlertaStatusLoja(const QString& code, const QString& text, bool show);
    QFrame* buildStorePanel();
    void showStorePanel(const QString& code, QWidget* light);
    void showStoreState(const QString& text);

    struct Lights {
        QLabel* connected = nullptr;
        QLabel* disconnected = nullptr;
    };

    Engine& engine_;
    Alerts* alerts_ = nullptr;
    MessageBoxes* messages_ = nullptr;
    DeskView* desk_ = nullptr;
    QLabel* logo_ = nullptr;
    QPushButton* btAceitarAuto_ = nullptr;
    QLabel* lbTempoChecagem_ = nullptr;
    QLabel* lbServidor_ = nullptr;
    QLabel* lbVersao_ = nullptr;
    Lights dbLights_;
    std::map<QString, QLabel*> storePopups_; // by platform code, made at its first text
    std::map<QString, Lights> platformLights_;
    QStringList storeSwitches_; // codes whose lights open the store panel
    QFrame* panelDetalhes_ = nullptr;
    QCheckBox* swAbrirLoja_ = nullptr;
    QLabel* lbStatusLoja_ = nullptr;
    QString storePanelCode_;
    QWidget* listArea_ = nullptr;
    QWidget* detailsArea_ = nullptr;
    std::function<bool()> askClose_;
};

} // namespace vornic
