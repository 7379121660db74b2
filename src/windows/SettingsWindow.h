#pragma once
// TfrmConfig ("Configurações"): the platform switches of Setup.ini and the configplataformas row
// of every marketplace, one tab each, and the iFood linking panel. Reading, saving and every
// marketplace request are queued to the Engine's SettingsEditor; the window shows its answers.

#include "app/SettingsEditor.h"

#include <QWidget>
#include <functional>
#include <map>

class QCheckBox;
class QFormLayout;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QSpinBox;
class QStackedWidget;
class QTabWidget;

namespace vornic {

class Engine;

class TfrmConfig : public QWidget {
    Q_OBJECT
public:
    // Questions: title and text; true when the operator answers Yes. Tests replace both.
    using Question = std::function<bool(const QString& title, const QString& text)>;
    using MessageShower = std::function<void(const QString& text)>;

    explicit TfrmConfig(Engine& engine, QWidget* parent = nullptr);

    void setQuestion(Question ask) { ask_ = std::move(ask); }
    void setMessageShower(MessageShower show) { showMessage_ = std::move(show); }

    QTabWidget* tabs() const { return tabs_; }
    // The controls as a form, SENHAMP in clear.
    SettingsForm form() const;
    // True once the settings were read: saving an unread form would blank every column.
    bool loaded() const { return loaded_; }

protected:
    void showEvent(QShowEvent* event) override;

private:
    struct Field;
    struct TabDef;
    QWidget* buildGeral();
    QWidget* buildIfood();
    QWidget* buildTab(const TabDef& def);
    QWidget* buildLinkPanel();
    QWidget* buildFooter();
    QCheckBox* switchBox(const QString& key, const QString& object);
    void addField(QFormLayout* layout, const Field& field);

    void FormShow();
    void showForm(const SettingsForm& form);
    void btSalvarConfigClick();
    void settingsSaved(bool ok, const QString& message);
    void btDefinirTempoClick();
    void tempoDefinido(bool ok, const QString& message);
    void btIniciarProcessoUserCodeIFClick();
    void btSolicitarAutorizacaoClick();
    void userCodeIF(const QString& code, const QString& error);
    void btCopiarUserCodeIFClick();
    void btAvancarClick();
    void btValidarUserCodeClick();
    void authorizationSaved(bool ok, const QString& message);
    void btCloseUserCodeIFClick();

    void setBusy(const QString& status);
    void setIdle(const QString& status = {});
    void message(const QString& text);

    Engine& engine_;
    SettingsEditor& editor_;
    Question ask_;
    MessageShower showMessage_;
    bool loaded_ = false;
    bool saving_ = false;

    QTabWidget* tabs_ = nullptr;
    std::map<QString, QCheckBox*> switches_; // Setup.ini key -> box
    std::map<QString, QWidget*> textFields_; // column -> QLineEdit or QPlainTextEdit
    QSpinBox* spTempoEntrega_ = nullptr;
    QSpinBox* spTempoBuscar_ = nullptr;
    QPushButton* btDefinirTempo_ = nullptr;
    QWidget* rcRodape_ = nullptr;
    QLabel* lbStatus_ = nullptr;
    QPushButton* btSalvarConfig_ = nullptr;

    QStackedWidget* TabControlUserCodeIF = nullptr;
    QPushButton* btSolicitarAutorizacao_ = nullptr;
    QLabel* lbStatusUserCode_ = nullptr;
    QLineEdit* edUserCode_ = nullptr;
    QPushButton* btCopiarUserCodeIF_ = nullptr;
    QLineEdit* edUserCodeRecebido_ = nullptr;
    QPushButton* btValidarUserCode_ = nullptr;
};

} // namespace vornic
