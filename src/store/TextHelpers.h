#pragma once
// Small conversions the order imports share.

#include <QString>

#include <nlohmann/json_fwd.hpp>

namespace vornic {

// Two-letter code of a Brazilian state from its code or its name (accents as written).
QString ConverterUF(const QString& text);
// Removes the punctuation of phone numbers, postal codes and tax ids.
QString RemoverCaracteres(const QString& text);
// "1500" (cents) -> 15.00. Throws std::invalid_argument when the text is not a number.
double Dollar(const QString& cents);
// "C" scrambles, "D" unscrambles a stored password; any other action gives "".
QString AdicionaDados(const QString& action, const QString& text);
// Accents to their base letters, anything else outside 7-bit ASCII to "?", as the point of
// sale's printers expect marketplace texts.
QString toAscii(const QString& text);
// The document with toAscii applied to every string value and member name. Folding after
// parsing keeps the document whole: a fullwidth quote or backslash becomes a plain character
// inside its string instead of ending it.
nlohmann::ordered_json asciiFolded(nlohmann::ordered_json document);
// Pretty-prints a JSON object. Throws std::invalid_argument when the text is not one.
QString FormatarJSON(const QString& json);

} // namespace vornic
