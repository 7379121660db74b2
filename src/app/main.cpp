#include "app/CommandLine.h"
#include "app/Connectors.h"
#include "app/Console.h"
#include "app/Engine.h"
#include "app/LiveUpdater.h"
#include "app/MainWindow.h"
#include "app/SingleInstance.h"
#include "core/TimeScale.h"
#include "windows/LiveUpdateWindow.h"
#include "windows/LogsWindow.h"

#include <QApplication>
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

    Engine engine;
    registerConnectors(engine.connectors());
    return cl.headless ? runHeadless(engine) : runWindows(engine, cl);
}
