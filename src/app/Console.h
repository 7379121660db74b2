#pragma once
// The console front end of `vornic --headless`: log lines and operator messages on standard
// output, nothing waits for an answer, and SIGINT/SIGTERM quit the event loop. An operator
// message that comes again within a minute of its printed line is counted, not printed: the
// count follows once, as "[Mensagem] text (repetida N vezes)", when that minute is over, and
// counting goes on while it keeps coming. A night offline prints a line a minute instead of one
// per token tick; a message quiet for a minute is printed again in full. The text is written
// by a thread of its own (StdoutWriter), so a slow disk never holds the console's thread.

#include "app/StdoutWriter.h"

#include <QElapsedTimer>
#include <QObject>
#include <QString>
#include <map>

class QTimer;

namespace vornic {

class Engine;
class LogBook;

class Console : public QObject {
    Q_OBJECT
public:
    static constexpr int kRepeatWindowMs = 60000;

    explicit Console(Engine& engine, QObject* parent = nullptr,
                     int repeatWindowMs = kRepeatWindowMs);
    // Prints the log lines not printed yet and the repeats still counted.
    ~Console() override;

    // Messages printed within their window, whose repeats are being counted.
    int countedMessages() const { return int(repeats_.size()); }

    // Returns once everything printed so far is on standard output.
    void waitWritten() { out_.waitWritten(); }

    // Routes SIGINT and SIGTERM to QCoreApplication::quit through a self-pipe.
    static void quitOnSignals();

private:
    void print(const QString& text);
    void message(const QString& line);
    // Prints the count of each message whose window is over (all of them when all is set).
    void flushRepeats(bool all);

    struct Repeats {
        qint64 since = 0; // when the line or its last count was printed
        int count = 0;    // occurrences since then
    };
    LogBook& logs_;
    StdoutWriter out_;
    int repeatWindowMs_;
    QElapsedTimer clock_;
    QTimer* flushTimer_ = nullptr;
    std::map<QString, Repeats> repeats_;
};

} // namespace vornic
