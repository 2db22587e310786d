/*
 * Looks window texts up by identifier and language number and checks the tables they come from. A
 * Language object is built from one table and a number, and GetText finds a row by its first
 * column and answers from the column of the language. LookupTest runs one body over a list of
 * cases, and LanguageTest covers what needs an object of its own: two matching rows and a change
 * of language. TablesTest reads the tables directly for their sizes, their way through
 * Windows-1252 and their placeholders.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "lang/codepage.h"
#include "lang/language.h"
#include "lang/tables/tables.h"

namespace corvane::lang {
namespace {

struct LookupCase {
    // Goes into the test's name and takes no part in the lookup.
    const char* table;
    std::span<const TextRow> (*rows)();
    // A plain int, so that numbers which name no language, such as 0 or -1, can be cases too.
    int language;
    const char* identifier;
    const char* expected;
};

class LookupTest : public ::testing::TestWithParam<LookupCase> {};

TEST_P(LookupTest, GivesTheTextOfTheLanguage) {
    const LookupCase& c = GetParam();
    Language language(c.rows(), c.language);
    EXPECT_EQ(language.GetText(c.identifier), c.expected);
}

INSTANTIATE_TEST_SUITE_P(
    Tables, LookupTest,
    ::testing::Values(
        // Identifiers ignore letter case.
        LookupCase{"login", LoginWindowTexts, kEnglish, "BUTTON1", "Cancel"},
        LookupCase{"login", LoginWindowTexts, kEnglish, "button1", "Cancel"},
        LookupCase{"login", LoginWindowTexts, kEnglish, "Button1", "Cancel"},
        LookupCase{"login", LoginWindowTexts, kEnglish, "Button", ""},
        // The French marker falls back to English; a real French text does not.
        LookupCase{"main", MainWindowTexts, kFrench, "VERSAO", "Version"},
        LookupCase{"main", MainWindowTexts, kFrench, "MODELO", "Modèle"},
        LookupCase{"main", MainWindowTexts, kSpanish, "VERSAO", "Versión"},
        // Texts come back exactly as stored.
        LookupCase{"config", ConfigWindowTexts, kEnglish, "NAO_SALVAR_DADOS",
                   "Não foi possível enviar os dados (ing)"},
        LookupCase{"config", ConfigWindowTexts, kEnglish, "WRONG_VALUE", "Wrong value: "},
        LookupCase{"config", ConfigWindowTexts, kFrench, "WRONG_VALUE", "Valeur erronée :"},
        LookupCase{"config", ConfigWindowTexts, kFrench, "Label7", "Adresse IP\u00a0:"},
        LookupCase{"config", ConfigWindowTexts, kFrench, "LISTEN_PORT", "Port d\u2019Opération"},
        LookupCase{"config", ConfigWindowTexts, kPortuguese, "GroupBox", "  Configurações de Rede"},
        LookupCase{"main", MainWindowTexts, kPortuguese, "ByIpButton", "Procurar por  IP"},
        LookupCase{"progress", ProgressWindowTexts, kEnglish, "Label7",
                   "Connecting to '%s'. Please wait..."},
        LookupCase{"insert_ip", InsertIpWindowTexts, kFrench, "Label",
                   "Saisir l\u2019adresse IP\u00a0: (Ex\u00a0: 192.168.127.254)"},
        // No row, or an empty identifier: the empty text.
        LookupCase{"config", ConfigWindowTexts, kEnglish, "", ""},
        LookupCase{"config", ConfigWindowTexts, kEnglish, "WRONG_VALUE ", ""},
        // A number outside 1 to 4 reads Portuguese, never the identifier column.
        LookupCase{"config", ConfigWindowTexts, 0, "ERROR", "Erro"},
        LookupCase{"config", ConfigWindowTexts, 5, "ERROR", "Erro"},
        LookupCase{"config", ConfigWindowTexts, 255, "ERROR", "Erro"},
        LookupCase{"config", ConfigWindowTexts, -1, "ERROR", "Erro"}),
    [](const ::testing::TestParamInfo<LookupCase>& info) {
        // Several cases share a table, so the index keeps the names unique, as GoogleTest demands:
        // the first case is "login_0", the fifth "main_4".
        return std::string(info.param.table) + "_" + std::to_string(info.index);
    });

TEST(LanguageTest, FirstOfTwoRowsWithTheSameIdentifierWins) {
    // The identifiers differ in letter case alone, so a lookup that ignores case matches both
    // rows. Getting "first" for either spelling shows that the order of the rows decides, not the
    // closer spelling.
    static constexpr TextRow kRows[] = {
        {{"TWICE", "primeiro", "first", "primero", "premier"}},
        {{"twice", "segundo", "second", "segundo", "second"}},
    };
    Language language(kRows, kEnglish);
    EXPECT_EQ(language.GetText("TWICE"), "first");
    EXPECT_EQ(language.GetText("twice"), "first");
}

TEST(LanguageTest, SelectLanguageSwitchesTheColumnOfTheSameObject) {
    Language language(ConfigWindowTexts(), kEnglish);
    EXPECT_EQ(language.GetText("STATIC_IP"), "Static IP");
    language.SelectLanguage(kSpanish);
    EXPECT_EQ(language.LanguageNumber(), kSpanish);
    EXPECT_EQ(language.GetText("STATIC_IP"), "IP Estático");
    // Selecting the language already in use changes nothing: the table keeps its 49 rows and the
    // texts stay Spanish.
    language.SelectLanguage(kSpanish);
    EXPECT_EQ(language.RowCount(), 49);
    EXPECT_EQ(language.GetText("FRM_CAPTION"), "Configuración");
}

// A row added to or taken from one of these tables needs its number changed here. The 49 of the
// configuration window is also expected by the test above, through RowCount.
TEST(TablesTest, RowCountsOfTheWindows) {
    EXPECT_EQ(MainWindowTexts().size(), 30u);
    EXPECT_EQ(ConfigWindowTexts().size(), 49u);
    EXPECT_EQ(LoginWindowTexts().size(), 3u);
    EXPECT_EQ(InsertIpWindowTexts().size(), 3u);
    EXPECT_EQ(ProgressWindowTexts().size(), 8u);
    EXPECT_EQ(BusCheckWindowTexts().size(), 92u);
}

// Every text must survive the trip to the converters' code page and back,
// so that no window text is lost when it crosses to Windows-1252.
TEST(TablesTest, EveryTextHasAWindows1252Form) {
    for (auto table : {MainWindowTexts, ConfigWindowTexts, LoginWindowTexts, InsertIpWindowTexts, ProgressWindowTexts,
                       SearchTexts, BusCheckWindowTexts}) {
        for (const TextRow& row : table()) {
            // The identifier column is converted along with the texts of the four languages.
            for (const char* text : row.columns) {
                // ASSERT rather than EXPECT: a null text must end the test before it reaches the
                // conversion, just as a failed conversion must end it before its result is
                // dereferenced.
                ASSERT_NE(text, nullptr);
                const auto bytes = Utf8ToCp1252(text);
                ASSERT_TRUE(bytes.has_value()) << text;
                EXPECT_EQ(Cp1252ToUtf8(*bytes), text);
            }
        }
    }
}

// The bus check window puts numbers, addresses and lists into its texts: each
// language's text of a row takes the same ones ("%1", "%2") as the English.
TEST(TablesTest, EveryLanguageOfABusCheckTextTakesWhatTheEnglishTakes) {
    // Gives the digits that follow a percent sign, sorted and with repeats kept: "%2 of %1, %1"
    // gives "112". One digit is read, so "%12" would count as "1".
    const auto placeholders = [](std::string_view text) {
        std::string found;
        // Written as i + 1 < size() because size() - 1 would wrap round to a huge number for an
        // empty text.
        for (std::size_t i = 0; i + 1 < text.size(); ++i) {
            if (text[i] == '%' && text[i + 1] >= '1' && text[i + 1] <= '9') found += text[i + 1];
        }
        // Languages order their words differently, so the placeholders may stand in another order
        // but not in another number.
        std::sort(found.begin(), found.end());
        return found;
    };
    for (const TextRow& row : BusCheckWindowTexts()) {
        for (const int language : {kPortuguese, kSpanish, kFrench}) {
            EXPECT_EQ(placeholders(row.columns[language]), placeholders(row.columns[kEnglish]))
                << row.columns[0] << " in language " << language;
        }
    }
}

TEST(TablesTest, TypographicApostropheAndNoBreakSpaceAreSingleBytes) {
    Language language(ConfigWindowTexts(), kFrench);
    // The literal is split after \x92 because a hex escape takes in all hex digits that follow,
    // and the "acc" would become part of it. After \xe8 the "s" is no hex digit, so no split is
    // needed.
    EXPECT_EQ(Utf8ToCp1252(language.GetText("PASSWORD")), std::string("Code d\x92" "acc\xe8s"));
    EXPECT_EQ(Utf8ToCp1252(language.GetText("Label6")), std::string("Mode IP\xa0:"));
}

}  // namespace
}  // namespace corvane::lang
