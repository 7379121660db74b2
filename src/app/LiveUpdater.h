#pragma once
// The self-update as the Engine runs it, on the integration thread: the check (at start, every
// two hours, and from the main window's button) as a pool job whose answer is announced to the
// update window, and the update itself as one pool job with its busy flag. While an update runs
// no check starts, and a second request to update is ignored. Without windows (--headless) an
// available update is only logged: nothing there waits for an operator to agree.

#include "update/LiveUpdate.h"

#include <QObject>
#include <atomic>
#include <functional>

namespace vornic {

class JobRunner;
class LogBook;

class LiveUpdater : public QObject {
    Q_OBJECT
public:
    LiveUpdater(LogBook& logs, JobRunner& jobs, const QString& versaoConnect,
                QObject* parent = nullptr);

    void setHeadless(bool on) { headless_ = on; }
    // The program file to replace (default: the running one) and how a move, the start of the
    // new program and the end of this one happen; tests point them at a scratch folder.
    void setProgramFile(const QString& path) { programFile_ = path; }
    void setMove(update::MoveFn move) { move_ = std::move(move); }
    void setRestart(update::RestartFn restart) { restart_ = std::move(restart); }
    void setQuit(std::function<void()> quit) { quit_ = std::move(quit); }

    bool updating() const { return updating_; }

public slots:
    // ChecarAtualizacao: reads the restaurant's identity and asks the service.
    void ChecarAtualizacao();
    // The check with an identity already read.
    void checkFor(const vornic::update::Identity& identity);
    // btAtualizarClick: downloads and installs the version last announced.
    void Atualizar();

signals:
    void updateAvailable(const QString& versaoNova, const QString& descricao);
    // Bytes received and announced (0 while unknown); queued to the window.
    void progress(qint64 done, qint64 total);
    void updateFailed(const QString& reason);
    // The new program is in place and started; this one ends now.
    void updateApplied();

private:
    void logCheck(const QString& message);

    LogBook& logs_;
    JobRunner& jobs_;
    QString versaoConnect_;
    QString programFile_;
    QString versaoNova_; // last announced
    bool checking_ = false;
    std::atomic<bool> updating_{false};
    std::atomic<bool> headless_{false};
    update::MoveFn move_;
    update::RestartFn restart_;
    std::function<void()> quit_;
};

} // namespace vornic

Q_DECLARE_METATYPE(vornic::update::Identity)
