/*
 * Reads and writes Setup.ini through SimpleIni, re-parsing the whole file on every call under one
 * process-wide mutex. A write loads the file, sets the key, serialises to a string and commits
 * through QSaveFile, which replaces the file only once it is fully written. The helpers on top
 * interpret values as a switch, a positive number, or a default written when the value is empty.
 */
#include "core/Settings.h"

#define SI_CONVERT_ICU
#include <QDir>
#include <QFile>
#include <QSaveFile>
#include <SimpleIni.h>
#include <mutex>

namespace vornic {

namespace {

// Readers and writers on the pool threads share the file; one lock per process keeps a
// read-modify-write whole, and the atomic save keeps a reader from seeing half a file.
std::mutex& fileLock() {
    static std::mutex m;
    return m;
}

void load(CSimpleIniA& ini, const QString& path) {
    ini.SetUnicode(true);
    // With multi-key off, a key appearing twice keeps a single value; with spaces off, lines are
    // saved as key=value.
    ini.SetMultiKey(false);
    ini.SetSpaces(false);
    QFile file(path);
    // A missing or unreadable file leaves the ini empty: reads then return empty, and a write
    // creates the file.
    if (!file.open(QIODevice::ReadOnly))
        return;
    const QByteArray data = file.readAll();
    ini.LoadData(data.constData(), static_cast<size_t>(data.size()));
}

} // namespace

QString settingsFilePath() {
    return QDir::currentPath() + "/Setup.ini";
}

QString LerIni(const QString& section, const QString& key) {
    std::lock_guard guard(fileLock());
    CSimpleIniA ini;
    load(ini, settingsFilePath());
    // The "" default makes an absent key read as an empty string; the result is trimmed.
    const char* value = ini.GetValue(section.toUtf8().constData(), key.toUtf8().constData(), "");
    return QString::fromUtf8(value).trimmed();
}

void GravaIni(const QString& section, const QString& key, const QString& value) {
    std::lock_guard guard(fileLock());
    const QString path = settingsFilePath();
    CSimpleIniA ini;
    load(ini, path);
    ini.SetValue(section.toUtf8().constData(), key.toUtf8().constData(),
                 value.toUtf8().constData());
    std::string text;
    ini.Save(text, false);
    QSaveFile file(path);
    // If the file cannot be opened for writing, the change is dropped without a report.
    if (file.open(QIODevice::WriteOnly)) {
        file.write(text.data(), static_cast<qint64>(text.size()));
        file.commit();
    }
}

bool IniSwitchOn(const QString& section, const QString& key) {
    return LerIni(section, key) == QLatin1String("S");
}

int IniPositiveInt(const QString& section, const QString& key, int fallback) {
    bool ok = false;
    const int value = LerIni(section, key).toInt(&ok);
    // "15" gives 15, while "", "0", "-3" and "abc" give the fallback.
    return ok && value > 0 ? value : fallback;
}

QString IniDefault(const QString& section, const QString& key, const QString& value) {
    QString current = LerIni(section, key);
    if (!current.isEmpty())
        return current;
    GravaIni(section, key, value);
    return value;
}

} // namespace vornic
