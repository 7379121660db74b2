#pragma once
// Small conversions the order imports share.

#include <QString>

namespace vornic {

// Two-letter code of a Brazilian state from its code or its name (accents as written).
QString ConverterUF(const QString& text);
// Removes the punctuation of phone numbers, postal codes and tax ids.
QString RemoverCaracteres(const QString& text);
// "1500" (cents) -> 15.00. Throws std::invalid_argument when the text is not a number.
double Dollar(const QString& cents);
// "C" scrambles, "D" unscrambles a stored password; any other action gives "".
QString AdicionaDados(const QString& action, const QString& text);
// Pretty-prints a JSON object. Throws std::invalid_argument when the text is not one.
QString FormatarJSON(const QString& json);

} // namespace vornic
