/*
 * Serves the settings window. It reads the Setup.ini switches and the columns of the single
 * configplataformas row (COD=1) into a SettingsForm, and saves a form back in this order: the row,
 * then the switches, then the Engine's live state. Every result goes out as a signal. The iFood
 * user code and the Delivery Much times are fetched through engine jobs, and a busy flag drops
 * repeated requests until the job's finishing callback clears it. The iFood authorization code is
 * written straight to the row, and a token request follows.
 */
#include "app/SettingsEditor.h"

#include "app/Engine.h"
#include "connectors/ifood/IfoodConnector.h"
#include "core/Settings.h"
#include "store/ConfigRow.h"
#include "store/Db.h"
#include "store/Sql.h"
#include "store/TextHelpers.h"

#include <memory>
#include <optional>
#include <stdexcept>

namespace vornic {

const std::vector<SettingSwitch>& settingSwitches() {
    // Built once on the first call and then returned by reference. The order here is the order in
    // which saveSwitches writes the file.
    static const std::vector<SettingSwitch> switches{
        {"GERAL", "HABILITARALARMEPEDIDO"}, {"IFOOD", "HABILITARIF"},
        {"IFOOD", "POLLINGIDEXCLUSIVO"},    {"DELIVERYDIRETO", "HABILITARDD"},
        {"ANOTAAI", "HABILITARAA"},         {"DELIVERYMUCH", "HABILITARDM"},
        {"MEUPEDIDO", "HABILITARMP"},       {"UBEREATS", "HABILITARUE"},
        {"AMODELIVERY", "HABILITARAD"},     {"AIQFOME", "HABILITARAF"},
        {"PARVELADELIVERY", "HABILITARGD"}, {"DELIVERYINBOX", "HABILITARDI"},
        {"MISTERCHEFF", "HABILITARMC"},
    };
    return switches;
}

const QStringList& settingColumns() {
    // TEMPODELIVERY is not in this list; loadSettingsForm and saveRow handle it apart.
    static const QStringList columns{"IDLOJAIF", "LOGINIF",  "SENHAIF",  "IDLOJADD", "EMAILDD",
                                     "SENHADD",  "TOKENAA",  "LOGINDM",  "SENHADM",  "IDLOJAUE",
                                     "EMAILMP",  "SENHAMP",  "TOKENAD",  "IDLOJAAD", "LOGINAF",
                                     "SENHAAF",  "IDLOJAGD", "IDLOJADI", "IDLOJAMC"};
    return columns;
}

namespace {

constexpr const char* kCodigoVazio = "O Código de autorização do IFood precisa ser preenchido!";

ifood::IfoodConnector* ifoodConnector(Engine& engine) {
    // Null when no connector has the code "IF" or the one found is not an IfoodConnector.
    return dynamic_cast<ifood::IfoodConnector*>(engine.connectors().find("IF"));
}

// An empty text is stored as '' (as the point of sale's own editor does), never as NULL.
QVariant textValue(const QString& text) {
    // Only a null QString is swapped for ""; an empty one is already non-null and is passed
    // through unchanged.
    return text.isNull() ? QVariant(QString("")) : QVariant(text);
}

} // namespace

SettingsEditor::SettingsEditor(Engine& engine) : QObject(&engine), engine_(engine) {
    setObjectName("settingsEditor");
    // Registering the type lets a SettingsForm be carried by queued signals.
    qRegisterMetaType<vornic::SettingsForm>();
}

void SettingsEditor::loadSettingsForm() {
    SettingsForm form;
    // The switches are read outside the try block, so they reach the form even when the database
    // read fails.
    for (const auto& s : settingSwitches())
        form.switches[s.key] = IniSwitchOn(s.section, s.key);
    try {
        ConfigRow row;
        row.load(db::connection());
        form.rowFound = row.hasRow();
        for (const QString& column : settingColumns())
            form.columns[column] = row.text(column);
        // Replaces the raw SENHAMP text copied by the loop with the result of AdicionaDados("D").
        form.columns["SENHAMP"] = AdicionaDados("D", row.text("SENHAMP"));
        // Both boxes start from the one column; a value that is not a number gives 0.
        form.tempoEntrega = form.tempoBuscar = row.text("TEMPODELIVERY").toInt();
    } catch (const DbError& e) {
        form.error = QString::fromUtf8(e.what());
        engine_.logs().add(LogList::Geral, "(GERAL) - ERRO ao ler as configurações: " + form.error);
    }
    // Emitted on failure as well, with form.error set and the switches still filled.
    emit settingsFormLoaded(form);
}

bool SettingsEditor::saveRow(const SettingsForm& form, QString& message) {
    QString scrambled;
    try {
        // The password is turned into its stored form first, so a rejected value stops the save
        // before the database is touched.
        scrambled = AdicionaDados("C", form.text("SENHAMP"));
    } catch (const std::invalid_argument& e) {
        message = kSaveFailed + QString::fromUtf8(e.what());
        return false;
    }
    QStringList assignments;
    std::vector<std::pair<QString, QVariant>> values;
    // Builds one assignment per column, for example "IDLOJAIF=:idlojaif, LOGINIF=:loginif,
    // SENHAIF=:senhaif, TEMPODELIVERY=:tempodelivery, IDLOJADD=:idlojadd, …", with a matching
    // bound value for each.
    for (const QString& column : settingColumns()) {
        const QString name = ":" + column.toLower();
        assignments << column + "=" + name;
        values.emplace_back(name, textValue(column == "SENHAMP" ? scrambled : form.text(column)));
        if (column == "SENHAIF") {
            // Both boxes share this column: the pick-up time is the one kept.
            assignments << "TEMPODELIVERY=:tempodelivery";
            values.emplace_back(":tempodelivery", form.tempoBuscar);
        }
    }
    try {
        auto db = db::connection();
        Transaction transaction(db);
        // Locking the row inside the transaction keeps other writers away between the check and
        // the update. A missing row ends the save before any update runs.
        Sql row(db, "select COD from configplataformas where COD=1 for update;");
        row.exec();
        if (!row.next()) {
            message = kNoRow;
            return false;
        }
        Sql update(db, "update configplataformas set " + assignments.join(", ") + " where COD=1;");
        for (const auto& [name, value] : values)
            update.bind(name, value);
        update.exec();
        transaction.commit();
    } catch (const DbError& e) {
        message = kSaveFailed + QString::fromUtf8(e.what());
        engine_.logs().add(LogList::Geral,
                           "(GERAL) - ERRO ao salvar as configurações: " + QString(e.what()));
        return false;
    }
    return true;
}

bool SettingsEditor::saveSwitches(const SettingsForm& form) {
    bool kept = true;
    // GravaIni runs for every switch even after a failed read-back, so one bad key does not stop
    // the others from being written.
    for (const auto& s : settingSwitches()) {
        const QString value = form.on(s.key) ? "S" : "N";
        GravaIni(s.section, s.key, value);
        // GravaIni cannot report a file it could not replace: read it back.
        kept = kept && LerIni(s.section, s.key) == value;
    }
    return kept;
}

void SettingsEditor::saveSettingsForm(const SettingsForm& form) {
    QString message;
    // When the row fails, the switches and the Engine are left as they were.
    if (!saveRow(form, message)) {
        emit settingsSaved(false, message);
        return;
    }
    const bool switchesKept = saveSwitches(form);
    // The alarm flag, the settings row and the Anota AI token are applied even when a switch did
    // not stay in the file.
    engine_.HabilitarAlarmePedido = form.on("HABILITARALARMEPEDIDO");
    // Every marketplace gets the saved row now (the Delivery Direto and Meu Pedido logins among
    // them); the Anota AI token lives in the token store.
    engine_.OpenSettingsRow();
    engine_.lsToken.setValue("aa_access_token", form.text("TOKENAA"));
    if (!switchesKept) {
        emit settingsSaved(false, kSaveFailed + QString("o arquivo ") + settingsFilePath() +
                                      " não pôde ser gravado; as lojas habilitadas não "
                                      "mudaram.");
        return;
    }
    emit settingsSaved(true, kSaved);
}

void SettingsEditor::requestUserCodeIF() {
    // Since userCodeBusy_ is cleared only in the finishing callback, a second request is dropped
    // until that callback has run.
    if (userCodeBusy_)
        return; // the window waits for the answer already coming
    ifood::IfoodConnector* ifood = ifoodConnector(engine_);
    if (!ifood) {
        emit userCodeIF({}, kNoIfood);
        return;
    }
    userCodeBusy_ = true;
    struct Answer {
        QString code, error;
    };
    // The job and its finishing callback share this object, so the result written by the job is
    // still there when the callback reads it.
    auto answer = std::make_shared<Answer>();
    engine_.jobs().run(
        "código de acesso IFood",
        [ifood, answer] {
            QString reason;
            if (ifood->client().UserCode(&reason))
                answer->code = ifood->client().lsIF.value("if_userCode");
            else
                answer->error = reason;
        },
        [this, answer] {
            userCodeBusy_ = false;
            // A job that left both fields empty still gets a failure message, so the window never
            // receives an empty code with no reason.
            if (answer->code.isEmpty() && answer->error.isEmpty())
                answer->error = "erro inesperado (veja os logs).";
            emit userCodeIF(answer->code,
                            answer->code.isEmpty() ? kUserCodeFailed + answer->error : QString());
        });
}

void SettingsEditor::validateAuthorizationIF(const QString& code) {
    // Blank and "0000000" are both rejected as an empty code.
    const QString authorization = code.trimmed();
    if (authorization.isEmpty() || authorization == "0000000") {
        emit authorizationSaved(false, kCodigoVazio);
        return;
    }
    try {
        auto db = db::connection();
        Transaction transaction(db);
        Sql row(db, "select COD from configplataformas where COD=1 for update;");
        row.exec();
        if (!row.next()) {
            emit authorizationSaved(false, kNoRow);
            return;
        }
        execSql(db, "update configplataformas set AUTHORIZATIONCODEIF=:code where COD=1;",
                {{":code", authorization}});
        transaction.commit();
    } catch (const DbError& e) {
        emit authorizationSaved(false, kSaveFailed + QString::fromUtf8(e.what()));
        return;
    }
    emit authorizationSaved(true, kSaved);
    // The token is fetched only after the commit, in a job with no finishing callback, so its
    // outcome is not signalled here.
    if (ifood::IfoodConnector* ifood = ifoodConnector(engine_))
        engine_.jobs().run("token IFood", [ifood] { ifood->client().TokenIF30(); });
}

void SettingsEditor::definirTempoDM(int entrega, int buscar) {
    // Requests are dropped while tempoBusy_ is set; the finishing callback clears it.
    if (tempoBusy_)
        return;
    Connector* deliveryMuch = engine_.connectors().find("DM");
    if (!deliveryMuch) {
        emit tempoDefinido(false, kNoDeliveryMuch);
        return;
    }
    tempoBusy_ = true;
    struct Answer {
        bool ran = false;
        std::optional<bool> taken;
    };
    auto answer = std::make_shared<Answer>();
    engine_.jobs().run(
        "tempo de entrega Delivery Much",
        [deliveryMuch, answer, entrega, buscar] {
            // An empty optional from setDeliveryTimes is reported as kNoDeliveryMuch; a value is
            // passed on as the success flag.
            answer->taken = deliveryMuch->setDeliveryTimes(entrega, buscar);
            answer->ran = true;
        },
        [this, answer] {
            tempoBusy_ = false;
            // ran is set only after setDeliveryTimes returns, so false means the job body did not
            // finish.
            if (!answer->ran)
                emit tempoDefinido(false, "Não foi possível definir os tempos no Delivery Much "
                                          "(veja os logs).");
            else if (!answer->taken)
                emit tempoDefinido(false, kNoDeliveryMuch);
            else
                emit tempoDefinido(*answer->taken, {});
        });
}

} // namespace vornic
