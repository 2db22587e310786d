// The font configuration loaded on its own thread leaves fontconfig as the
// toolkit expects to find it: loaded once, answering matches.
#include "platform/fonts/font_configuration.h"

#include <fontconfig/fontconfig.h>
#include <gtest/gtest.h>

#include <string>

namespace {

std::string MatchedFile(const char* family) {
    FcPattern* pattern = FcNameParse(reinterpret_cast<const FcChar8*>(family));
    FcConfigSubstitute(nullptr, pattern, FcMatchPattern);
    FcDefaultSubstitute(pattern);
    FcResult result = FcResultNoMatch;
    FcPattern* match = FcFontMatch(nullptr, pattern, &result);
    std::string file;
    FcChar8* path = nullptr;
    if (match != nullptr && FcPatternGetString(match, FC_FILE, 0, &path) == FcResultMatch) {
        file = reinterpret_cast<const char*>(path);
    }
    if (match != nullptr) FcPatternDestroy(match);
    FcPatternDestroy(pattern);
    return file;
}

TEST(FontConfiguration, LoadedBesideTheStartIsTheOneTheToolkitThenUses) {
    corvane::platform::FontConfigurationLoad load;
    load.Wait();
    load.Wait();  // again at once
    // Loaded: the current configuration is the one the thread made, and
    // FcInit now keeps it.
    FcConfig* loaded = FcConfigReference(nullptr);
    ASSERT_NE(loaded, nullptr);
    EXPECT_EQ(FcInit(), FcTrue);
    FcConfig* after = FcConfigReference(nullptr);
    EXPECT_EQ(after, loaded);
    FcConfigDestroy(after);
    FcConfigDestroy(loaded);
    EXPECT_FALSE(MatchedFile("Arial").empty());
}

TEST(FontConfiguration, EndsWithoutAWaitAndBesideASecondLoad) {
    {
        corvane::platform::FontConfigurationLoad first;
        corvane::platform::FontConfigurationLoad second;  // both may load; one configuration stays
    }  // their ends wait for their threads
    EXPECT_FALSE(MatchedFile("Sans").empty());
}

}  // namespace
