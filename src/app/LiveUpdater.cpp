/*
 * Checks for and installs new versions of the program. ChecarAtualizacao reads the restaurant's
 * identity from the config table, and checkFor sends the check as a pool job. The job's completion
 * clears checking_ and logs or announces any new version, which it keeps in versaoNova_. Atualizar
 * then runs applyUpdate as one job with the injected move and restart functions, reporting
 * progress. It ends by quitting or by clearing updating_. checking_ and updating_ keep checks and
 * updates from overlapping.
 */
#include "app/LiveUpdater.h"

#include "core/Jobs.h"
#include "core/LogBook.h"
#include "core/TimeScale.h"
#include "store/Db.h"
#include "store/Sql.h"

#include <QCoreApplication>
#include <QDir>
#include <QProcess>
#include <memory>

namespace vornic {

namespace {

bool startUpdated(const QString& program) {
    // The new program starts with "UPDATE" and, only when the time scale is not 1, the same
    // --time-scale, so it runs at this process's pace.
    QStringList arguments{"UPDATE"};
    if (timeScale() != 1.0)
        arguments << "--time-scale" << QString::number(timeScale());
    // Setup.ini is looked up in the working directory: the new program keeps this one.
    return QProcess::startDetached(program, arguments, QDir::currentPath());
}

} // namespace

LiveUpdater::LiveUpdater(LogBook& logs, JobRunner& jobs, const QString& versaoConnect,
                         QObject* parent)
    : QObject(parent), logs_(logs), jobs_(jobs), versaoConnect_(versaoConnect),
      move_(update::moveFile), restart_(startUpdated), quit_([] {
          QMetaObject::invokeMethod(QCoreApplication::instance(), &QCoreApplication::quit,
                                    Qt::QueuedConnection);
      }) {
    qRegisterMetaType<vornic::update::Identity>();
}

void LiveUpdater::logCheck(const QString& message) {
    logs_.add(LogList::Geral, QString(update::kCheckResource) + " | " + message, " | ");
}

void LiveUpdater::ChecarAtualizacao() {
    if (updating_ || checking_)
        return;
    update::Identity identity;
    try {
        Sql query(db::connection(), "SELECT * from config;");
        query.exec();
        // With no row the identity stays empty, and checkFor logs the alert instead of asking.
        if (query.next()) {
            identity.cnpj = query.text("CNPJ").trimmed();
            identity.empresa = query.text("EMPRESA").trimmed();
            identity.razaoSocial = query.text("RAZAOSOCIAL").trimmed();
        }
    } catch (const DbError&) {
        return; // no database: nothing to identify the restaurant with; the next check retries
    }
    checkFor(identity);
}

void LiveUpdater::checkFor(const update::Identity& identity) {
    if (updating_ || checking_)
        return;
    // Without CNPJ, company and legal name, no request is sent and checking_ stays false.
    if (!identity.complete()) {
        logCheck("Alerta: Verificar todos os dados no Parvela, menu Sistema --> Configurações "
                 "--> Dados. Definir CNPJ, Fantasia e Razão Social.");
        return;
    }
    checking_ = true;
    const auto request = update::checkRequest(update::serviceBase(), identity, versaoConnect_);
    // Shared between the job, which writes the answer, and the completion, which reads it
    // afterwards.
    auto answer = std::make_shared<update::CheckResult>();
    jobs_.run(
        "verificação de atualização",
        [request, answer] { *answer = update::readCheckAnswer(net::send(request)); },
        [this, answer, cnpj = identity.cnpj] {
            checking_ = false;
            switch (answer->kind) {
            case update::CheckResult::Kind::NoUpdate:
                return;
            case update::CheckResult::Kind::Error:
                logCheck("Token: " + cnpj + " | Erro: " + answer->error);
                return;
            case update::CheckResult::Kind::Available:
                if (updating_)
                    return; // the window is busy with an update already
                versaoNova_ = answer->versaoNova;
                if (headless_)
                    logs_.add(LogList::Geral, "Atualização disponível: v." + versaoNova_);
                else
                    emit updateAvailable(versaoNova_, answer->descricao);
                return;
            }
        });
}

void LiveUpdater::Atualizar() {
    if (headless_ || updating_)
        return;
    // Nothing announced yet, or the check found no update: nothing to download.
    if (versaoNova_.isEmpty()) {
        emit updateFailed("Nenhuma atualização disponível.");
        return;
    }
    updating_ = true;
    // programFile_, when set, replaces the running program's path.
    const auto folder = update::ProgramFolder::of(
        programFile_.isEmpty() ? QCoreApplication::applicationFilePath() : programFile_,
        versaoConnect_);
    const QString url = update::downloadUrl(versaoNova_);
    // Starts as a failure, so a job that ends without writing an outcome is reported as
    // interrupted.
    auto outcome = std::make_shared<update::Outcome>(
        update::Outcome::failure("A atualização foi interrompida."));
    jobs_.run(
        "atualização",
        [this, folder, url, outcome, move = move_, restart = restart_] {
            *outcome = update::applyUpdate(
                folder, url, [this](qint64 done, qint64 total) { emit progress(done, total); },
                move, restart);
        },
        [this, outcome] {
            if (!outcome->ok) {
                // Cleared only on failure, so the operator can try again.
                updating_ = false;
                logs_.add(LogList::Geral,
                          "(GERAL) - Atualização não concluída: " + outcome->reason);
                emit updateFailed(outcome->reason);
                return;
            }
            logs_.add(LogList::Geral, "(GERAL) - Atualização instalada: v." + versaoNova_ +
                                          ". Reiniciando o Vornic.");
            emit updateApplied();
            quit_(); // updating_ stays set: nothing starts again in this process
        });
}

} // namespace vornic
