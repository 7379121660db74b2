#include "app/CommandLine.h"
#include "app/Connectors.h"
#include "app/Console.h"
#include "app/Engine.h"
#include "app/LiveUpdater.h"
#include "app/MainWindow.h"
#include "app/SingleInstance.h"
#include "core/StallProbe.h"
#include "core/TimeScale.h"
#include "windows/ItemCheckWindow.h"
#include "windows/JsonTestWindow.h"
#include "windows/LiveUpdateWindow.h"
#include "windows/LogsWindow.h"
#include "windows/SettingsWindow.h"

#include <QApplication>
#include <QTimer>
#include <cstdio>
#include <memory>

using namespace vornic;

namespace {

int runHeadless(Engine& engine) {
    Console console(engine);
    engine.liveUpdate().setHeadless(true); // an update found is logged, never applied
    engine.start();
    QMetaObject::invokeMethod(&engine.liveUpdate(), &LiveUpdater::ChecarAtualizacao,
                              Qt::QueuedConnection);
    QCoreApplication::exec();
    engine.stop();
    return 0;
}

int runWindows(Engine& engine, const CommandLine& cl) {
    TfrmInicial main(engine);
    if (cl.afterUpdate)
        main.setWindowTitle(QString(TfrmInicial::kCaption) + " - Atualizado");
    TfrmLogs logs(engine);
    logs.setAttribute(Qt::WA_QuitOnClose, false); // closing the main window ends the program
    QObject::connect(&main, &TfrmInicial::logsRequested, &logs,
                     [&logs] { logs.showTab(LogList::Geral); });
    QObject::connect(&main, &TfrmInicial::orderLogsRequested, &logs,
                     [&logs, &engine](const QString& platform) {
                         // Descriptors do not change once the Engine runs.
                         logs.showOrderLogs(engine.connectors().find(platform));
                     });
    // The support windows, made hidden at start and shown on request.
    TfrmTesteJson jsonTest(engine);
    TfrmConferenciaItens itemCheck;
    for (QWidget* w : {static_cast<QWidget*>(&jsonTest), static_cast<QWidget*>(&itemCheck)})
        w->setAttribute(Qt::WA_QuitOnClose, false);
    const auto raise = [](QWidget* w) {
        w->show();
        w->raise();
        w->activateWindow();
    };
    QObject::connect(&main, &TfrmInicial::jsonTestRequested, &jsonTest, [&] { raise(&jsonTest); });
    QObject::connect(&main, &TfrmInicial::itemCheckRequested, &itemCheck, [&] {
        raise(&itemCheck);
        itemCheck.VerificarItens();
    });
    TfrmConfig config(engine);
    config.setAttribute(Qt::WA_QuitOnClose, false);
    QObject::connect(&main, &TfrmInicial::settingsRequested, &config, [&] { raise(&config); });
    TfrmLiveUpdate update(engine.liveUpdate(), &main);
    main.showMaximized();
    engine.start();
    // The check when the main window is first shown, once start-up has read the settings.
    QMetaObject::invokeMethod(&engine.liveUpdate(), &LiveUpdater::ChecarAtualizacao,
                              Qt::QueuedConnection);
    QApplication::exec();
    engine.stop();
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    QStringList args;
    for (int i = 1; i < argc; ++i)
        args << QString::fromLocal8Bit(argv[i]);
    CommandLine cl = CommandLine::parse(args);
    if (!cl.error.isEmpty()) {
        std::fprintf(stderr, "vornic: %s\n", qPrintable(cl.error));
        return 2;
    }
    setTimeScale(cl.timeScale);
    if (!cl.headless && qEnvironmentVariableIsEmpty("DISPLAY") &&
        qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY") &&
        qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        // A server without a screen: run the integration on the console instead of failing.
        std::fprintf(stderr, "vornic: sem tela disponível; rodando sem janelas (--headless)\n");
        cl.headless = true;
    }

    std::unique_ptr<QCoreApplication> app;
    if (cl.headless)
        app = std::make_unique<QCoreApplication>(argc, argv);
    else
        app = std::make_unique<QApplication>(argc, argv);
    QCoreApplication::setApplicationName("Vornic");

    SingleInstance instance;
    if (cl.afterUpdate) {
        instance.acquireUpdated();
    } else if (!instance.acquireMain() || instance.updatedInstanceRunning()) {
        return 0; // another Vornic is running: end silently
    }
    Console::quitOnSignals();

    // The stall probe lives on the window thread (the console's thread when headless) and
    // prints its figures every minute and once more at the end.
    std::unique_ptr<StallProbe> probe;
    if (cl.probe) {
        probe = std::make_unique<StallProbe>();
        auto* every = new QTimer(probe.get());
        QObject::connect(every, &QTimer::timeout, probe.get(),
                         [&probe] { probe->printReport(false); });
        every->start(60000);
        probe->start();
    }

    Engine engine;
    registerConnectors(engine.connectors());
    const int rc = cl.headless ? runHeadless(engine) : runWindows(engine, cl);
    if (probe)
        probe->printReport(true);
    return rc;
}
