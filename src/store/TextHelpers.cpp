/*
 * Text conversions for imported orders: state names to two-letter codes, punctuation stripping,
 * cent strings to amounts, a reversible scrambling of stored passwords, ASCII folding of plain
 * text and of parsed JSON documents, and JSON pretty-printing. AdicionaDados "C" relies on
 * scrambleWithSeed, which refuses text through scrambleRefusal. asciiFolded applies toAscii to
 * each string value and member name. Failures surface as std::invalid_argument from Dollar,
 * scrambleWithSeed and FormatarJSON, and as empty strings from ConverterUF and AdicionaDados.
 */
#include "store/TextHelpers.h"

#include <QList>
#include <QRandomGenerator>
#include <nlohmann/json.hpp>
#include <stdexcept>

namespace vornic {

namespace {

// Upper-cases a to z only: accented letters stay as written.
QString asciiUpper(const QString& text) {
    QString out = text;
    for (QChar& ch : out)
        if (ch >= 'a' && ch <= 'z')
            ch = QChar(ch.unicode() - 'a' + 'A');
    return out;
}

struct State {
    const char* name;
    const char* code;
};
// The names are UTF-8 literals that ConverterUF decodes on each lookup and compares only after
// asciiUpper, so accents must match exactly: "SAO PAULO" finds nothing, while "são paulo" gives
// "SP".
const State kStates[] = {
    {"Acre", "AC"},
    {"Alagoas", "AL"},
    {"Amapá", "AP"},
    {"Amazonas", "AM"},
    {"Bahia", "BA"},
    {"Ceará", "CE"},
    {"Distrito Federal", "DF"},
    {"Espírito Santo", "ES"},
    {"Goiás", "GO"},
    {"Maranhão", "MA"},
    {"Mato Grosso", "MT"},
    {"Mato Grosso do Sul", "MS"},
    {"Minas Gerais", "MG"},
    {"Pará", "PA"},
    {"Paraíba", "PB"},
    {"Paraná", "PR"},
    {"Pernambuco", "PE"},
    {"Piauí", "PI"},
    {"Rio de Janeiro", "RJ"},
    {"Rio Grande do Norte", "RN"},
    {"Rio Grande do Sul", "RS"},
    {"Rondônia", "RO"},
    {"Roraima", "RR"},
    {"Santa Catarina", "SC"},
    {"São Paulo", "SP"},
    {"Sergipe", "SE"},
    {"Tocantins", "TO"},
};

// The scrambling key of stored passwords; the same for both directions.
const unsigned char kScrambleKey[12] = {'V', 'k', '7', '#', 'p', 'Q', '2', '!', 'm', 'Z', '9', '&'};

} // namespace

QString ConverterUF(const QString& text) {
    // Texts of up to two characters are taken as codes and only upper-cased, without checking the
    // table: "sp" gives "SP", and so does any other pair of characters.
    if (text.size() < 3)
        return text.toUpper();
    const QString wanted = asciiUpper(text);
    for (const auto& state : kStates)
        if (asciiUpper(QString::fromUtf8(state.name)) == wanted)
            return state.code;
    // An unknown name of three or more characters gives an empty string.
    return {};
}

QString RemoverCaracteres(const QString& text) {
    // Letters, digits and spaces stay, so "(11) 9876-5432" becomes "11 98765432".
    static const QString removed = QStringLiteral(".-/\\()*|[],+=_&$%^@~!\":;<>?");
    QString out;
    out.reserve(text.size());
    for (QChar ch : text)
        if (!removed.contains(ch))
            out += ch;
    return out;
}

double Dollar(const QString& cents) {
    QString t = cents;
    // Traces: "1500" becomes "15,00" and then 15.00. "5" becomes ",5", then "0,5", then "0,50",
    // giving 0.5. "0050" becomes "00,50"; its first zero is blanked and trimmed away, leaving
    // "0,50".
    t.insert(qMax<qsizetype>(0, t.size() - 2), ',');
    const qsizetype comma = t.indexOf(',');
    // Blanks leading zeros, but always keeps the digit just before the comma.
    for (qsizetype i = 0; i + 1 < comma && t[i] == '0'; ++i)
        t[i] = ' ';
    t = t.trimmed();
    if (t.size() <= 3)
        t.prepend('0');
    if (t.size() <= 3)
        t.append('0');
    t.replace(',', '.');
    bool ok = false;
    const double value = t.toDouble(&ok);
    if (!ok)
        throw std::invalid_argument(("'" + cents + "' não é um valor válido").toStdString());
    return value;
}

QString scrambleRefusal(const QString& text) {
    QString refused;
    // Each refused character is listed once, in order of first appearance.
    for (QChar ch : text)
        if ((ch.unicode() == 0 || ch.unicode() > 255) && !refused.contains(ch))
            refused += ch;
    if (refused.isEmpty())
        return {};
    return "A senha contém caracteres que não podem ser gravados: " + refused +
           ". Use letras (com ou sem acento), números e símbolos do teclado.";
}

QString scrambleWithSeed(const QString& text, int seed) {
    if (text.isEmpty())
        return {};
    if (const QString refusal = scrambleRefusal(text); !refusal.isEmpty())
        throw std::invalid_argument(refusal.toStdString());
    // Only the low byte of the seed is used, so 300 gives 44. It is written first, as two hex
    // digits, so that "D" can start from it.
    int a = seed & 0xff;
    QString out = QString("%1").arg(a, 2, 16, QChar('0'));
    for (qsizetype i = 0; i < text.size(); ++i) {
        // Each step chains on the previous stored value. The sum is kept below 255 and then XORed
        // with a key byte, so every value fits in two hex digits; "abc" yields 8 digits in all.
        a = ((a + text[i].unicode()) % 255) ^ kScrambleKey[i % 12];
        out += QString("%1").arg(a, 2, 16, QChar('0'));
    }
    return out;
}

QString AdicionaDados(const QString& action, const QString& text) {
    if (text.isEmpty() || (action != "C" && action != "D"))
        return {};
    if (action == "C")
        return scrambleWithSeed(text, static_cast<int>(QRandomGenerator::global()->bounded(256)));
    bool ok = false;
    int a = text.left(2).toInt(&ok, 16);
    if (!ok)
        return {};
    QString out;
    // Reads the text in two-digit pairs after the seed. A trailing single digit is ignored, and
    // any pair that is not hex gives an empty result.
    for (qsizetype i = 2, k = 0; i + 1 < text.size(); i += 2, ++k) {
        const int b = text.mid(i, 2).toInt(&ok, 16);
        if (!ok)
            return {};
        const int c = b ^ kScrambleKey[k % 12];
        // Undoes the modulo: c is (previous + code) mod 255. A previous value at or above c means
        // the sum wrapped, so 255 is added back.
        const int code = a < c ? c - a : c - a + 255;
        // A previous value of 255 and "ÿ" scramble to 0: no stored character has code 0.
        out += QChar(static_cast<char16_t>(code == 0 ? 255 : code));
        a = b;
    }
    return out;
}

QString toAscii(const QString& input) {
    // Compatibility decomposition splits an accented letter into a base letter and a combining
    // mark, and maps forms such as fullwidth letters to plain ones. The marks are then dropped, so
    // "Café" gives "Cafe".
    const QString decomposed = input.normalized(QString::NormalizationForm_KD);
    QString out;
    out.reserve(decomposed.size());
    // Working on code points means a character outside the Basic Multilingual Plane becomes a
    // single "?", not two.
    for (char32_t code : decomposed.toUcs4()) {
        if (QChar::category(code) == QChar::Mark_NonSpacing)
            continue;
        out += code < 128 ? QChar(static_cast<char16_t>(code)) : QChar('?');
    }
    return out;
}

namespace {

std::string asciiString(const std::string& utf8) {
    return toAscii(QString::fromStdString(utf8)).toStdString();
}

} // namespace

// Numbers, booleans and null pass through unchanged; arrays and objects are rebuilt recursively.
nlohmann::ordered_json asciiFolded(nlohmann::ordered_json document) {
    if (document.is_string()) {
        document = asciiString(document.get_ref<const std::string&>());
    } else if (document.is_array()) {
        for (auto& element : document)
            element = asciiFolded(std::move(element));
    } else if (document.is_object()) {
        // Member names are folded too, as when the whole text was folded; a later member
        // whose folded name repeats an earlier one replaces it, as a repeated name does.
        nlohmann::ordered_json folded = nlohmann::ordered_json::object();
        for (auto& [name, value] : document.items())
            folded[asciiString(name)] = asciiFolded(std::move(value));
        document = std::move(folded);
    }
    return document;
}

QString FormatarJSON(const QString& json) {
    // With exceptions turned off, a parse error yields a discarded value, which is not an object.
    // Malformed text and valid non-object JSON, such as an array, therefore both throw below.
    const auto value = nlohmann::ordered_json::parse(json.toStdString(), nullptr, false);
    if (!value.is_object())
        throw std::invalid_argument("o texto não é um objeto JSON");
    // Uses two-space indentation; ordered_json keeps the members in their original order.
    return QString::fromStdString(value.dump(2));
}

} // namespace vornic
