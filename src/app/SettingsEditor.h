#pragma once
// The settings window's work on the integration thread: reading and saving the platform
// switches of Setup.ini and the configplataformas row, the iFood linking requests and the
// Delivery Much times. Every marketplace request runs as a pool job; each request is answered
// by a signal, so the window never waits.
//
// The switches and columns are data: the window edits all eleven marketplaces whether or not
// their connectors are in this build.

#include <QMap>
#include <QMetaType>
#include <QObject>
#include <QString>
#include <QStringList>
#include <vector>

namespace vornic {

class Engine;

// A Setup.ini switch the window edits: exactly "S" is on.
struct SettingSwitch {
    const char* section;
    const char* key;
};

// In the order they are written.
const std::vector<SettingSwitch>& settingSwitches();
// The configplataformas columns the window edits as text, in the order they are written
// (TEMPODELIVERY, a number, apart).
const QStringList& settingColumns();

struct SettingsForm {
    QMap<QString, bool> switches;   // Setup.ini key -> ticked
    QMap<QString, QString> columns; // column -> text; SENHAMP in clear
    int tempoEntrega = 0;
    int tempoBuscar = 0;
    bool rowFound = false; // on load: the settings row exists
    QString error;         // on load: why it could not be read

    bool on(const QString& key) const { return switches.value(key); }
    QString text(const QString& column) const { return columns.value(column); }
};

class SettingsEditor : public QObject {
    Q_OBJECT
public:
    static constexpr const char* kSaved = "Configurações salvas com sucesso!";
    static constexpr const char* kSaveFailed = "Não foi possível salvar as configurações: ";
    static constexpr const char* kNoRow =
        "Registro de configurações não encontrado; nada foi salvo.";
    static constexpr const char* kNoDeliveryMuch =
        "Plataforma Delivery Much não disponível nesta versão.";
    static constexpr const char* kNoIfood = "Plataforma IFood não disponível nesta versão.";
    static constexpr const char* kUserCodeFailed =
        "Não foi possível obter o Código de Acesso do IFood: ";

    explicit SettingsEditor(Engine& engine);

public slots:
    void loadSettingsForm();
    // The row first, then the switches: a database error writes no switch.
    void saveSettingsForm(const vornic::SettingsForm& form);
    void requestUserCodeIF();
    void validateAuthorizationIF(const QString& code);
    void definirTempoDM(int entrega, int buscar);

signals:
    void settingsFormLoaded(const vornic::SettingsForm& form);
    void settingsSaved(bool ok, const QString& message);
    // The code, or the reason there is none.
    void userCodeIF(const QString& code, const QString& error);
    void authorizationSaved(bool ok, const QString& message);
    // ok: Delivery Much took the times; message: what to tell the operator, if anything.
    void tempoDefinido(bool ok, const QString& message);

private:
    // False with the operator's message when the row could not be written.
    bool saveRow(const SettingsForm& form, QString& message);
    // False when Setup.ini did not keep what was written.
    bool saveSwitches(const SettingsForm& form);

    Engine& engine_;
    bool userCodeBusy_ = false;
    bool tempoBusy_ = false;
};

} // namespace vornic

Q_DECLARE_METATYPE(vornic::SettingsForm)
