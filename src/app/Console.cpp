/*
 * Prints the Engine's log lines, operator messages, tray alerts and start-up line to standard
 * output through the StdoutWriter. A new operator message is printed and entered in repeats_ with
 * its time. Later identical messages only raise its count until flushTimer_ finds the window over
 * and prints the count. SIGINT and SIGTERM reach the event loop through a self-pipe: the handler
 * writes one byte and a socket notifier on the other end quits the application.
 */
#include "app/Console.h"

#include "app/Engine.h"
#include "desk/OrderDesk.h"

#include <QCoreApplication>
#include <QSocketNotifier>
#include <QTimer>
#include <algorithm>
#include <csignal>
#include <fcntl.h>
#include <unistd.h>

namespace vornic {

namespace {

// Indexes the table by the enum's integer value, so the names must stay in LogList order and list
// must be below kLogListCount.
const char* tabName(LogList list) {
    static const char* names[kLogListCount] = {
        "Geral",    "IFood",     "DeliveryDireto", "AnotaAi", "DeliveryMuch",
        "UberEats", "MeuPedido", "AmoDelivery",    "AiqFome", "ParvelaDelivery"};
    return names[static_cast<int>(list)];
}

// Read end at index 0 and write end at index 1, both -1 until quitOnSignals creates the pipe.
int signalPipe[2] = {-1, -1};

// The handler only writes one byte, because write may be called from a signal handler and Qt may
// not. The write end is non-blocking, so a full pipe fails the write instead of blocking.
void onSignal(int) {
    char byte = 1;
    [[maybe_unused]] auto n = ::write(signalPipe[1], &byte, 1);
}

} // namespace

Console::Console(Engine& engine, QObject* parent, int repeatWindowMs)
    : QObject(parent), logs_(engine.logs()), repeatWindowMs_(repeatWindowMs),
      flushTimer_(new QTimer(this)) {
    clock_.start();
    // A quarter of the window, at least 10 ms: the default 60000 gives 15000 ms, so a count prints
    // at most about 15 s after its window ends.
    flushTimer_->setInterval(std::max(10, repeatWindowMs_ / 4));
    connect(flushTimer_, &QTimer::timeout, this, [this] { flushRepeats(false); });
    connect(&engine.logs(), &LogBook::linesAdded, this,
            [this](LogList list, const QStringList& lines) {
                // A batch of lines becomes one text with the tab name on each line; chop drops the
                // last newline because print adds one.
                QString text;
                for (const QString& line : lines)
                    text += QString("[%1] %2\n").arg(tabName(list), line);
                text.chop(1);
                print(text);
            });
    connect(&engine, &Engine::operatorMessage, this,
            [this](const QString& text) { message("[Mensagem] " + text); });
    connect(&engine.desk(), &OrderDesk::boxRequested, this,
            [this](const QString& title, const QString& text) {
                message("[Mensagem] " + title + ": " + text);
            });
    connect(&engine, &Engine::trayAlert, this, [this](const QString& title, const QString& text) {
        // Pending log lines go out first, so the alert follows the lines logged before it.
        logs_.announcePending();
        print("[Alerta] " + title + ": " + text);
    });
    connect(&engine, &Engine::started, this, [this](const StartupState& s) {
        print(QString("[Início] Vornic %1 - %2 - %3 - Aceitar Auto. (%4)")
                  .arg(s.versionLabel, s.serverLabel, s.checkIntervalLabel,
                       s.autoAccept ? "Ativado" : "Desativado"));
    });
}

Console::~Console() {
    // flushRepeats(true) prints the counts whose windows are still open as well, so no counted
    // repeat is lost at exit.
    logs_.announcePending();
    flushRepeats(true);
}

void Console::message(const QString& line) {
    // The key is the full text, prefix included, so only an exact repeat is counted.
    auto it = repeats_.find(line);
    if (it != repeats_.end()) {
        ++it->second.count;
        return;
    }
    logs_.announcePending(); // the lines logged before the message come first
    print(line);
    // Count 0: the printed line itself is not a repeat.
    repeats_[line] = Repeats{clock_.elapsed(), 0};
    if (!flushTimer_->isActive())
        flushTimer_->start();
}

void Console::flushRepeats(bool all) {
    const qint64 now = clock_.elapsed();
    for (auto it = repeats_.begin(); it != repeats_.end();) {
        // Entries still inside their window are left alone unless all is set.
        if (!all && now - it->second.since < repeatWindowMs_) {
            ++it;
        } else if (it->second.count > 0) {
            const int n = it->second.count;
            print(
                QString("%1 (repetida %2 %3)").arg(it->first).arg(n).arg(n == 1 ? "vez" : "vezes"));
            // Still coming: the next count follows a window later.
            it->second = Repeats{now, 0};
            ++it;
        } else {
            // No repeats in the last window: the entry goes, and the next identical message prints
            // in full.
            it = repeats_.erase(it);
        }
    }
    // With all set, the counted entries were reset rather than removed, so they are cleared here.
    if (all)
        repeats_.clear();
    // message() restarts the timer when it adds the next entry.
    if (repeats_.empty())
        flushTimer_->stop();
}

void Console::print(const QString& text) {
    out_.write(text.toUtf8() + '\n');
}

void Console::quitOnSignals() {
    // If the pipe cannot be made, nothing is installed and the signals keep their default action.
    if (::pipe(signalPipe) != 0)
        return;
    ::fcntl(signalPipe[1], F_SETFL, O_NONBLOCK);
    // Parented to qApp, so a QCoreApplication must already exist.
    auto* notifier = new QSocketNotifier(signalPipe[0], QSocketNotifier::Read, qApp);
    QObject::connect(notifier, &QSocketNotifier::activated, qApp, [] {
        char byte;
        [[maybe_unused]] auto n = ::read(signalPipe[0], &byte, 1);
        QCoreApplication::quit();
    });
    struct sigaction action {};
    action.sa_handler = onSignal;
    sigemptyset(&action.sa_mask);
    // SA_RESTART resumes system calls that the signal interrupts, instead of failing them with
    // EINTR.
    action.sa_flags = SA_RESTART;
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);
}

} // namespace vornic
