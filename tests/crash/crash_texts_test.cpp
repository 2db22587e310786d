/*
 * Pins down how crash texts are stored and found: each is kept as a KEY=text line under an
 * upper-cased key, lookups ignore case, and Fill loads the texts of a language numbered 1 to 4.
 */
#include <gtest/gtest.h>

#include "crash/crash_texts.h"

namespace corvane::crash {
namespace {

TEST(CrashTextListTest, KeysAreUpperCaseAndTheFirstLineWins) {
    CrashTextList list;
    list.AddCrashText("Exp_TitleBar", "first");
    list.AddCrashText("EXP_TITLEBAR", "second");
    EXPECT_EQ(list.Lines().front(), "EXP_TITLEBAR=first");
    EXPECT_EQ(list.CrashText("exp_titlebar"), "first");
    // This key lacks only its last letter: a lookup has to match the whole key, not the start of a
    // line, and an unknown key gives an empty string.
    EXPECT_EQ(list.CrashText("EXP_TitleBa"), "");
    // Only the first '=' parts key from text, so WITH=a=b must come back as a=b.
    list.AddCrashText("WITH", "a=b");
    EXPECT_EQ(list.CrashText("with"), "a=b");
}

TEST(CrashTextListTest, EachLanguageHasAll43TextsAndOthersNone) {
    for (int language = 1; language <= 4; ++language) {
        CrashTextList list;
        list.Fill(language);
        EXPECT_EQ(list.Lines().size(), 43u);
    }
    for (int language : {0, 5, 255}) {
        CrashTextList list;
        list.Fill(language);
        EXPECT_TRUE(list.Lines().empty());
    }
}

TEST(CrashTextListTest, TextsKeepTheirOwnPunctuation) {
    CrashTextList french;
    french.Fill(4);
    EXPECT_EQ(french.CrashText("EXP_ContinueBtnCaption"), "Poursuivre l'application");
    EXPECT_EQ(french.CrashText("EXP_RestartBtnCaption"), "Redémarrer l\u2019application");
    EXPECT_EQ(french.CrashText("EXP_BitFaultMsg"), "Le fichier \"%modname%\" est apparemment corrompu !");
    CrashTextList english;
    english.Fill(2);
    EXPECT_EQ(english.CrashText("EXP_ExceptMsg"), "There was an unexpected occurrence:\n");
    EXPECT_EQ(english.CrashText("EXP_TitleBar"), "Occurrence in %appname%");
}

}  // namespace
}  // namespace corvane::crash
