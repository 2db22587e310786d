/*
 * These tests pin down the registry layer from three sides: the typed RegValue, the .reg text that
 * LoadRegText, SaveRegText and SetValueInRegText read and write, and FileRegistry, which keeps
 * each root in a file of its own. InMemoryRegistry is the common ground, since a text is loaded
 * into one and its contents are then queried by root, key and name. The file tests share a fixture
 * with a scratch folder for each test, and several of them compare the resulting file text itself.
 * Several tests read back through a second registry object, so that a result held only in the
 * first one's memory cannot pass.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "support/file_text.h"
#include "support/other_user.h"
#include "platform/registry/registry_file.h"
#include "platform/registry/registry_memory.h"

namespace corvane::platform {
namespace {

// Gives n bytes in a repeatable pattern, each index times 7 cut to eight bits: index 36 gives 252,
// and index 37 gives 259, which wraps to 3.
std::vector<std::uint8_t> Bytes(std::size_t n) {
    std::vector<std::uint8_t> out;
    for (std::size_t i = 0; i < n; ++i) out.push_back(static_cast<std::uint8_t>(i * 7));
    return out;
}

TEST(RegValueTest, TypedValuesReadBackAndRefuseOtherTypes) {
    EXPECT_EQ(RegValue::Dword(0x01020304).AsDword(), 0x01020304u);
    EXPECT_EQ(RegValue::String("Configuração").AsString(), "Configuração");
    // The four UTF-8 bytes encode one character above U+FFFF, so the wide string has two units
    // although it shows a single character.
    EXPECT_EQ(RegValue::String("\xF0\x9F\x98\x80").AsWideString()->size(), 2u);  // a surrogate pair
    EXPECT_EQ(RegValue::MultiString({"a", "bé"}).AsMultiString(), (std::vector<std::string>{"a", "bé"}));
    // An empty list is a value of its own: the comparison would fail if the accessor returned an
    // empty optional, which is the answer for a wrong type.
    EXPECT_EQ(RegValue::MultiString({}).AsMultiString(), std::vector<std::string>{});
    // The accessors don't convert: the text "3" is no number, and the number 3 is no text. A
    // mismatch gives an empty optional and doesn't throw.
    EXPECT_FALSE(RegValue::String("3").AsDword());
    EXPECT_FALSE(RegValue::Dword(3).AsString());
    EXPECT_FALSE(RegValue::Binary({1, 2}).AsMultiString());
}

TEST(InMemoryRegistryTest, KeysAndNamesIgnoreCaseAndParentsAreCreated) {
    InMemoryRegistry reg;
    EXPECT_FALSE(reg.KeyExists(RegRoot::CurrentUser, "Software\\Brenmoor"));
    // The backslashes at both ends are dropped, and the single call also makes the keys above
    // Quellon, which the next check finds under another casing.
    reg.CreateKey(RegRoot::CurrentUser, "\\Software\\Brenmoor\\Quellon\\");
    EXPECT_TRUE(reg.KeyExists(RegRoot::CurrentUser, "SOFTWARE\\brenmoor"));
    EXPECT_FALSE(reg.KeyExists(RegRoot::LocalMachine, "Software\\Brenmoor"));
    reg.WriteValue(RegRoot::CurrentUser, "software\\brenmoor\\quellon", "Lang", RegValue::Dword(3));
    EXPECT_EQ(reg.ReadValue(RegRoot::CurrentUser, "Software\\Brenmoor\\Quellon", "LANG")->AsDword(), 3u);
    // Writing a value never makes its key. Callers have to call CreateKey first, or they get a
    // RegistryError.
    EXPECT_THROW(reg.WriteValue(RegRoot::CurrentUser, "Software\\Missing", "x", RegValue::Dword(1)),
                 RegistryError);
}

TEST(RegTextTest, EveryTypeSurvivesTheRoundTrip) {
    InMemoryRegistry reg;
    const std::string key = "Software\\Brenmoor\\Quellon";
    reg.CreateKey(RegRoot::LocalMachine, key);
    // The expandable string is put together by hand: it takes the bytes of an ordinary String and
    // differs from it only in the type number.
    RegValue expand;
    expand.type = static_cast<std::uint32_t>(RegType::ExpandSz);
    expand.data = RegValue::String("%TEMP%\\x").data;
    RegValue odd;  // a type this system never writes keeps its bytes
    odd.type = 0x42;
    odd.data = {0xde, 0xad};
    // Each entry goes through its own path in the text format: plain dwords, quoted strings, the
    // unnamed default value, line breaks inside a text, and hex lists for data that has no short
    // form. The names matter as well, because the last one needs escaping on the left of the
    // equals sign.
    const std::vector<std::pair<std::string, RegValue>> values = {
        {"Lang", RegValue::Dword(3)},
        {"Big", RegValue::Dword(0xFFFFFFFF)},
        {"DbPath", RegValue::String("D:\\Data \"quoted\" Configuração")},
        {"", RegValue::String("default value")},
        {"Empty", RegValue::String("")},
        {"TwoLines", RegValue::String("first\r\nsecond")},
        {"NoZero", RegValue{1, {0x41, 0x00}}},  // a text stored without its zero
        {"Raw", RegValue::Binary(Bytes(100))},  // long enough to be continued
        {"None", RegValue::Binary({})},
        {"Lines", RegValue::MultiString({"one", "dois é", ""})},
        {"Expand", expand},
        {"Odd", odd},
        {"Name with \"quote\" and \\", RegValue::Dword(1)},
    };
    for (const auto& [name, value] : values) reg.WriteValue(RegRoot::LocalMachine, key, name, value);

    const std::string text = SaveRegText(reg, RegRoot::LocalMachine);
    // rfind with position 0 can match only at the start, so this is a prefix test: the header has
    // to be the very first thing in the text.
    EXPECT_EQ(text.rfind("Windows Registry Editor Version 5.00\n", 0), 0u);
    EXPECT_NE(text.find("\"Lang\"=dword:00000003\n"), std::string::npos);
    // In the saved text, each backslash of the value is doubled and each quote gets a backslash
    // before it, while the accented letters stay as plain UTF-8.
    EXPECT_NE(text.find("\"DbPath\"=\"D:\\\\Data \\\"quoted\\\" Configuração\"\n"), std::string::npos);
    EXPECT_NE(text.find("@=\"default value\""), std::string::npos);
    // A list of strings is saved as type 7 with its UTF-16 bytes, low byte first: "one" becomes
    // 6f,00,6e,00,65,00, and the next 00,00 is the zero that ends it.
    EXPECT_NE(text.find("\"Lines\"=hex(7):6f,00,6e,00,65,00,00,00"), std::string::npos);
    // A long hex list is broken after a comma with a backslash, and goes on in the next line after
    // two spaces.
    EXPECT_NE(text.find(",\\\n  "), std::string::npos);

    InMemoryRegistry back;
    LoadRegText(text, back);
    for (const auto& [name, value] : values) {
        const auto read = back.ReadValue(RegRoot::LocalMachine, key, name);
        ASSERT_TRUE(read.has_value()) << name;
        EXPECT_EQ(*read, value) << name;
    }
    // Saving what was loaded has to give the same text to the byte, so order, spelling and line
    // breaks don't drift over repeated load and save cycles.
    EXPECT_EQ(SaveRegText(back, RegRoot::LocalMachine), text);
}

TEST(RegTextTest, HandWrittenFileWithCommentsContinuationsAndEscapes) {
    // The sample combines what an edited file may hold: a byte order mark, CRLF line ends,
    // comments with and without indentation, hex lists continued over lines, a value that is set
    // and then removed, and a whole key that is removed again.
    const std::string text =
        "\xEF\xBB\xBFWindows Registry Editor Version 5.00\r\n"
        "\r\n"
        "; settings of the supervisory software\r\n"
        "[HKEY_LOCAL_MACHINE\\Software\\Brenmoor\\Quellon]\r\n"
        "\"Lang\"=dword:00000102\r\n"
        "\"DbPath\"=\"C:\\\\Quellon\\\\Data\"\r\n"
        "  ; an indented comment\r\n"
        "\"Quote\"=\"say \\\"hi\\\"\"\r\n"
        "\"Bin\"=hex:01,02,\\\r\n"
        "    03,0A\r\n"
        "\"Multi\"=hex(7):61,00,00,00,\\\r\n"
        "  62,00,00,00,00,00\r\n"
        "\"Gone\"=dword:00000001\r\n"
        "\"Gone\"=-\r\n"
        "\r\n"
        "[HKEY_CURRENT_USER\\Software\\Other]\r\n"
        "@=\"x\"\r\n"
        "[-HKEY_CURRENT_USER\\Software\\Other]\r\n";
    InMemoryRegistry reg;
    LoadRegText(text, reg);
    const std::string key = "Software\\Brenmoor\\Quellon";
    // The digits after dword: are hexadecimal, so 00000102 is 258 and not 102.
    EXPECT_EQ(reg.ReadValue(RegRoot::LocalMachine, key, "Lang")->AsDword(), 0x102u);
    EXPECT_EQ(reg.ReadValue(RegRoot::LocalMachine, key, "DbPath")->AsString(), "C:\\Quellon\\Data");
    EXPECT_EQ(reg.ReadValue(RegRoot::LocalMachine, key, "Quote")->AsString(), "say \"hi\"");
    // The continued line joins the list without its indentation, and 0A in capitals reads as 10.
    EXPECT_EQ(reg.ReadValue(RegRoot::LocalMachine, key, "Bin")->data,
              (std::vector<std::uint8_t>{1, 2, 3, 10}));
    // The ten bytes are five UTF-16 units: a, zero, b, zero, zero. The last zero ends the list and
    // doesn't add an empty third string.
    EXPECT_EQ(reg.ReadValue(RegRoot::LocalMachine, key, "Multi")->AsMultiString(),
              (std::vector<std::string>{"a", "b"}));
    // Lines take effect in file order, so the later "Gone"=- removes the value that the line above
    // it had set.
    EXPECT_FALSE(reg.ReadValue(RegRoot::LocalMachine, key, "Gone"));
    EXPECT_FALSE(reg.KeyExists(RegRoot::CurrentUser, "Software\\Other"));
    // Removing a key leaves its parent alone: Software came into being with the section header for
    // Other and outlives it.
    EXPECT_TRUE(reg.KeyExists(RegRoot::CurrentUser, "Software"));
}

TEST(RegTextTest, Utf16FileOfTheRegistryEditorIsRead) {
    const std::u16string text = u"\uFEFFWindows Registry Editor Version 5.00\r\n\r\n"
                                u"[HKEY_CURRENT_USER\\Software\\A]\r\n\"N\"=\"Ação\"\r\n";
    std::string raw;
    // Writes each UTF-16 unit with its low byte first, so the leading U+FEFF becomes the bytes FF
    // FE that mark little-endian text. The loader gets nothing but these bytes to tell the
    // encoding by.
    for (char16_t c : text) {
        raw.push_back(static_cast<char>(c & 0xFF));
        raw.push_back(static_cast<char>(c >> 8));
    }
    InMemoryRegistry reg;
    LoadRegText(raw, reg);
    EXPECT_EQ(reg.ReadValue(RegRoot::CurrentUser, "Software\\A", "N")->AsString(), "Ação");
}

TEST(RegTextTest, MalformedTextsAreRefused) {
    // The first two texts fail for want of a header line. The others have a valid one, so that the
    // fault under test is what gets them refused, for example nine digits in a dword or a g among
    // hex digits.
    for (const char* bad : {
             "",
             "[HKEY_CURRENT_USER\\A]\n",
             "REGEDIT4\n\"x\"=dword:1\n",                        // value outside a key
             "REGEDIT4\n[HKEY_NOWHERE\\A]\n",                    // unknown root
             "REGEDIT4\n[HKEY_CURRENT_USER\\A]\n\"x\"=dword:123456789\n",
             "REGEDIT4\n[HKEY_CURRENT_USER\\A]\n\"x\"=hex:1g\n",
             "REGEDIT4\n[HKEY_CURRENT_USER\\A]\n\"x\"=\"open\n",
             "REGEDIT4\n[HKEY_CURRENT_USER\\A]\n\"x\"=something\n",
             // A type of more than 32 bits (its digits once escaped as std::out_of_range).
             "REGEDIT4\n[HKEY_CURRENT_USER\\A]\n\"x\"=hex(100000000):01\n",
             "REGEDIT4\n[HKEY_CURRENT_USER\\A]\n\"x\"=hex(7CCCCCCCCCCCCCCCCCCCCCCCC):00\n",
         }) {
        InMemoryRegistry reg;
        // EXPECT_THROW also fails on an exception of another type, so errors from number parsing
        // have to reach the caller as RegistryError too.
        EXPECT_THROW(LoadRegText(bad, reg), RegistryError) << bad;
    }
}

// The accepting side of the limit: ffffffff is the highest 32-bit number and is read, while
// 100000000, one more and nine digits long, is among the refused texts above.
TEST(RegTextTest, TypeOfEightDigitsIsTheLargestRead) {
    InMemoryRegistry reg;
    LoadRegText("REGEDIT4\n[HKEY_CURRENT_USER\\A]\n\"x\"=hex(ffffffff):01\n", reg);
    const auto value = reg.ReadValue(RegRoot::CurrentUser, "A", "x");
    ASSERT_TRUE(value.has_value());
    EXPECT_EQ(value->type, 0xFFFFFFFFu);
}

// A file whose last line ends in a backslash (a hand edit cut short) reads
// as if the backslash were not there. A value added below that line must not
// become its continuation: the edited file reads back, with the old value as
// it was and the new one beside it; a value set in place of the open one
// replaces it.
TEST(RegTextTest, AValueLeftContinuedAtTheEndKeepsItsOwnLineWhenTheFileIsEdited) {
    // One text that ends in a continued line, with the value that this line must give both before
    // and after an edit.
    struct Case {
        const char* text;
        const char* open;  // the value whose line is left continued
        RegValue openValue;
    };
    // The cases vary how the text stops: with a line break after the backslash, with none, and
    // with a space after it in a CRLF file. They also vary the kind of value left open, since
    // dwords and quoted strings can end in a stray backslash just like hex lists.
    const Case cases[] = {
        {"REGEDIT4\n[HKEY_CURRENT_USER\\A]\n\"Bin\"=hex:01,02,\\\n", "Bin", RegValue::Binary({1, 2})},
        {"REGEDIT4\n[HKEY_CURRENT_USER\\A]\n\"Bin\"=hex:01,02,\\", "Bin", RegValue::Binary({1, 2})},
        {"Windows Registry Editor Version 5.00\r\n\r\n[HKEY_CURRENT_USER\\A]\r\n\"Fone\"=hex(1):31,00,\\\r\n  32,00,\\ "
         "\r\n",
         "Fone", RegValue{static_cast<std::uint32_t>(RegType::Sz), {0x31, 0, 0x32, 0}}},
        {"REGEDIT4\n[HKEY_CURRENT_USER\\A]\n\"Lang\"=dword:00000003\\\n", "Lang", RegValue::Dword(3)},
        {"REGEDIT4\n[HKEY_CURRENT_USER\\A]\n\"Path\"=\"/srv\"\\\n", "Path", RegValue::String("/srv")},
    };
    const RegValue added = RegValue::String("Dock 4");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        InMemoryRegistry before;
        LoadRegText(c.text, before);
        // Establishes that the unedited text loads and what it means, so a failure further down
        // can be put down to the edit.
        ASSERT_EQ(before.ReadValue(RegRoot::CurrentUser, "A", c.open), c.openValue);

        // A is the key that holds the open line, so the new value goes into an existing section. B
        // isn't in the file and needs a new section, whose header must not be swallowed by the
        // open line either.
        for (const char* key : {"A", "B"}) {
            SCOPED_TRACE(key);
            const std::string edited = SetValueInRegText(c.text, RegRoot::CurrentUser, key, "RememberLocal", added);
            // The whole old text has to be a prefix of the new one, so the edit may only append
            // and may not tidy the trailing backslash away.
            EXPECT_EQ(edited.rfind(c.text, 0), 0u) << "the file's own lines stay as they are:\n" << edited;
            InMemoryRegistry after;
            // If the new line were taken as a continuation, the hex list would go on as
            // 01,02,"RememberLocal"=... and the load would throw.
            ASSERT_NO_THROW(LoadRegText(edited, after)) << edited;
            EXPECT_EQ(after.ReadValue(RegRoot::CurrentUser, "A", c.open), c.openValue);
            EXPECT_EQ(after.ReadValue(RegRoot::CurrentUser, key, "RememberLocal"), added);
        }
        // Here the open value itself is replaced, so its line may change. The trailing backslash
        // must not be left behind to catch what follows.
        const std::string replaced = SetValueInRegText(c.text, RegRoot::CurrentUser, "A", c.open, added);
        InMemoryRegistry after;
        ASSERT_NO_THROW(LoadRegText(replaced, after)) << replaced;
        EXPECT_EQ(after.ReadValue(RegRoot::CurrentUser, "A", c.open), added);
        // Editing the result once more shows that the replaced line is closed: a value added after
        // it is still read as a value of its own.
        const std::string again = SetValueInRegText(replaced, RegRoot::CurrentUser, "A", "RememberLocal", added);
        InMemoryRegistry later;
        ASSERT_NO_THROW(LoadRegText(again, later)) << again;
        EXPECT_EQ(later.ReadValue(RegRoot::CurrentUser, "A", "RememberLocal"), added);
    }
}

// Gives each test a scratch folder path and one file path for each registry root. The folder isn't
// created here, so a test that puts a file there before the registry does has to create the folder
// first.
class FileRegistryTest : public ::testing::Test {
protected:
    void SetUp() override {
        dir_ = std::filesystem::temp_directory_path() /
               ("corvane-registry-" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) +
                "-" + ::testing::UnitTest::GetInstance()->current_test_info()->name());
        // Clears what an interrupted earlier run under the same name may have left, since old
        // files would be read as registry contents.
        std::filesystem::remove_all(dir_);
        // The array is indexed by the numeric value of RegRoot, which is why the tests cast the
        // root to an index when they need its file.
        for (int i = 0; i < kRegRootCount; ++i) {
            files_[static_cast<std::size_t>(i)] =
                dir_ / (std::string(RegRootName(static_cast<RegRoot>(i))) + ".reg");
        }
    }
    void TearDown() override { std::filesystem::remove_all(dir_); }

    std::filesystem::path dir_;
    std::array<std::filesystem::path, kRegRootCount> files_;
};

TEST_F(FileRegistryTest, WritesReachTheRootsFileAndAnotherInstance) {
    {
        // The inner block ends this registry before the file is opened, so the checks see what it
        // left on disk.
        FileRegistry reg(files_);
        ASSERT_TRUE(reg.CreateKey(RegRoot::CurrentUser, "Software\\Brenmoor"));
        reg.WriteValue(RegRoot::CurrentUser, "Software\\Brenmoor", "Lang", RegValue::Dword(4));
    }
    std::ifstream in(files_[static_cast<std::size_t>(RegRoot::CurrentUser)]);
    std::stringstream text;
    text << in.rdbuf();
    EXPECT_NE(text.str().find("[HKEY_CURRENT_USER\\Software\\Brenmoor]\n\"Lang\"=dword:00000004"),
              std::string::npos);
    // Only the root that was written gets a file. Writing to the current user must not leave an
    // empty file for the machine.
    EXPECT_FALSE(std::filesystem::exists(files_[static_cast<std::size_t>(RegRoot::LocalMachine)]));

    FileRegistry other(files_);
    EXPECT_EQ(other.ReadValue(RegRoot::CurrentUser, "software\\brenmoor", "lang")->AsDword(), 4u);
}

TEST_F(FileRegistryTest, AFileChangedOutsideIsReadAgain) {
    FileRegistry reg(files_);
    // This lookup comes before the file exists, so the registry has already answered once from an
    // empty state. The later read has to notice the new file through the same object.
    EXPECT_FALSE(reg.KeyExists(RegRoot::LocalMachine, "Software\\Brenmoor\\Quellon"));
    std::filesystem::create_directories(dir_);
    // The stream is a temporary that closes at the end of the statement, so the text is on disk
    // before the registry reads.
    std::ofstream(files_[static_cast<std::size_t>(RegRoot::LocalMachine)])
        << "Windows Registry Editor Version 5.00\n\n[HKEY_LOCAL_MACHINE\\Software\\Brenmoor\\Quellon]\n"
           "\"Lang\"=dword:00000002\n";
    EXPECT_EQ(reg.ReadValue(RegRoot::LocalMachine, "Software\\Brenmoor\\Quellon", "Lang")->AsDword(), 2u);
}

TEST_F(FileRegistryTest, AnUnreadableFileIsNeverOverwritten) {
    std::filesystem::create_directories(dir_);
    const auto& file = files_[static_cast<std::size_t>(RegRoot::CurrentUser)];
    std::ofstream(file) << "not a registry file\n";
    FileRegistry reg(files_);
    // A file that can't be parsed makes CreateKey return false. The content has to survive,
    // because saving over it would destroy whatever the user had there.
    EXPECT_FALSE(reg.CreateKey(RegRoot::CurrentUser, "Software\\X"));
    std::ifstream in(file);
    std::string first;
    std::getline(in, first);
    EXPECT_EQ(first, "not a registry file");
}

using corvane::testing::ReadFile;

// The per-user file is the user's too: remembering a value changes that
// value's line or adds it, and keeps everything else as it was (comments,
// other keys, another root's sections, their order).
TEST_F(FileRegistryTest, AWriteKeepsWhatTheFileHoldsBesides) {
    std::filesystem::create_directories(dir_);
    const auto& file = files_[static_cast<std::size_t>(RegRoot::CurrentUser)];
    // The details are there to be lost by a careless rewrite: a space after the Path value,
    // comments between sections and values, a value spread over two lines, and a section of
    // another root in this root's file.
    const std::string before =
        "Windows Registry Editor Version 5.00\n"
        "; kept by hand: the tools of this desk\n"
        "\n"
        "[HKEY_CURRENT_USER\\Software\\Other\\Tool]\n"
        "\"Path\"=\"/opt/tool\" \n"
        "; the crash reporter's remembered contact\n"
        "[HKEY_CURRENT_USER\\Software\\Brenmoor\\Corvane\\CrashReporter]\n"
        "\"RememberCompany\"=\"Old Ltd\"\n"
        "; after the company\n"
        "\"RememberFone\"=hex(1):31,00,\\\n"
        "  32,00,00,00\n"
        "\n"
        "[HKEY_LOCAL_MACHINE\\Software\\Elsewhere]\n"
        "\"Kept\"=dword:00000001\n";
    std::ofstream(file, std::ios::binary) << before;
    {
        FileRegistry reg(files_);
        const std::string key = "Software\\Brenmoor\\Corvane\\CrashReporter";
        // The key is already in the file, so this call succeeds without adding a second section
        // for it.
        ASSERT_TRUE(reg.CreateKey(RegRoot::CurrentUser, key));
        reg.WriteValue(RegRoot::CurrentUser, key, "RememberCompany", RegValue::String("New Ltd"));
        // The name is matched without regard to case, and the file's own spelling RememberFone
        // stays. The two lines of the old hex value give way to a single line.
        reg.WriteValue(RegRoot::CurrentUser, key, "rememberfone", RegValue::String("555"));
        reg.WriteValue(RegRoot::CurrentUser, key, "RememberLocal", RegValue::String("Dock 4"));
        // A key without a section gets one at the end of the file after a blank line, even though
        // it holds no value yet.
        ASSERT_TRUE(reg.CreateKey(RegRoot::CurrentUser, "Software\\Brenmoor\\New"));
    }
    const std::string after =
        "Windows Registry Editor Version 5.00\n"
        "; kept by hand: the tools of this desk\n"
        "\n"
        "[HKEY_CURRENT_USER\\Software\\Other\\Tool]\n"
        "\"Path\"=\"/opt/tool\" \n"
        "; the crash reporter's remembered contact\n"
        "[HKEY_CURRENT_USER\\Software\\Brenmoor\\Corvane\\CrashReporter]\n"
        "\"RememberCompany\"=\"New Ltd\"\n"
        "; after the company\n"
        "\"RememberFone\"=\"555\"\n"
        "\"RememberLocal\"=\"Dock 4\"\n"
        "\n"
        "[HKEY_LOCAL_MACHINE\\Software\\Elsewhere]\n"
        "\"Kept\"=dword:00000001\n"
        "\n"
        "[HKEY_CURRENT_USER\\Software\\Brenmoor\\New]\n";
    EXPECT_EQ(ReadFile(file), after);
    FileRegistry again(files_);
    EXPECT_EQ(again.ReadValue(RegRoot::CurrentUser, "Software\\Other\\Tool", "Path")->AsString(), "/opt/tool");
    EXPECT_TRUE(again.KeyExists(RegRoot::CurrentUser, "Software\\Brenmoor\\New"));
}

// A key that the file removes after its last section ([-key], or a parent's
// removal) gets a section of its own at the end, so that the value written is
// the value read.
TEST_F(FileRegistryTest, AKeyRemovedFurtherDownGetsANewSectionAtTheEnd) {
    std::filesystem::create_directories(dir_);
    const auto& file = files_[static_cast<std::size_t>(RegRoot::CurrentUser)];
    // The first removal names the parent and takes the key away with it. The second names the key
    // itself, in lower case, so the match must ignore case there too.
    for (const char* removal : {"[-HKEY_CURRENT_USER\\Software\\Brenmoor\\Corvane]",
                                "[-hkey_current_user\\software\\brenmoor\\corvane\\crashreporter]"}) {
        SCOPED_TRACE(removal);
        // Opening the stream empties the file, so the second round doesn't see what the first one
        // wrote.
        std::ofstream(file, std::ios::binary)
            << "REGEDIT4\r\n\r\n[HKEY_CURRENT_USER\\Software\\Brenmoor\\Corvane\\CrashReporter]\r\n"
               "\"RememberLocal\"=\"Gone\"\r\n\r\n"
            << removal << "\r\n";
        {
            FileRegistry reg(files_);
            const std::string key = "Software\\Brenmoor\\Corvane\\CrashReporter";
            ASSERT_TRUE(reg.CreateKey(RegRoot::CurrentUser, key));
            reg.WriteValue(RegRoot::CurrentUser, key, "RememberLocal", RegValue::String("Here"));
        }
        const std::string text = ReadFile(file);
        // The old section keeps its value "Gone". Changing it there would be useless, because the
        // removal further down would delete the key again on loading.
        EXPECT_EQ(text.rfind("REGEDIT4\r\n\r\n[HKEY_CURRENT_USER\\Software\\Brenmoor\\Corvane\\CrashReporter]\r\n"
                             "\"RememberLocal\"=\"Gone\"\r\n",
                             0),
                  0u);
        EXPECT_NE(text.find(std::string(removal) + "\r\n"), std::string::npos);
        FileRegistry again(files_);
        EXPECT_EQ(again.ReadValue(RegRoot::CurrentUser, "Software\\Brenmoor\\Corvane\\CrashReporter", "RememberLocal")
                      ->AsString(),
                  "Here");
    }
}

// Returns the permission bits without the file type, so a regular file with mode 0100600 gives
// 0600. A failed stat gives 0, which matches none of the modes expected below.
mode_t Mode(const std::filesystem::path& path) {
    struct stat info{};
    return ::stat(path.c_str(), &info) == 0 ? info.st_mode & 07777 : 0;
}

// The per-user file holds the remembered contact data: it and its folders
// are the user's alone whatever the umask, also where an older version made
// the folder open to others. The machine's files stay readable by all.
TEST_F(FileRegistryTest, TheUsersFileIsTheirsAloneWhateverTheUmask) {
    const auto& own = files_[static_cast<std::size_t>(RegRoot::CurrentUser)];
    const auto& machine = files_[static_cast<std::size_t>(RegRoot::LocalMachine)];
    for (const bool olderFolder : {false, true}) {
        SCOPED_TRACE(olderFolder ? "a folder an older version made" : "no folder yet");
        std::filesystem::remove_all(dir_);
        if (olderFolder) {
            std::filesystem::create_directories(dir_);
            // This makes the folder 0755 and the file below 0644, both open to other users, so the
            // second round needs existing modes to be tightened and not just new files to be made
            // private.
            std::filesystem::permissions(dir_, std::filesystem::perms::owner_all | std::filesystem::perms::group_read |
                                                   std::filesystem::perms::group_exec | std::filesystem::perms::others_read |
                                                   std::filesystem::perms::others_exec);
            std::ofstream(own) << "Windows Registry Editor Version 5.00\n";
            std::filesystem::permissions(own, std::filesystem::perms::owner_read | std::filesystem::perms::owner_write |
                                                  std::filesystem::perms::group_read | std::filesystem::perms::others_read);
        }
        // With a umask of 0 the system masks nothing, so the modes checked below come from the
        // registry's own doing. The former mask is kept and set again, since it applies to the
        // whole process.
        const mode_t umask = ::umask(0);
        {
            FileRegistry reg(files_);
            ASSERT_TRUE(reg.CreateKey(RegRoot::CurrentUser, "Software\\Brenmoor\\Corvane\\CrashReporter"));
            reg.WriteValue(RegRoot::CurrentUser, "Software\\Brenmoor\\Corvane\\CrashReporter", "RememberFone",
                           RegValue::String("+55 11 5555-0100"));
            ASSERT_TRUE(reg.CreateKey(RegRoot::LocalMachine, "Software\\Brenmoor\\Quellon"));
        }
        ::umask(umask);
        EXPECT_EQ(Mode(dir_), 0700u);
        EXPECT_EQ(Mode(own), 0600u);
        EXPECT_EQ(Mode(machine), 0644u);
        // Besides the mode bits, an actual open is tried as another user. An empty string means
        // that it failed.
        EXPECT_EQ(corvane::testing::AsOtherUser([&] { return std::ifstream(own) ? std::string("read") : std::string(); }),
                  "");
    }
}

TEST(FileRegistryLocationTest, EnvironmentVariableMovesEveryRoot) {
    setenv("CORVANE_REGISTRY_DIR", "/tmp/reg-here", 1);
    // The variable is read at each call: this one gives the moved paths, and the later one, made
    // after unsetenv, gives the default for the machine's root.
    const auto files = FileRegistry::DefaultFiles();
    unsetenv("CORVANE_REGISTRY_DIR");
    EXPECT_EQ(files[static_cast<std::size_t>(RegRoot::LocalMachine)], "/tmp/reg-here/HKEY_LOCAL_MACHINE.reg");
    EXPECT_EQ(files[static_cast<std::size_t>(RegRoot::CurrentUser)], "/tmp/reg-here/HKEY_CURRENT_USER.reg");
    const auto defaults = FileRegistry::DefaultFiles();
    EXPECT_EQ(defaults[static_cast<std::size_t>(RegRoot::LocalMachine)],
              "/etc/corvane/registry/HKEY_LOCAL_MACHINE.reg");
}

}  // namespace
}  // namespace corvane::platform
