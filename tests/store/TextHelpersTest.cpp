#include "store/TextHelpers.h"

#include <QRegularExpression>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

using namespace vornic;

TEST(ConverterUF, CodesAndNamesWithTheirAccents) {
    const struct {
        const char* in;
        const char* out;
    } cases[] = {
        {"sp", "SP"},
        {"SP", "SP"},
        {"são paulo", "SP"},
        {"SãO PAULO", "SP"},
        {"Sao Paulo", ""},
        {"SÃO PAULO", ""},
        {"minas gerais", "MG"},
        {"Rio Grande do Sul", "RS"},
        {"rondônia", "RO"},
        {"x", "X"},
        {"", ""},
        {"Atlântida", ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ConverterUF(QString::fromUtf8(c.in)), c.out) << c.in;
}

TEST(RemoverCaracteres, RemovesPunctuationOfPhonesAndTaxIds) {
    EXPECT_EQ(RemoverCaracteres("(11) 98765-4321"), "11 987654321");
    EXPECT_EQ(RemoverCaracteres("11.222.333/0001-81"), "11222333000181");
    EXPECT_EQ(RemoverCaracteres(".-/\\()*|[],+=_&$%^@~!\":;<>?"), "");
    EXPECT_EQ(RemoverCaracteres("Rua D'Ávila, 12"), "Rua D'Ávila 12"); // apostrophe stays
}

TEST(Dollar, CentsToAmount) {
    const struct {
        const char* in;
        double out;
    } cases[] = {{"1500", 15.00},     {"50", 0.50},    {"0050", 0.50}, {"5", 0.50},
                 {"100000", 1000.00}, {"1999", 19.99}, {"00", 0.0},    {"0007", 0.07}};
    for (const auto& c : cases)
        EXPECT_DOUBLE_EQ(Dollar(c.in), c.out) << c.in;
    EXPECT_THROW(Dollar("12a4"), std::invalid_argument);
    EXPECT_THROW(Dollar("abc"), std::invalid_argument);
}

TEST(AdicionaDados, ScramblingThenUnscramblingGivesTheTextBack) {
    const QString texts[] = {"senha123", "Açaí & Cia", "a", "long password with spaces 0123456789",
                             "ÿ\u00FF",  "çé"};
    for (const QString& text : texts) {
        const QString scrambled = AdicionaDados("C", text);
        EXPECT_EQ(scrambled.size(), 2 + 2 * text.size()); // one pair per character
        EXPECT_TRUE(QRegularExpression("^[0-9a-f]+$").match(scrambled).hasMatch());
        EXPECT_NE(scrambled.mid(2), text);
        EXPECT_EQ(AdicionaDados("D", scrambled), text);
    }
    EXPECT_EQ(AdicionaDados("C", ""), "");
    EXPECT_EQ(AdicionaDados("X", "senha"), "");
    EXPECT_EQ(AdicionaDados("D", "zz"), ""); // not hex: nothing, not garbage
}

// The stored form is made of character codes: "é" is one pair (code 233), not the two bytes
// of its UTF-8 form; the key stays the program's.
TEST(AdicionaDados, StoredFormScramblesCharacterCodes) {
    const struct {
        const char* text;
        int seed;
        const char* stored;
    } cases[] = {
        {"é", 0, "00bf"},      // ((0 + 233) mod 255) xor 'V'
        {"ç", 16, "10a1"},     // ((16 + 231) mod 255) xor 'V'
        {"a", 0, "0037"},      // ((0 + 97) mod 255) xor 'V'
        {"ab", 200, "c87cb5"}, // then ((124 + 98) mod 255) xor 'k'
    };
    for (const auto& c : cases) {
        const QString text = QString::fromUtf8(c.text);
        EXPECT_EQ(scrambleWithSeed(text, c.seed), c.stored) << c.text;
        EXPECT_EQ(AdicionaDados("D", c.stored), text) << c.text;
    }
}

// Every Latin-1 character, after every seed and in every key position, comes back.
TEST(AdicionaDados, EveryLatin1TextRoundTrips) {
    QString all;
    for (int code = 1; code <= 255; ++code)
        all += QChar(static_cast<char16_t>(code));
    for (int seed = 0; seed <= 255; ++seed) {
        ASSERT_EQ(AdicionaDados("D", scrambleWithSeed(all, seed)), all) << seed;
        // Each character right after the seed, and "ÿ" after every other character.
        for (int code = 1; code <= 255; ++code) {
            const QString pair = QString(QChar(static_cast<char16_t>(code))) + QChar(0xFF);
            ASSERT_EQ(AdicionaDados("D", scrambleWithSeed(pair, seed)), pair)
                << seed << " " << code;
        }
    }
}

TEST(AdicionaDados, TextOutsideLatin1IsRefusedWithAMessage) {
    const struct {
        const char* text;
        const char* named; // the characters the message names
    } cases[] = {{"senha€", "€"}, {"😀abc", "😀"}, {"ação—ok—", "—"}, {"Ωmega", "Ω"}};
    for (const auto& c : cases) {
        const QString text = QString::fromUtf8(c.text);
        const QString refusal = scrambleRefusal(text);
        EXPECT_TRUE(refusal.startsWith("A senha contém caracteres que não podem ser gravados: " +
                                       QString::fromUtf8(c.named) + "."))
            << refusal.toStdString();
        try {
            AdicionaDados("C", text);
            ADD_FAILURE() << "scrambled " << c.text;
        } catch (const std::invalid_argument& e) {
            EXPECT_EQ(QString::fromUtf8(e.what()), refusal);
        }
    }
    EXPECT_EQ(scrambleRefusal(QString::fromUtf8("Açaí & Cia ÿ")), "");
    EXPECT_EQ(scrambleRefusal(""), "");
}

// Folding after parsing: every string value and member name as toAscii gives it, the document
// kept whole even when a fullwidth quote or backslash folds to a JSON character.
TEST(AsciiFolded, FoldsEveryStringOfTheParsedDocument) {
    using Json = nlohmann::ordered_json;
    // Ordinary text: the same document as folding the text first and parsing it.
    const char* ordinary[] = {
        R"({"customer":{"name":"João D'Ávila","phone":{"number":"11 9 8765"}},"items":[{"name":"Pizza º½","observations":"sem cebola 🍕","quantity":2,"price":49.9}],"prepaid":true,"note":null})",
        R"({"ação":"é","lista":["ç",["ü",{"ñ":"Ñ"}],1.5,false],"vazio":""})",
        R"({"escapes":"linha\nnova \"aspas\" \\barra\\ \u00e9"})",
    };
    for (const char* text : ordinary) {
        const QString pretty = FormatarJSON(QString::fromUtf8(text));
        const Json folded = asciiFolded(Json::parse(pretty.toStdString()));
        EXPECT_EQ(folded.dump(2), Json::parse(toAscii(pretty).toStdString()).dump(2)) << text;
    }
    // Characters that fold to JSON syntax stay inside their strings.
    const struct {
        const char *text, *name;
    } syntax[] = {
        {R"({"name":"Ana ＂Aninha＂"})", R"(Ana "Aninha")"},
        {R"({"name":"C:＼pasta＼"})", R"(C:\pasta\)"},
        {R"({"name":"fim＼"})", R"(fim\)"},
    };
    for (const auto& c : syntax) {
        const QString pretty = FormatarJSON(QString::fromUtf8(c.text));
        const Json folded = asciiFolded(Json::parse(pretty.toStdString()));
        ASSERT_TRUE(folded.is_object()) << c.text;
        EXPECT_EQ(folded["name"].get<std::string>(), c.name);
        EXPECT_TRUE(Json::parse(toAscii(pretty).toStdString(), nullptr, false).is_discarded())
            << "folding the text first breaks it: " << c.text;
    }
}

TEST(FormatarJSON, IndentsObjectsAndRefusesTheRest) {
    EXPECT_EQ(FormatarJSON(R"({"b":1,"a":{"c":"D'Ávila"}})"),
              QString::fromUtf8("{\n  \"b\": 1,\n  \"a\": {\n    \"c\": \"D'Ávila\"\n  }\n}"));
    EXPECT_THROW(FormatarJSON("[1,2]"), std::invalid_argument);
    EXPECT_THROW(FormatarJSON("{truncated"), std::invalid_argument);
}
