// The texts of the program's own dialogs in each language.
#include <gtest/gtest.h>

#include "app/skin_texts.h"

namespace corvane::app {
namespace {

TEST(SkinTextsTest, LanguagesAndTheEnglishGap) {
    EXPECT_EQ(SkinTexts::ForLanguage(3).Text("MSG_BTN_RETRY"), "Intenta&r nuevamente ");
    EXPECT_EQ(SkinTexts::ForLanguage(4).Text("MSG_BTN_YESTOALL"), "&Ou&i à tout");
    EXPECT_EQ(SkinTexts::ForLanguage(1).Text("MSG_BTN_NO"), "&Não");
    EXPECT_TRUE(SkinTexts::ForLanguage(2).IsEmpty());
    EXPECT_EQ(SkinTexts::ForLanguage(2).Text("MSG_BTN_OK"), "");
    EXPECT_EQ(SkinTexts::ForLanguage(0).Text("MSG_BTN_OK"), "OK");  // Portuguese
    EXPECT_EQ(SkinTexts::ForLanguage(3).Text("NO_SUCH_KEY"), "");
}

}  // namespace
}  // namespace corvane::app
