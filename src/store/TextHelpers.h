#pragma once
// Small conversions the order imports share.

#include <QDateTime>
#include <QString>
#include <nlohmann/json_fwd.hpp>

namespace vornic {

// Two-letter code of a Brazilian state from its code or its name (accents as written).
QString ConverterUF(const QString& text);
// Removes the punctuation of phone numbers, postal codes and tax ids.
QString RemoverCaracteres(const QString& text);
// "1500" (cents) -> 15.00. Throws std::invalid_argument when the text is not a number.
double Dollar(const QString& cents);
// "C" scrambles, "D" unscrambles a stored password; any other action gives "". The scrambling
// works on character codes, so it takes only the Latin-1 characters (codes 1 to 255): "C" throws
// std::invalid_argument with scrambleRefusal's message for any other text.
QString AdicionaDados(const QString& action, const QString& text);
// The operator's message when text cannot be scrambled, "" when it can.
QString scrambleRefusal(const QString& text);
// "C" with a chosen seed (0 to 255) instead of a random one.
QString scrambleWithSeed(const QString& text, int seed);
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
