// The settings window against the private MariaDB and the fake iFood: what it loads, what
// "Salvar" writes (the row first, then the switches), the Delivery Much times and the iFood
// linking panel. VORNIC_SCREENSHOTS=<folder> saves a picture of every tab and linking page.
#include "windows/SettingsWindow.h"

#include "app/Engine.h"
#include "connectors/deliverydireto/DeliveryDiretoConnector.h"
#include "connectors/ifood/IfoodConnector.h"
#include "core/Settings.h"
#include "fakes/FakeIfood.h"
#include "store/Db.h"
#include "store/Sql.h"
#include "store/TextHelpers.h"
#include "support/FakeConnector.h"
#include "support/TempDir.h"
#include "support/TestDatabase.h"

#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QSpinBox>
#include <QStackedWidget>
#include <QTabWidget>
#include <QTest>
#include <functional>
#include <gtest/gtest.h>

using namespace vornic;
using vornic::sandbox::FakeIfood;
using vornic::test::TestDatabase;
using vornic::test::WorkDir;

namespace {

// The thirteen switch keys that "Salvar" writes to Setup.ini. sectionOf maps each key to its
// section so that the checks can read it back with LerIni.
const QStringList kSwitchKeys{
    "HABILITARALARMEPEDIDO", "HABILITARIF", "POLLINGIDEXCLUSIVO", "HABILITARDD", "HABILITARAA",
    "HABILITARDM",           "HABILITARMP", "HABILITARUE",        "HABILITARAD", "HABILITARAF",
    "HABILITARGD",           "HABILITARDI", "HABILITARMC"};

// An ini body that sets every one of those switches to S, each under its own section. A test that
// starts from it can see an untick-and-save turn each switch into N, or see a declined or failed
// save leave the file byte for byte as it was.
const QByteArray kAllOn = "[GERAL]\nHABILITARALARMEPEDIDO=S\n[IFOOD]\nHABILITARIF=S\n"
                          "POLLINGIDEXCLUSIVO=S\n[DELIVERYDIRETO]\nHABILITARDD=S\n"
                          "[ANOTAAI]\nHABILITARAA=S\n[DELIVERYMUCH]\nHABILITARDM=S\n"
                          "[MEUPEDIDO]\nHABILITARMP=S\n[UBEREATS]\nHABILITARUE=S\n"
                          "[AMODELIVERY]\nHABILITARAD=S\n[AIQFOME]\nHABILITARAF=S\n"
                          "[PARVELADELIVERY]\nHABILITARGD=S\n[DELIVERYINBOX]\nHABILITARDI=S\n"
                          "[MISTERCHEFF]\nHABILITARMC=S\n";

// Takes the section from settingSwitches() instead of repeating the section names here. A key that
// is not listed there yields an empty QString.
QString sectionOf(const QString& key) {
    for (const auto& s : settingSwitches())
        if (key == s.key)
            return s.section;
    return {};
}

// Reads one column of the COD=1 row straight from the database, bypassing the window, so checks
// see what was really stored. With no such row it returns an invalid QVariant, which reads as
// null, as an empty string or as 0.
QVariant column(const QString& name) {
    Sql query(db::connection(), "select * from configplataformas where COD=1;");
    query.exec();
    return query.next() ? query.value(name) : QVariant();
}

// A Delivery Much whose "Definir Tempo" answers as told.
class TimesConnector : public test::FakeConnector {
public:
    using FakeConnector::FakeConnector;
    // Records the two times as "entrega/buscar", so a test can check that both values arrived in
    // that order. It then returns whatever answer was set.
    std::optional<bool> setDeliveryTimes(int entrega, int buscar) override {
        sent = QString("%1/%2").arg(entrega).arg(buscar);
        return answer;
    }
    // Defaults to true. The Definir Tempo test sets false to have the connector refuse.
    std::optional<bool> answer = true;
    QString sent;
};

// The program as the operator runs it, on a scratch database, with the window open.
struct Program {
    // Members are built top to bottom and destroyed in reverse. The scratch database, the work
    // folder and the fake therefore exist before the engine and the window, and outlive them.
    TestDatabase database;
    WorkDir dir;
    FakeIfood fake;
    Engine engine;
    std::unique_ptr<TfrmConfig> window;
    // Every text the window would have shown in a box, and every question it asked. The hooks set
    // in the constructor capture them, so no real dialog ever opens.
    QStringList messages, questions;
    // What the question hook answers. save() also reads it to know whether an answer from the
    // Engine will come.
    bool answerYes = true;

    // ini is appended after the database section of Setup.ini. extra can register more connectors
    // before the engine starts. beforeStart is SQL run on the scratch database before the window
    // is built, so it shapes what the first load finds.
    explicit Program(const QByteArray& ini = "", const std::function<void(Engine&)>& extra = {},
                     const QString& beforeStart = {}) {
        // The fake must be listening before its baseUrl is written into the IFOOD endpoint.
        fake.start();
        // The ENDPOINTS section goes last, after the test's own ini text, and points IFOOD at the
        // fake.
        dir.write("Setup.ini", database.iniSection() + ini +
                                   "\n[ENDPOINTS]\nCONFIGREMOTA=http://127.0.0.1:1\nIFOOD=" +
                                   QByteArray::fromStdString(fake.baseUrl()) + "\n");
        // The two real connectors are registered before extra runs, so a connector added by a test
        // comes after them.
        engine.connectors().add<ifood::IfoodConnector>(ifood::descriptor());
        engine.connectors().add<deliverydireto::DeliveryDiretoConnector>(
            deliverydireto::descriptor());
        // extra runs before start(), so whatever it adds belongs to the engine that starts.
        if (extra)
            extra(engine);
        if (!beforeStart.isEmpty())
            database.run(beforeStart);
        // The window is built after beforeStart has run and before the engine starts.
        window = std::make_unique<TfrmConfig>(engine);
        // Replaces the operator's Yes/No question with a hook that records the text and returns
        // answerYes, so a test never blocks on a modal dialog.
        window->setQuestion([this](const QString&, const QString& text) {
            questions << text;
            return answerYes;
        });
        window->setMessageShower([this](const QString& text) { messages << text; });
        // The spy exists before start() is called, so a started signal is caught even if it comes
        // at once. wait() allows up to fifteen seconds.
        QSignalSpy started(&engine, &Engine::started);
        engine.start();
        EXPECT_TRUE(started.wait(15000));
        open();
    }
    // Stops the engine while the window still exists. The window is reset next, and the remaining
    // members are destroyed afterwards in reverse order.
    ~Program() {
        engine.stop();
        window.reset();
    }

    // Waits up to ten seconds until the load finished or a new message came, since a failed load
    // ends in a message rather than in loaded(). Counting from before keeps older messages from
    // ending the wait.
    void open() {
        const auto before = messages.size();
        window->show();
        QTRY_VERIFY_WITH_TIMEOUT(window->loaded() || messages.size() > before, 10000);
    }
    // Closing and showing again makes the window read the settings anew. Tests use this to see
    // what a save actually stored.
    void reopen() {
        window->close();
        open();
    }
    // Looks a child up by object name and records a failure when it is absent, so a misspelled
    // name shows up in the output. The null is still returned to the caller.
    template <typename W> W* find(const QString& name) const {
        W* widget = window->findChild<W*>(name);
        EXPECT_NE(widget, nullptr) << name.toStdString();
        return widget;
    }
    QCheckBox* box(const QString& name) const { return find<QCheckBox>(name); }
    QLineEdit* line(const QString& name) const { return find<QLineEdit>(name); }
    QPlainTextEdit* memo(const QString& name) const { return find<QPlainTextEdit>(name); }
    QSpinBox* spin(const QString& name) const { return find<QSpinBox>(name); }
    // Goes through QTest so the button reacts as to a real mouse. A disabled button ignores the
    // click, which one test relies on.
    void click(const QString& name) { QTest::mouseClick(find<QPushButton>(name), Qt::LeftButton); }
    // Clicks "Salvar" and waits for the Engine's answer (none comes when the operator says No).
    void save() {
        // Counted before the click, so the wait below needs a message that this save produced.
        const auto before = messages.size();
        click("btSalvarConfig");
        // With No, no answer comes, and waiting would only time out.
        if (answerYes)
            QTRY_VERIFY_WITH_TIMEOUT(messages.size() > before, 10000);
    }
    // The stacked panel of the linking steps. page() names its current page, for example TabItem1
    // for the first step.
    QStackedWidget* panel() const { return find<QStackedWidget>("TabControlUserCodeIF"); }
    QString page() const { return panel()->currentWidget()->objectName(); }
    // The footer is hidden while the linking panel is open. Tests use this to check that each way
    // of closing the panel brings it back.
    bool footerShown() const { return !find<QWidget>("rcRodape")->isHidden(); }

    // Does nothing unless VORNIC_SCREENSHOTS is set. Otherwise it creates the folder, lets pending
    // events repaint the window and saves a grab of it as config-<name>.png.
    void screenshot(const QString& name) const {
        const QString folder = qEnvironmentVariable("VORNIC_SCREENSHOTS");
        if (folder.isEmpty())
            return;
        QDir().mkpath(folder);
        QCoreApplication::processEvents();
        window->grab().save(folder + "/config-" + name + ".png");
    }
};

} // namespace

// No Program here and no engine start, only the widget tree right after construction.
TEST(SettingsWindow, OpensOnGeralWithEveryMarketplaceTabInOrder) {
    Engine engine;
    TfrmConfig window(engine);
    EXPECT_EQ(window.objectName(), "frmConfig");
    EXPECT_EQ(window.windowTitle(), "Configurações");
    const QStringList expected{
        "Geral",          "IFood",      "Delivery Direto", "Anota Ai", "Delivery Much",
        "Meu Pedido",     "Uber Eats",  "Amo Delivery",    "AiqFome",  "Parvela Delivery",
        "Delivery InBox", "MisterCheff"};
    // ASSERT, so that a wrong tab count stops the test before the tab-by-tab comparison.
    ASSERT_EQ(window.tabs()->count(), expected.size());
    for (int i = 0; i < expected.size(); ++i)
        EXPECT_EQ(window.tabs()->tabText(i), expected[i]);
    EXPECT_EQ(window.tabs()->currentIndex(), 0);
    // Both the linking panel and the login group start hidden.
    EXPECT_TRUE(window.findChild<QWidget*>("TabControlUserCodeIF")->isHidden());
    EXPECT_TRUE(window.findChild<QWidget*>("grpLoginIF")->isHidden());
    // Nothing read yet: a save now would blank the row.
    EXPECT_FALSE(window.findChild<QPushButton*>("btSalvarConfig")->isEnabled());
}

// Each case gets a fresh Program with its own ini, edits the open window, saves and checks. The
// Setup.ini read just before the save lets a check show that a declined or failed save left the
// file unchanged.
TEST(SettingsWindow, SaveCases) {
    REQUIRE_TEST_DATABASE();
    using W = Program;
    const struct Case {
        const char* name;
        QByteArray ini;
        std::function<void(W&)> edit;
        std::function<void(W&, const QByteArray& iniBefore)> check;
        // Defaults to true. Only the "answering No" case sets it to false.
        bool answerYes = true;
    } cases[] = {
        {"every box unticked writes N for all thirteen switches", kAllOn,
         [](W& w) {
             // Unticks every check box in the window, not only the listed ones, so all thirteen
             // switches must come out N.
             for (QCheckBox* box : w.window->findChildren<QCheckBox*>())
                 box->setChecked(false);
         },
         [](W& w, const QByteArray&) {
             EXPECT_EQ(w.messages.last(), "Configurações salvas com sucesso!");
             // Each key is read from its own section, which also checks that each switch was
             // written under the right heading.
             for (const QString& key : kSwitchKeys)
                 EXPECT_EQ(LerIni(sectionOf(key), key), "N") << key.toStdString();
         }},
        {"every box ticked writes S; only exactly S loads ticked",
         "[UBEREATS]\nHABILITARUE=S\n[MEUPEDIDO]\nHABILITARMP=s\n",
         [](W& w) {
             // Loading is strict. HABILITARUE=S loads ticked, while a lowercase s for HABILITARMP
             // and an absent HABILITARIF both load unticked.
             EXPECT_TRUE(w.box("cbHabilitarUE")->isChecked());
             EXPECT_FALSE(w.box("cbHabilitarMP")->isChecked());
             EXPECT_FALSE(w.box("cbHabilitarIF")->isChecked());
             // Twelve names. cbHabilitarUE is already ticked, so all thirteen boxes are ticked
             // before the save.
             for (const char* name :
                  {"cbAlarmePedido", "cbHabilitarIF", "cbPollingIdExclusivo", "cbHabilitarDD",
                   "cbHabilitarAA", "cbHabilitarDM", "cbHabilitarMP", "cbHabilitarAD",
                   "cbHabilitarAF", "cbHabilitarGD", "cbHabilitarDI", "cbHabilitarMC"})
                 w.box(name)->setChecked(true);
         },
         [](W& w, const QByteArray&) {
             for (const QString& key : kSwitchKeys)
                 EXPECT_EQ(LerIni(sectionOf(key), key), "S") << key.toStdString();
             // After the save, MP reloads ticked because the file now holds an exact S.
             w.reopen();
             EXPECT_TRUE(w.box("cbHabilitarMP")->isChecked());
         }},
        {"the Meu Pedido password is stored scrambled and shown in clear", "",
         [](W& w) { w.line("edSenhaMP")->setText("Pão#1 ÿ"); },
         [](W& w, const QByteArray&) {
             // The stored value must differ from the typed text and must not be empty.
             // AdicionaDados with "D" turns it back into the typed text, accented and non-ASCII
             // characters included.
             const QString stored = column("SENHAMP").toString();
             EXPECT_NE(stored, "Pão#1 ÿ");
             EXPECT_FALSE(stored.isEmpty());
             EXPECT_EQ(AdicionaDados("D", stored), "Pão#1 ÿ");
             // The field is cleared before reopening, so the text seen afterwards can only have
             // come from the database.
             w.line("edSenhaMP")->clear();
             w.reopen();
             EXPECT_EQ(w.line("edSenhaMP")->text(), "Pão#1 ÿ");
         }},
        {"the pick-up time is the one kept", "",
         [](W& w) {
             // Two spin boxes feed one column. TEMPODELIVERY receives the pick-up time 25, not the
             // delivery time 40, and on reload both boxes show 25.
             w.spin("spTempoEntrega")->setValue(40);
             w.spin("spTempoBuscar")->setValue(25);
         },
         [](W& w, const QByteArray&) {
             EXPECT_EQ(column("TEMPODELIVERY").toInt(), 25);
             w.reopen();
             EXPECT_EQ(w.spin("spTempoEntrega")->value(), 25);
             EXPECT_EQ(w.spin("spTempoBuscar")->value(), 25);
         }},
        {"answering No changes nothing", kAllOn,
         [](W& w) {
             // Also set from c.answerYes by the loop just before save(), so both settings agree at
             // false.
             w.answerYes = false;
             w.box("cbHabilitarIF")->setChecked(false);
             w.line("edLoginDD")->setText("nao@salvar");
         },
         [](W& w, const QByteArray& iniBefore) {
             // Exactly one question was asked, and it had this text.
             EXPECT_EQ(w.questions, QStringList{"Salvar as configurações?"});
             QTest::qWait(300); // nothing is queued; give a wrong save the time to show
             EXPECT_TRUE(w.messages.isEmpty());
             // Compared byte for byte with the file as it stood just before save().
             EXPECT_EQ(w.dir.read("Setup.ini"), iniBefore);
             EXPECT_TRUE(column("EMAILDD").toString().isEmpty());
         },
         false},
        {"the alarm follows the box at once", "",
         [](W& w) {
             // Read before the box is ticked; the check reads the flag again after the save.
             EXPECT_FALSE(w.engine.HabilitarAlarmePedido);
             w.box("cbAlarmePedido")->setChecked(true);
         },
         [](W& w, const QByteArray&) { EXPECT_TRUE(w.engine.HabilitarAlarmePedido); }},
        {"logins and the Anota AI token reach the marketplaces without a restart", "",
         [](W& w) {
             w.line("edLoginDD")->setText("loja@dd.com.br");
             w.line("edSenhaDD")->setText("segredo");
             w.line("edIdLojaDD")->setText("4321");
             w.memo("MemoTokenAA")->setPlainText("token-aa-novo");
         },
         [](W& w, const QByteArray&) {
             // Reads the DD connector's own settings view instead of the database, so the new
             // login must have reached the running connector.
             const auto dd = w.engine.connectors().find("DD")->context().settings();
             EXPECT_EQ(dd->column("EMAILDD"), "loja@dd.com.br");
             EXPECT_EQ(dd->column("SENHADD"), "segredo");
             EXPECT_EQ(dd->column("IDLOJADD"), "4321");
             // The token is looked up in the engine's lsToken under aa_access_token.
             EXPECT_EQ(w.engine.lsToken.value("aa_access_token"), "token-aa-novo");
         }},
        {"quotes, backslashes, accents and line breaks are stored intact", "",
         [](W& w) {
             // Each value carries a different escaping hazard: an apostrophe and an accent, a
             // double quote with a backslash, an embedded line break, and SQL text. All four must
             // come back verbatim.
             w.line("edEmailAF")->setText("Ana D'Ávila");
             w.memo("MemoTokenAA")->setPlainText("tok\"en\\");
             w.memo("MemoIdLojaIF")->setPlainText("id-1,\nid-2");
             w.memo("MemoIdLojaMC")->setPlainText("'; drop table configplataformas; --");
         },
         [](W& w, const QByteArray&) {
             // LOGINAF is the column fed from edEmailAF.
             EXPECT_EQ(column("LOGINAF").toString(), "Ana D'Ávila");
             EXPECT_EQ(column("TOKENAA").toString(), "tok\"en\\");
             EXPECT_EQ(column("IDLOJAIF").toString(), "id-1,\nid-2");
             EXPECT_EQ(column("IDLOJAMC").toString(), "'; drop table configplataformas; --");
             // Reopening checks the load path as well as the write.
             w.reopen();
             EXPECT_EQ(w.line("edEmailAF")->text(), "Ana D'Ávila");
         }},
        {"a database error saves no switch and says why", "",
         [](W& w) {
             // The ticked box gives the save a switch to write. The renamed table then makes the
             // row update fail, and Setup.ini must stay unchanged, which shows that no switch is
             // written when the row fails.
             w.box("cbHabilitarIF")->setChecked(true);
             w.database.run("rename table configplataformas to configplataformas_fora;");
         },
         [](W& w, const QByteArray& iniBefore) {
             EXPECT_TRUE(w.messages.last().startsWith("Não foi possível salvar as "
                                                      "configurações: "))
                 << w.messages.last().toStdString();
             EXPECT_EQ(w.dir.read("Setup.ini"), iniBefore);
             EXPECT_TRUE(w.find<QPushButton>("btSalvarConfig")->isEnabled()); // may try again
         }},
        {"a value longer than its column saves nothing", "",
         [](W& w) {
             w.box("cbHabilitarDD")->setChecked(true);
             // 210 characters in all. The save fails on this value, and neither the ticked switch
             // nor the login is written.
             w.line("edLoginDD")->setText(QString(200, 'a') + "@dd.com.br");
         },
         [](W& w, const QByteArray& iniBefore) {
             EXPECT_TRUE(w.messages.last().startsWith("Não foi possível salvar"));
             EXPECT_EQ(w.dir.read("Setup.ini"), iniBefore);
             EXPECT_TRUE(column("EMAILDD").toString().isEmpty());
         }},
        {"no settings row: nothing saved, the operator told", "",
         [](W& w) {
             w.box("cbHabilitarDD")->setChecked(true);
             // The row is deleted after the window has loaded it, so the save finds nothing to
             // update.
             w.database.run("delete from configplataformas;");
         },
         [](W& w, const QByteArray& iniBefore) {
             EXPECT_EQ(w.messages.last(),
                       "Registro de configurações não encontrado; nada foi salvo.");
             EXPECT_EQ(w.dir.read("Setup.ini"), iniBefore);
             Sql count(db::connection(), "select count(*) from configplataformas;");
             count.exec();
             ASSERT_TRUE(count.next());
             EXPECT_EQ(count.value(0).toInt(), 0); // not created from here
         }},
        {"a password the scrambling cannot take saves nothing", "",
         [](W& w) {
             w.box("cbHabilitarMP")->setChecked(true);
             w.line("edEmailMP")->setText("loja@mp.com.br");
             // The save rejects the "€" in this password. The message names the character, and
             // neither the email nor the switch is written.
             w.line("edSenhaMP")->setText("senha€");
         },
         [](W& w, const QByteArray& iniBefore) {
             EXPECT_TRUE(w.messages.last().startsWith("Não foi possível salvar"));
             EXPECT_TRUE(w.messages.last().contains("€"));
             EXPECT_EQ(w.dir.read("Setup.ini"), iniBefore);
             EXPECT_TRUE(column("EMAILMP").toString().isEmpty());
         }},
    };
    // SCOPED_TRACE tags each failure with the case name, since every case runs in this one test.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Program w(c.ini);
        ASSERT_TRUE(w.window->loaded());
        c.edit(w);
        // The snapshot is taken after edit, so only the save itself is measured against it.
        const QByteArray iniBefore = w.dir.read("Setup.ini");
        w.answerYes = c.answerYes;
        w.save();
        c.check(w, iniBefore);
    }
}

// Settings that could not be read must not be saved over the row as empty fields.
TEST(SettingsWindow, ASettingsReadThatFailedCannotBeSaved) {
    REQUIRE_TEST_DATABASE();
    // beforeStart puts a known login into the row and then hides the table, so the first load
    // fails while the data stays intact for later.
    Program w("", {},
              "update configplataformas set EMAILDD='loja@dd.com.br';"
              "rename table configplataformas to configplataformas_fora;");
    ASSERT_FALSE(w.messages.isEmpty());
    EXPECT_TRUE(w.messages.first().startsWith("Não foi possível carregar as configurações: "));
    EXPECT_FALSE(w.window->loaded());
    // The button is disabled, so the click below reaches nothing and no question is asked.
    EXPECT_FALSE(w.find<QPushButton>("btSalvarConfig")->isEnabled());
    w.click("btSalvarConfig");
    EXPECT_TRUE(w.questions.isEmpty());
    // Once the table is restored, reopening loads normally and brings back the seeded login.
    w.database.run("rename table configplataformas_fora to configplataformas;");
    w.reopen();
    EXPECT_TRUE(w.window->loaded());
    EXPECT_EQ(w.line("edLoginDD")->text(), "loja@dd.com.br");
}

TEST(SettingsWindow, DefinirTempoSendsBothTimesAndSavesOnlyWhenDeliveryMuchTookThem) {
    REQUIRE_TEST_DATABASE();
    const struct {
        const char* name;
        int connector; // 0 none in the build, 1 one without times, 2 times taken, 3 refused
        bool saved;
        const char* message;
    } cases[] = {
        {"no Delivery Much in this build", 0, false,
         "Plataforma Delivery Much não disponível nesta versão."},
        {"a Delivery Much without the times", 1, false,
         "Plataforma Delivery Much não disponível nesta versão."},
        {"taken", 2, true, "Configurações salvas com sucesso!"},
        {"refused", 3, false, nullptr},
    };
    // Each case builds its own Program. Through extra, it either adds no DM connector or registers
    // one of the variants before the engine starts.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Stays null unless the case adds a TimesConnector, in which case the check on sent is
        // made.
        TimesConnector* times = nullptr;
        Program w("", [&](Engine& engine) {
            if (c.connector == 1)
                test::FakeConnector::add(engine.connectors(), "DM");
            if (c.connector >= 2) {
                // add returns a reference to the stored connector. Its address is kept so the test
                // can set answer and read sent.
                times = &engine.connectors().add<TimesConnector>(test::testDescriptor("DM"));
                times->answer = c.connector == 2;
            }
        });
        // The times 45 and 20 must arrive as "45/20". Only on success is the kept time the pick-up
        // 20; otherwise TEMPODELIVERY stays at 40.
        w.spin("spTempoEntrega")->setValue(45);
        w.spin("spTempoBuscar")->setValue(20);
        w.box("cbHabilitarDM")->setChecked(true);
        w.click("btDefinirTempo");
        EXPECT_FALSE(w.find<QPushButton>("btDefinirTempo")->isEnabled()); // while it works
        // The button comes back enabled once the attempt ends, whatever its outcome.
        QTRY_VERIFY_WITH_TIMEOUT(w.find<QPushButton>("btDefinirTempo")->isEnabled(), 10000);
        // Only a save produces a message to wait for. The short wait afterwards gives any
        // unexpected message time to arrive.
        if (c.saved)
            QTRY_VERIFY_WITH_TIMEOUT(!w.messages.isEmpty(), 10000);
        QTest::qWait(200);
        if (times) {
            EXPECT_EQ(times->sent, "45/20");
        }
        // The save question comes only after the connector took the times, so one question means
        // the save ran.
        EXPECT_EQ(w.questions.size(), c.saved ? 1 : 0);
        // When nothing was saved, the key is still absent and reads as an empty string.
        EXPECT_EQ(LerIni("DELIVERYMUCH", "HABILITARDM"), c.saved ? "S" : "");
        EXPECT_EQ(column("TEMPODELIVERY").toInt(), c.saved ? 20 : 40);
        if (c.message)
            EXPECT_EQ(w.messages.value(0), c.message);
        else
            EXPECT_TRUE(w.messages.isEmpty());
    }
}

// Walks the three-step linking panel against the fake: request a user code, copy it, then validate
// the code the fake ties to it. It ends with a token exchanged and stored.
TEST(SettingsWindow, LinkingWithIfoodFromCodeToToken) {
    REQUIRE_TEST_DATABASE();
    // Old link values are seeded so that the test can see a code request clear them.
    Program w("", {},
              "update configplataformas set TOKENIF='velho', "
              "REFRESHTOKENIF='velho-r', AUTHORIZATIONCODEIF='velho-a';");
    // Goes through every tab for screenshots, which do nothing without VORNIC_SCREENSHOTS. Tab 1
    // is selected afterwards.
    for (int i = 0; i < w.window->tabs()->count(); ++i) {
        w.window->tabs()->setCurrentIndex(i);
        // The index is padded to two decimal digits, so the files sort in tab order.
        w.screenshot(QString("tab%1-%2")
                         .arg(i, 2, 10, QChar('0'))
                         .arg(w.window->tabs()->currentWidget()->objectName()));
    }
    w.window->tabs()->setCurrentIndex(1);

    // Opening the panel hides the footer and starts on the first page.
    w.click("btIniciarProcessoUserCodeIF");
    EXPECT_FALSE(w.panel()->isHidden());
    EXPECT_FALSE(w.footerShown());
    EXPECT_EQ(w.page(), "TabItem1");
    w.screenshot("link1");

    w.click("btSolicitarAutorizacao");
    EXPECT_FALSE(w.find<QPushButton>("btSolicitarAutorizacao")->isEnabled()); // while it works
    // The second page appears once the fake has answered with a user code.
    QTRY_COMPARE_WITH_TIMEOUT(w.page(), QString("TabItem2"), 10000);
    const QString userCode = w.line("edUserCode")->text();
    ASSERT_FALSE(userCode.isEmpty());
    // The fake's authorization code for that user code is what the operator types on the third
    // page.
    const std::string authorization = w.fake.authorizationCodeFor(userCode.toStdString());
    EXPECT_FALSE(authorization.empty()); // the fake's own code
    // A code request stores the user code and a verifier in the row, and nulls the four columns of
    // the previous link.
    EXPECT_EQ(column("USERCODEIF").toString(), userCode);
    const QString verifier = column("AUTHORIZATIONCODEVERIFIERIF").toString();
    EXPECT_FALSE(verifier.isEmpty());
    for (const char* cleared :
         {"TOKENIF", "REFRESHTOKENIF", "DATAEXPIRATOKENIF", "AUTHORIZATIONCODEIF"})
        EXPECT_TRUE(column(cleared).isNull()) << cleared;

    // Copying puts the code on the clipboard and relabels the button.
    w.click("btCopiarUserCodeIF");
    EXPECT_EQ(QApplication::clipboard()->text(), userCode);
    EXPECT_EQ(w.find<QPushButton>("btCopiarUserCodeIF")->text(), "Código Copiado!");
    w.screenshot("link2");

    w.click("btAvancar");
    EXPECT_EQ(w.page(), "TabItem3");
    // A wrong code and an empty field get the same single message, stay on page three and store
    // nothing.
    for (const QString& typed : {QString("0000000"), QString()}) {
        w.messages.clear();
        w.line("edUserCodeRecebido")->setText(typed);
        w.click("btValidarUserCode");
        EXPECT_EQ(w.messages, QStringList{"O Código de autorização do IFood precisa ser "
                                          "preenchido!"});
        EXPECT_EQ(w.page(), "TabItem3");
    }
    // The short wait lets any queued write land before the check that AUTHORIZATIONCODEIF is still
    // null.
    QTest::qWait(100);
    EXPECT_TRUE(column("AUTHORIZATIONCODEIF").isNull());
    w.screenshot("link3");

    w.messages.clear();
    w.line("edUserCodeRecebido")->setText(QString::fromStdString(authorization));
    w.click("btValidarUserCode");
    // The right code ends in exactly one message. The panel closes, the footer returns, the panel
    // is back on page one and the code is stored.
    QTRY_VERIFY_WITH_TIMEOUT(!w.messages.isEmpty(), 10000);
    EXPECT_EQ(w.messages, QStringList{"Configurações salvas com sucesso!"});
    EXPECT_TRUE(w.panel()->isHidden());
    EXPECT_TRUE(w.footerShown());
    EXPECT_EQ(w.page(), "TabItem1");
    EXPECT_EQ(column("AUTHORIZATIONCODEIF").toString().toStdString(), authorization);
    // The token may arrive after the message, so the column is polled until it equals the fake's
    // access token.
    QTRY_COMPARE_WITH_TIMEOUT(column("TOKENIF").toString(),
                              QString::fromStdString(w.fake.accessToken()), 10000);
    bool grantSeen = false;
    // Scans every request the fake received for a token call whose body is an authorization_code
    // grant carrying the verifier stored at the first step.
    for (const auto& r : w.fake.requests())
        if (r.path == "/authentication/v1.0/oauth/token")
            grantSeen =
                grantSeen || (r.body.find("grantType=authorization_code") != std::string::npos &&
                              r.body.find("authorizationCodeVerifier=" + verifier.toStdString()) !=
                                  std::string::npos);
    EXPECT_TRUE(grantSeen);
}

// A failed request for the code must not unlink a working store.
TEST(SettingsWindow, AFailedCodeRequestKeepsTheStoredLink) {
    REQUIRE_TEST_DATABASE();
    const struct {
        const char* name;
        std::function<void(FakeIfood&)> fault;
    } cases[] = {
        {"server error",
         [](FakeIfood& f) { f.failNext("/authentication/v1.0/oauth/userCode", 500); }},
        {"malformed answer",
         [](FakeIfood& f) { f.malformNext("/authentication/v1.0/oauth/userCode"); }},
        {"answer without a code",
         [](FakeIfood& f) { f.failNext("/authentication/v1.0/oauth/userCode", 200, "{}"); }},
        {"iFood unreachable", [](FakeIfood& f) { f.stop(); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A working link is seeded first, and every one of its columns must survive the failed
        // request.
        Program w("", {},
                  "update configplataformas set TOKENIF='vivo', "
                  "REFRESHTOKENIF='vivo-r', AUTHORIZATIONCODEIF='vivo-a', "
                  "USERCODEIF='ABCD-123';");
        c.fault(w.fake);
        w.click("btIniciarProcessoUserCodeIF");
        w.click("btSolicitarAutorizacao");
        QTRY_VERIFY_WITH_TIMEOUT(!w.messages.isEmpty(), 15000);
        EXPECT_TRUE(
            w.messages.first().startsWith("Não foi possível obter o Código de Acesso do IFood: "))
            << w.messages.first().toStdString();
        // The panel stays on page one with the button enabled for another try and no code shown.
        EXPECT_EQ(w.page(), "TabItem1");
        EXPECT_TRUE(w.find<QPushButton>("btSolicitarAutorizacao")->isEnabled());
        EXPECT_TRUE(w.line("edUserCode")->text().isEmpty());
        EXPECT_EQ(column("TOKENIF").toString(), "vivo");
        EXPECT_EQ(column("REFRESHTOKENIF").toString(), "vivo-r");
        EXPECT_EQ(column("AUTHORIZATIONCODEIF").toString(), "vivo-a");
        EXPECT_EQ(column("USERCODEIF").toString(), "ABCD-123");
        // Only the server-error case is pictured, as link1-erro.
        if (std::string(c.name) == "server error")
            w.screenshot("link1-erro");
        // Closing from page one after an error brings the footer back.
        w.click("btCloseUserCodeIF");
        EXPECT_TRUE(w.panel()->isHidden());
        EXPECT_TRUE(w.footerShown());
    }
}

// Needs no database and no engine start, only the wiring of each page's close button.
TEST(SettingsWindow, EveryCloseButtonOfThePanelBringsTheFooterBack) {
    Engine engine;
    TfrmConfig window(engine);
    auto* panel = window.findChild<QStackedWidget*>("TabControlUserCodeIF");
    const struct {
        int page;
        const char* close;
    } cases[] = {{0, "btCloseUserCodeIF"}, {1, "rcCloseUserCodeIF2"}, {2, "rcCloseUserCodeIF3"}};
    // Each round reopens the panel, which hides the footer, jumps straight to a page and clicks
    // that page's own close button. Each button must hide the panel and show the footer again.
    for (const auto& c : cases) {
        QTest::mouseClick(window.findChild<QPushButton*>("btIniciarProcessoUserCodeIF"),
                          Qt::LeftButton);
        EXPECT_TRUE(window.findChild<QWidget*>("rcRodape")->isHidden());
        panel->setCurrentIndex(c.page);
        QTest::mouseClick(window.findChild<QPushButton*>(c.close), Qt::LeftButton);
        EXPECT_TRUE(panel->isHidden()) << c.close;
        EXPECT_FALSE(window.findChild<QWidget*>("rcRodape")->isHidden()) << c.close;
    }
}
