/*
 * Implements the self-update steps declared in the header: checking the service, downloading the
 * archive, unpacking it and swapping the program file. checkRequest builds the query from the
 * restaurant's Identity, and readCheckAnswer turns the answer into a CheckResult whose versaoNova
 * feeds downloadUrl. applyUpdate then runs download, unpack and swap in that order over one
 * ProgramFolder; each returns an Outcome, and the first failure stops the update. The steps share
 * only files in the folder: download leaves the archive, unpack fills the unpack folder from it,
 * and swap moves the unpacked program into place. File moves and the restart are passed in by the
 * caller.
 */
#include "update/LiveUpdate.h"

#include "core/Endpoints.h"
#include "core/Settings.h"

#include <QDate>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <nlohmann/json.hpp>
#include <sys/stat.h>
#include <zip.h>

namespace vornic::update {

namespace {

// The net layer takes std::string; toStdString yields UTF-8.
std::string utf8(const QString& text) {
    return text.toStdString();
}

QString removeReason(const QString& path) {
    return "Não foi possível apagar " + QDir::toNativeSeparators(path) + ".";
}

// True when the path is absent afterwards: a missing file counts as removed, and an existing one
// only when QFile::remove succeeds.
bool removeIfPresent(const QString& path) {
    return !QFileInfo::exists(path) || QFile::remove(path);
}

// zip_discard closes the archive without writing anything back, which matches the read-only open
// in unpack.
struct ZipCloser {
    void operator()(zip_t* archive) const { zip_discard(archive); }
};
using Zip = std::unique_ptr<zip_t, ZipCloser>;

struct ZipFileCloser {
    void operator()(zip_file_t* file) const { zip_fclose(file); }
};

// An entry name as a path relative to the unpack folder, "/" separated; empty when the entry
// would land outside it.
QString safeEntryPath(const QString& name) {
    QString path = name;
    // Backslashes count as separators too, so "a\..\b" is caught by the same checks as "a/../b".
    path.replace('\\', '/');
    if (path.isEmpty() || path.startsWith('/'))
        return {};
    if (path.size() >= 2 && path[1] == ':')
        return {}; // a drive letter
    // Any ".." component rejects the whole name, while "." and doubled slashes pass. The returned
    // path keeps its own spelling, including a trailing "/", which unpack treats as a folder
    // entry.
    const QStringList parts = path.split('/', Qt::SkipEmptyParts);
    if (parts.isEmpty())
        return {};
    for (const QString& part : parts)
        if (part == "..")
            return {};
    return path;
}

// Unix archives keep the file mode in the upper 16 bits of the external attributes, and a symlink
// mode there marks a link. Entries from other systems, or whose attributes cannot be read, are
// treated as not links.
bool isLink(zip_t* archive, zip_uint64_t index) {
    zip_uint8_t system = 0;
    zip_uint32_t attributes = 0;
    if (zip_file_get_external_attributes(archive, index, 0, &system, &attributes) != 0)
        return false;
    return system == ZIP_OPSYS_UNIX && S_ISLNK(attributes >> 16);
}

// Adds read and execute for owner, group and others to the existing permissions. A failure here is
// silent; swap checks isExecutable afterwards.
void makeExecutable(const QString& path) {
    QFile::setPermissions(path, QFile::permissions(path) | QFile::ExeOwner | QFile::ExeGroup |
                                    QFile::ExeOther | QFile::ReadOwner | QFile::ReadGroup |
                                    QFile::ReadOther);
}

// Streams one entry into target in 64 KiB chunks, truncating the file first. Whatever was written
// before a failure stays on disk until the next unpack empties the folder.
Outcome extract(zip_t* archive, zip_uint64_t index, const QString& target, zip_uint64_t size) {
    std::unique_ptr<zip_file_t, ZipFileCloser> entry(zip_fopen_index(archive, index, 0));
    QFile out(target);
    if (!entry)
        return Outcome::failure("Arquivo de atualização inválido: " +
                                QString::fromUtf8(zip_strerror(archive)));
    if (!out.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return Outcome::failure("Não foi possível gravar " + QDir::toNativeSeparators(target) +
                                ": " + out.errorString());
    char buffer[64 * 1024];
    zip_uint64_t total = 0;
    for (;;) {
        const zip_int64_t n = zip_fread(entry.get(), buffer, sizeof buffer);
        if (n < 0)
            return Outcome::failure("Arquivo de atualização inválido: " +
                                    QString::fromUtf8(zip_file_strerror(entry.get())));
        if (n == 0)
            break;
        if (out.write(buffer, n) != n)
            return Outcome::failure("Não foi possível gravar " + QDir::toNativeSeparators(target) +
                                    ": " + out.errorString());
        total += static_cast<zip_uint64_t>(n);
    }
    // size comes from zip_stat_index in unpack. For example, an entry stated as 1,000,000 bytes
    // that yields only 999,424 fails here, so a short entry is never reported as written.
    if (total != size)
        return Outcome::failure("Arquivo de atualização incompleto.");
    if (!out.flush())
        return Outcome::failure("Não foi possível gravar " + QDir::toNativeSeparators(target) +
                                ": " + out.errorString());
    return Outcome::success();
}

} // namespace

// All three fields must be non-empty, because the check request sends each of them as a query
// value.
bool Identity::complete() const {
    return !cnpj.isEmpty() && !empresa.isEmpty() && !razaoSocial.isEmpty();
}

// Checks the length, then each character, then the calendar. "20240230" passes the digit test but
// QDate rejects it, so the result is empty.
QString versaoNova(const QString& versao) {
    if (versao.size() != 8)
        return {};
    for (QChar ch : versao)
        if (ch < '0' || ch > '9')
            return {};
    if (!QDate::fromString(versao, "yyyyMMdd").isValid())
        return {};
    // mid(0,4), mid(4,2) and mid(6,2) split "20240115" into 2024, 01 and 15.
    return versao.mid(0, 4) + "." + versao.mid(4, 2) + "." + versao.mid(6, 2);
}

QString serviceBase() {
    QString base = LerIni("ENDPOINTS", "LIVEUPDATE");
    if (base.isEmpty())
        base = LerIni("CONFIG", "URLAPILIVEUPDATE");
    if (base.isEmpty())
        base = compiledEndpoint("LIVEUPDATE");
    return base;
}

QString downloadUrl(const QString& versaoNova) {
    return QString::fromStdString(
        net::joinUrl(utf8(Endpoint("LIVEUPDATEDOWNLOAD")), utf8(versaoNova + "/" + kArchiveName)));
}

// The identity travels in the URL query of a GET, form-encoded. The CNPJ is sent twice, once as
// token and once as cnpj.
net::HttpRequest checkRequest(const QString& serviceBase, const Identity& identity,
                              const QString& versaoConnect) {
    const std::vector<net::Header> query{
        {"programa", "VORNIC"},
        {"token", utf8(identity.cnpj)},
        {"versao", utf8(versaoConnect)},
        {"fantasia", utf8(identity.empresa)},
        {"razaosocial", utf8(identity.razaoSocial)},
        {"cnpj", utf8(identity.cnpj)},
    };
    auto request = net::HttpRequest::get(net::joinUrl(utf8(serviceBase), kCheckResource) + "?" +
                                         net::formEncode(query));
    request.header("Accept", "application/json");
    request.header("Content-Type", "application/x-www-form-urlencoded");
    request.basicUser = kUser;
    request.basicPassword = kPassword;
    return request;
}

CheckResult readCheckAnswer(const net::HttpResponse& response) {
    CheckResult result;
    // A transport failure or any status other than 200 becomes an Error that carries the
    // response's own description for the log.
    if (!response.answered() || response.status != 200) {
        result.kind = CheckResult::Kind::Error;
        result.error = QString::fromStdString(response.describe());
        return result;
    }
    // Parsing with exceptions off returns a discarded value on malformed JSON instead of throwing.
    const auto document = nlohmann::json::parse(response.body, nullptr, false);
    if (document.is_discarded() || !document.is_object()) {
        result.kind = CheckResult::Kind::Error;
        result.error = "resposta inválida do serviço de atualização";
        return result;
    }
    // An object without descricao is NoUpdate, the default kind, whatever else it holds.
    if (!document.contains("descricao"))
        return result; // the service says there is nothing to install
    const auto& versao = document.value("versao", nlohmann::json());
    const auto& descricao = document["descricao"];
    // A non-string versao, or one that versaoNova rejects, becomes an Error quoting the raw JSON.
    // For example, the number 20240115 is refused because only strings are read.
    result.versaoNova =
        versao.is_string() ? versaoNova(QString::fromStdString(versao.get<std::string>())) : "";
    if (result.versaoNova.isEmpty()) {
        result.kind = CheckResult::Kind::Error;
        result.error = "versão inválida na resposta: " + QString::fromStdString(versao.dump());
        return result;
    }
    result.kind = CheckResult::Kind::Available;
    // A non-string descricao is kept as its JSON text rather than dropped.
    result.descricao = descricao.is_string() ? QString::fromStdString(descricao.get<std::string>())
                                             : QString::fromStdString(descricao.dump());
    return result;
}

// Splits the running program's path into its absolute folder and its file name. Every other path
// is built from these by the accessors below.
ProgramFolder ProgramFolder::of(const QString& programFile, const QString& versaoConnect) {
    const QFileInfo info(programFile);
    return {info.absolutePath(), info.fileName(), versaoConnect};
}

QString ProgramFolder::exe() const {
    return dir + "/" + exeName;
}
QString ProgramFolder::archive() const {
    return dir + "/" + kArchiveName;
}
QString ProgramFolder::unpackDir() const {
    return dir + "/" + kUnpackFolder;
}
QString ProgramFolder::backupDir() const {
    // Backups are kept per running version, as dir/Backup/<versaoConnect>/exeName, so different
    // versions use different backup folders.
    return dir + "/" + kBackupFolder + "/" + versaoConnect;
}
QString ProgramFolder::backup() const {
    return backupDir() + "/" + exeName;
}

// QFile::rename fails when the target exists, which is why swap clears the backup path before
// moving onto it.
bool moveFile(const QString& from, const QString& to) {
    return QFile::rename(from, to);
}

Outcome download(const ProgramFolder& folder, const QString& url, const ProgressFn& progress) {
    const QString part = folder.archive() + ".part";
    // An archive from an earlier run is removed before anything is fetched, so a failed download
    // leaves no older archive behind for unpack.
    if (!removeIfPresent(folder.archive()))
        return Outcome::failure(removeReason(folder.archive()));
    QFile file(part);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return Outcome::failure("Não foi possível criar " + QDir::toNativeSeparators(part) + ": " +
                                file.errorString());

    auto request = net::HttpRequest::get(utf8(url));
    request.header("User-Agent", kUserAgent);
    request.header("Accept", "text/html, */*");
    // An archive of several megabytes needs more than the usual 10 s on a restaurant's line:
    // only a transfer that stalls for 30 s is given up.
    request.timeouts(std::chrono::seconds(5), std::chrono::milliseconds(0));
    request.lowSpeedTime = std::chrono::seconds(30);
    qint64 written = 0;
    bool writeFailed = false;
    // writeFailed records that the transfer stopped because of the disk rather than the network.
    request.sink = [&](std::string_view chunk) {
        const auto size = static_cast<qint64>(chunk.size());
        if (file.write(chunk.data(), size) != size) {
            writeFailed = true;
            return false;
        }
        written += size;
        return true;
    };
    qint64 lastDone = -1, lastTotal = -1;
    // Callbacks with unchanged counts are dropped, so progress only sees changes.
    request.progress = [&](long long done, long long total) {
        if (progress && (done != lastDone || total != lastTotal)) {
            lastDone = done;
            lastTotal = total;
            progress(done, total);
        }
    };
    const net::HttpResponse response = net::send(request);
    // The file is closed before any check, so the removal or rename that follows works on a closed
    // file.
    file.close();
    auto fail = [&](const QString& reason) {
        QFile::remove(part);
        return Outcome::failure(reason);
    };
    if (writeFailed)
        return fail("Não foi possível gravar " + QDir::toNativeSeparators(part) + ": " +
                    file.errorString());
    // Content-Length is optional. When it is absent or not a number, known stays false, and only
    // an empty download counts as incomplete.
    bool known = false;
    const qint64 expected =
        QString::fromStdString(response.header("Content-Length")).toLongLong(&known);
    const bool cut = known && written != expected;
    // A non-2xx answer fails with its description. A transfer without a full answer fails with the
    // network error, unless the byte count already shows it was cut; that case is reported below
    // with both counts, for example 3145728 of 5242880 bytes.
    if (response.answered() && !response.success())
        return fail("Falha ao baixar a atualização: " +
                    QString::fromStdString(response.describe()));
    if (!response.answered() && !cut)
        return fail("Falha ao baixar a atualização: " + QString::fromStdString(response.error));
    if (cut || written == 0)
        return fail(QString("Download incompleto: %1 de %2 bytes.")
                        .arg(written)
                        .arg(known ? QString::number(expected) : QString("?")));
    // The .part file becomes the archive only after every check has passed.
    if (!QFile::rename(part, folder.archive()))
        return fail("Não foi possível gravar " + QDir::toNativeSeparators(folder.archive()) + ".");
    // This final call, with done equal to total, marks completion even when the server gave no
    // size.
    if (progress)
        progress(written, written);
    return Outcome::success();
}

// ZIP_CHECKCONS asks libzip to check the archive's consistency when opening it.
Outcome unpack(const ProgramFolder& folder) {
    int error = 0;
    Zip archive(zip_open(QFile::encodeName(folder.archive()).constData(),
                         ZIP_RDONLY | ZIP_CHECKCONS, &error));
    if (!archive) {
        zip_error_t detail;
        zip_error_init_with_code(&detail, error);
        const QString text = QString::fromUtf8(zip_error_strerror(&detail));
        zip_error_fini(&detail);
        return Outcome::failure("Arquivo de atualização inválido: " + text);
    }

    // Everything is checked before anything is written.
    struct Entry {
        zip_uint64_t index;
        QString path;
        zip_uint64_t size;
    };
    std::vector<Entry> entries;
    bool hasProgram = false;
    const zip_int64_t count = zip_get_num_entries(archive.get(), 0);
    for (zip_int64_t i = 0; i < count; ++i) {
        const auto index = static_cast<zip_uint64_t>(i);
        zip_stat_t stat;
        if (zip_stat_index(archive.get(), index, 0, &stat) != 0 || !(stat.valid & ZIP_STAT_NAME))
            return Outcome::failure("Arquivo de atualização inválido: entrada ilegível.");
        const QString name = QString::fromUtf8(stat.name);
        const QString path = safeEntryPath(name);
        if (path.isEmpty() || isLink(archive.get(), index))
            return Outcome::failure("Arquivo de atualização recusado: a entrada \"" + name +
                                    "\" sairia da pasta " + kUnpackFolder + ".");
        // The program must sit at the archive's root under the running program's own file name,
        // and must not be empty.
        if (path == folder.exeName && stat.size > 0)
            hasProgram = true;
        entries.push_back({index, path, stat.size});
    }
    if (!hasProgram)
        return Outcome::failure("Arquivo de atualização sem o programa " + folder.exeName + ".");

    // A file left by an earlier update must never be the one installed.
    QDir unpackDir(folder.unpackDir());
    if (unpackDir.exists() && !unpackDir.removeRecursively())
        return Outcome::failure("Não foi possível esvaziar a pasta " + QString(kUnpackFolder) +
                                ".");
    if (!QDir().mkpath(folder.unpackDir()))
        return Outcome::failure("Não foi possível criar a pasta " + QString(kUnpackFolder) + ".");

    for (const Entry& entry : entries) {
        const QString target = folder.unpackDir() + "/" + entry.path;
        // Names ending in "/" are folder entries.
        if (entry.path.endsWith('/')) {
            if (!QDir().mkpath(target))
                return Outcome::failure("Não foi possível criar " +
                                        QDir::toNativeSeparators(target) + ".");
            continue;
        }
        // Parent folders are created for each file, since the list can reach a file before any
        // entry for its folder.
        if (!QDir().mkpath(QFileInfo(target).absolutePath()))
            return Outcome::failure("Não foi possível criar " +
                                    QDir::toNativeSeparators(QFileInfo(target).absolutePath()) +
                                    ".");
        if (Outcome written = extract(archive.get(), entry.index, target, entry.size); !written.ok)
            return written;
    }
    // Only the program file is made executable; the other files keep the permissions they were
    // created with.
    makeExecutable(folder.unpackDir() + "/" + folder.exeName);
    return Outcome::success();
}

// The order is fixed: back up the current program, move the new one in, mark it executable, start
// it. The exists check after the first move catches a MoveFn that reports success while the
// program is still in place.
Outcome swap(const ProgramFolder& folder, const MoveFn& move, const RestartFn& restart) {
    const QString unpacked = folder.unpackDir() + "/" + folder.exeName;
    if (!QFileInfo(unpacked).isFile() || QFileInfo(unpacked).size() == 0)
        return Outcome::failure("Arquivo de atualização sem o programa " + folder.exeName + ".");
    if (!QDir().mkpath(folder.backupDir()))
        return Outcome::failure("Não foi possível criar a pasta " +
                                QDir::toNativeSeparators(folder.backupDir()) + ".");
    if (!removeIfPresent(folder.backup()))
        return Outcome::failure(removeReason(folder.backup()));

    if (!move(folder.exe(), folder.backup()) || QFileInfo::exists(folder.exe()))
        return Outcome::failure("Não foi possível mover o programa atual para o backup; nada foi "
                                "alterado.");
    // restoreOld tries to move the backup back first, then to copy it. When both fail, the message
    // tells the operator where the backup is.
    auto restoreOld = [&](const QString& reason) {
        // Whatever took the program's place goes back to the unpack folder first.
        if (QFileInfo::exists(folder.exe()) && !move(folder.exe(), unpacked))
            QFile::remove(folder.exe());
        if (move(folder.backup(), folder.exe()) && QFileInfo::exists(folder.exe()))
            return Outcome::failure(reason + " A versão anterior foi restaurada.");
        // A copy also leaves the backup in place.
        if (QFile::copy(folder.backup(), folder.exe())) {
            makeExecutable(folder.exe());
            return Outcome::failure(reason + " A versão anterior foi restaurada.");
        }
        return Outcome::failure(reason + " A versão anterior está em " +
                                QDir::toNativeSeparators(folder.backup()) + ".");
    };
    if (!move(unpacked, folder.exe()) || !QFileInfo::exists(folder.exe()))
        return restoreOld("Não foi possível instalar a nova versão.");
    makeExecutable(folder.exe());
    if (!QFileInfo(folder.exe()).isExecutable())
        return restoreOld("A nova versão não pôde ser marcada como executável.");
    // A failed start rolls back too, so the program that ran before is the one left in place.
    if (!restart(folder.exe()))
        return restoreOld("Não foi possível iniciar a nova versão.");
    return Outcome::success();
}

// No step is retried, and the failing step's reason reaches the caller unchanged.
Outcome applyUpdate(const ProgramFolder& folder, const QString& url, const ProgressFn& progress,
                    const MoveFn& move, const RestartFn& restart) {
    if (Outcome step = download(folder, url, progress); !step.ok)
        return step;
    if (Outcome step = unpack(folder); !step.ok)
        return step;
    return swap(folder, move, restart);
}

} // namespace vornic::update
