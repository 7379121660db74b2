#pragma once
// Setup.ini in the working directory, with Windows profile semantics: sections and keys compare
// without case, every read opens the file as it is now (a hand edit takes effect at the next
// read), and a write creates the file or section when missing.

#include <QString>

namespace vornic {

QString settingsFilePath();

QString LerIni(const QString& section, const QString& key);
void GravaIni(const QString& section, const QString& key, const QString& value);

// A switch is on only when its value is exactly "S".
bool IniSwitchOn(const QString& section, const QString& key);

// A positive whole number, or fallback when the key is empty or holds anything else.
int IniPositiveInt(const QString& section, const QString& key, int fallback);

// Writes value only when the key is empty; returns the value in force afterwards.
QString IniDefault(const QString& section, const QString& key, const QString& value);

} // namespace vornic
