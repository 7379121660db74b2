#pragma once
// The self-update, step by step: ask the update service whether a newer version exists, download
// its archive, check and unpack it, and swap the program file. Each step is a function over the
// program's folder, so it can run on a pool thread and be driven on a scratch folder. No step
// replaces anything before everything it depends on was checked, and a failed swap puts the old
// program back: a counter is never left without a working program.

#include "net/Http.h"

#include <QString>
#include <functional>

namespace vornic::update {

inline constexpr const char* kCheckResource = "/atualizacoes/checar";
inline constexpr const char* kUser = "kelmaro";
inline constexpr const char* kPassword = "Vk8u2Lq5";
inline constexpr const char* kUserAgent =
    "Mozilla/5.0 (Windows NT 6.1; WOW64; rv:12.0) Gecko/20100101 Firefox/12.0";
inline constexpr const char* kArchiveName = "Vornic.zip";
inline constexpr const char* kUnpackFolder = "UpdateTMP";
inline constexpr const char* kBackupFolder = "Backup";

// The restaurant as the service knows it (point-of-sale table config).
struct Identity {
    QString cnpj, empresa, razaoSocial;
    bool complete() const;
};

// "20240115" -> "2024.01.15". Empty unless the text is 8 digits forming a date: the version
// ends up in a URL path and in folder names.
QString versaoNova(const QString& versao);

// [ENDPOINTS] LIVEUPDATE when set, then [CONFIG] URLAPILIVEUPDATE, then the compiled-in address.
QString serviceBase();
// [ENDPOINTS] LIVEUPDATEDOWNLOAD (or the compiled-in address) + version + "/Vornic.zip".
QString downloadUrl(const QString& versaoNova);

net::HttpRequest checkRequest(const QString& serviceBase, const Identity& identity,
                              const QString& versaoConnect);

struct CheckResult {
    enum class Kind { NoUpdate, Available, Error };
    Kind kind = Kind::NoUpdate;
    QString versaoNova; // "yyyy.mm.dd" when available
    QString descricao;
    QString error; // for the log line when Kind::Error
};
CheckResult readCheckAnswer(const net::HttpResponse& response);

// The program's folder and the names inside it.
struct ProgramFolder {
    QString dir;           // absolute
    QString exeName;       // the running program's file name
    QString versaoConnect; // names the backup folder

    static ProgramFolder of(const QString& programFile, const QString& versaoConnect);
    QString exe() const;
    QString archive() const;
    QString unpackDir() const;
    QString backupDir() const;
    QString backup() const;
};

struct Outcome {
    bool ok = false;
    QString reason; // for the operator when !ok
    static Outcome success() { return {true, {}}; }
    static Outcome failure(QString reason) { return {false, std::move(reason)}; }
};

using ProgressFn = std::function<void(qint64 done, qint64 total)>;
// Moves a file onto a path that does not exist; false when it did not happen.
using MoveFn = std::function<bool(const QString& from, const QString& to)>;
// Starts the program file just installed; false when it could not be started.
using RestartFn = std::function<bool(const QString& program)>;

bool moveFile(const QString& from, const QString& to);

// Downloads into "Vornic.zip.part" and renames it to "Vornic.zip" only when the answer is 2xx
// and every announced byte arrived.
Outcome download(const ProgramFolder& folder, const QString& url, const ProgressFn& progress);
// Empties UpdateTMP and unpacks the archive into it. The whole archive is refused when an entry
// would land outside (parent steps, absolute paths, drive letters, links) or when it lacks a
// non-empty program file.
Outcome unpack(const ProgramFolder& folder);
// Backs the program up into Backup/<version>/, moves the unpacked one into place and starts it.
// When a move or the start fails, the old program is put back.
Outcome swap(const ProgramFolder& folder, const MoveFn& move, const RestartFn& restart);

// The three steps; the first failure ends the update with the old program in place.
Outcome applyUpdate(const ProgramFolder& folder, const QString& url, const ProgressFn& progress,
                    const MoveFn& move, const RestartFn& restart);

} // namespace vornic::update
