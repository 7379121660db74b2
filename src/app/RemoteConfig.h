#pragma once
// The remote key=value configuration file (CONFIGREMOTA + "/Arquivos/Configs/configVornic.txt").

#include <QString>
#include <optional>

namespace vornic {

// Value of the first line whose name is key ("" when no line has it); nullopt when the file
// could not be fetched, with the reason in *error.
std::optional<QString> GetConfigSys(const QString& key, QString* error = nullptr);

// The lookup alone, on a file's text.
QString configValue(const QString& text, const QString& key);

} // namespace vornic
