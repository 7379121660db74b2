/*
 * Names each connection after its role and the current thread's id, so QSqlDatabase's named
 * registry gives every thread its own connection of each role. Those names are kept in
 * thread-local storage and are closed and removed when the thread ends. The parameters and the
 * diagnostic list are shared by the whole process, each behind its own mutex. A PerCall connection
 * also carries a counter in its name and is removed by its destructor.
 */
#include "store/Db.h"

#include "core/Settings.h"
#include "store/Sql.h"

#include <QAtomicInteger>
#include <QMutex>
#include <QSqlError>
#include <QThread>
#include <QThreadStorage>

namespace vornic::db {

namespace {

QMutex paramsMutex;
Params currentParams;

QMutex diagMutex;
QStringList diagList;
constexpr int kMaxDiagnostics = 1000;

const char* roleName(Role role) {
    switch (role) {
    case Role::Banco:
        return "Banco";
    case Role::dbIF:
        return "dbIF";
    case Role::dbAA:
        return "dbAA";
    case Role::dbUE:
        return "dbUE";
    case Role::Janela:
        return "Janela";
    }
    // Reached only for a value outside the listed roles.
    return "Banco";
}

QString threadTag() {
    return QString::number(reinterpret_cast<quintptr>(QThread::currentThreadId()), 16);
}

// Removes the thread's connections when the thread ends.
struct ThreadConnections {
    QStringList names;
    ~ThreadConnections() {
        for (const QString& name : names) {
            QSqlDatabase::database(name, false).close();
            QSqlDatabase::removeDatabase(name);
        }
    }
};
// QThreadStorage deletes the stored object when its thread finishes, which runs the destructor
// above.
QThreadStorage<ThreadConnections*> threadConnections;

void applyParams(QSqlDatabase& db, bool isMain) {
    const Params p = params();
    db.setHostName(p.host);
    db.setPort(p.port);
    db.setDatabaseName(p.database);
    db.setUserName(p.user);
    db.setPassword(p.password);
    // Background connections give up connecting after 2 s. The main one waits a little longer,
    // but not for the system's minutes-long default: the integration thread must go on. Read and
    // write time-outs keep a dead server from holding a thread for ever.
    const bool window = db.connectionName().startsWith("Janela@");
    db.setConnectOptions(QString("MYSQL_OPT_CONNECT_TIMEOUT=%1;MYSQL_OPT_READ_TIMEOUT=%2;"
                                 "MYSQL_OPT_WRITE_TIMEOUT=%2")
                             .arg(isMain ? 5 : 2)
                             .arg(window ? 2 : 60));
}

void open(QSqlDatabase& db) {
    if (db.isOpen())
        return;
    applyParams(db, isMainConnection(db));
    if (!db.open()) {
        const QSqlError error = db.lastError();
        recordErrorCode(error.nativeErrorCode());
        throw DbError(error.nativeErrorCode(), error.text(), "connect " + params().host);
    }
    QSqlQuery names(db);
    // This runs on every new open, including a reopen after dropConnection, so every session uses
    // utf8mb4.
    names.exec("SET NAMES utf8mb4");
}

} // namespace

Params Params::fromSettings() {
    Params p;
    p.host = LerIni("PARVELA", "IPSERVER");
    p.port = IniPositiveInt("PARVELA", "PORTA", kDefaultPort);
    auto textOr = [](const char* key, const QString& fallback) {
        const QString value = LerIni("PARVELA", key);
        // An empty setting falls back to the default. The host has no default and stays empty when
        // IPSERVER is empty.
        return value.isEmpty() ? fallback : value;
    };
    p.user = textOr("USUARIO", kDefaultUser);
    p.password = textOr("SENHA", kDefaultPassword);
    p.database = textOr("BANCO", kDefaultDatabase);
    return p;
}

void configure(const Params& p) {
    QMutexLocker lock(&paramsMutex);
    currentParams = p;
}

Params params() {
    QMutexLocker lock(&paramsMutex);
    return currentParams;
}

QSqlDatabase connection(Role role) {
    const QString name = QString(roleName(role)) + "@" + threadTag();
    QSqlDatabase db;
    if (QSqlDatabase::contains(name)) {
        db = QSqlDatabase::database(name, false);
    } else {
        db = QSqlDatabase::addDatabase("QMYSQL", name);
        if (!threadConnections.hasLocalData())
            threadConnections.setLocalData(new ThreadConnections);
        // Only a newly added name is registered, so each name is listed once per thread.
        threadConnections.localData()->names << name;
    }
    // An existing connection that was closed, for example by dropConnection, is reopened here.
    open(db);
    return db;
}

void dropConnection(const QSqlDatabase& db) {
    QSqlDatabase copy = db;
    copy.close();
}

bool isMainConnection(const QSqlDatabase& db) {
    return db.connectionName().startsWith("Banco@");
}

PerCall::PerCall() {
    static QAtomicInteger<quint64> counter;
    // The counter makes each PerCall name unique, even for two that are alive on one thread.
    name_ = "PerCall@" + threadTag() + "#" + QString::number(++counter);
    QSqlDatabase db = QSqlDatabase::addDatabase("QMYSQL", name_);
    try {
        open(db);
    } catch (...) {
        // The local handle is released before removeDatabase, which expects no handle to the
        // connection to remain.
        db = QSqlDatabase();
        QSqlDatabase::removeDatabase(name_);
        throw;
    }
}

PerCall::~PerCall() {
    {
        QSqlDatabase db = QSqlDatabase::database(name_, false);
        db.close();
    }
    QSqlDatabase::removeDatabase(name_);
}

QSqlDatabase PerCall::db() const {
    return QSqlDatabase::database(name_, false);
}

void recordErrorCode(const QString& code) {
    QMutexLocker lock(&diagMutex);
    diagList << code;
    // Once the list passes kMaxDiagnostics, the oldest codes are dropped first.
    while (diagList.size() > kMaxDiagnostics)
        diagList.removeFirst();
}

QStringList diagnostics() {
    QMutexLocker lock(&diagMutex);
    return diagList;
}

} // namespace vornic::db
