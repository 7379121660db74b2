#pragma once
// Connections to the point-of-sale database. A QSqlDatabase may only be used by the thread that
// opened it, so each role ("Banco", "dbIF", "dbAA", "dbUE") has one connection per thread: the
// integration thread's Banco is the main connection, and a pool job gets its own connection of
// the role it asks for, closed when its thread ends. Per-call connections live for one step.
// A connection lost to a server restart is closed on the error and reopened at its next use.

#include <QSqlDatabase>
#include <QString>
#include <QStringList>

namespace vornic::db {

inline constexpr const char* kDefaultUser = "kelmaro";
inline constexpr const char* kDefaultPassword = "40713";
inline constexpr const char* kDefaultDatabase = "food";
inline constexpr int kDefaultPort = 3306;

struct Params {
    QString host;
    int port = kDefaultPort;
    QString user = kDefaultUser;
    QString password = kDefaultPassword;
    QString database = kDefaultDatabase;

    // Setup.ini [PARVELA]: IPSERVER, and the optional PORTA, USUARIO, SENHA, BANCO.
    static Params fromSettings();
};

// Janela: a window's short reads on the window thread; it gives up after 2 s connecting or
// waiting for an answer, so a lost server never holds the window longer.
enum class Role { Banco, dbIF, dbAA, dbUE, Janela };

// DadosThreadsDB: the parameters every connection opened from now on uses.
void configure(const Params& params);
Params params();

// The calling thread's connection of that role, opened when needed (throws DbError when the
// server cannot be reached). Background roles carry a 2-second connect time-out.
QSqlDatabase connection(Role role = Role::Banco);

// Marks a connection as lost: it is closed now and reopened at its next use.
void dropConnection(const QSqlDatabase& db);
bool isMainConnection(const QSqlDatabase& db);

// A connection private to one call: opened on construction, removed on destruction.
class PerCall {
public:
    PerCall();
    ~PerCall();
    PerCall(const PerCall&) = delete;
    PerCall& operator=(const PerCall&) = delete;
    QSqlDatabase db() const;

private:
    QString name_;
};

// The hidden diagnostic list: the code of every database error, newest last (bounded).
void recordErrorCode(const QString& code);
QStringList diagnostics();

} // namespace vornic::db
