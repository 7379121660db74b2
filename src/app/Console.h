#pragma once
// The console front end of `vornic --headless`: log lines and operator messages on standard
// output, nothing waits for an answer, and SIGINT/SIGTERM quit the event loop.

#include <QObject>

namespace vornic {

class Engine;

class Console : public QObject {
    Q_OBJECT
public:
    explicit Console(Engine& engine, QObject* parent = nullptr);

    // Routes SIGINT and SIGTERM to QCoreApplication::quit through a self-pipe.
    static void quitOnSignals();

private:
    void print(const QString& text);
};

} // namespace vornic
