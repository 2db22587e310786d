/*
 * Runs TvxRegistryStorage on an in-memory registry, so a write can be checked from both sides:
 * read back through the storage, and as the raw value found under the current user's root. A test
 * first sets the root path and perhaps a sub path, then uses names relative to them. The remaining
 * tests pin what happens off the normal path: defaults, read-only mode, a key that cannot be
 * created, and control positions stored under the control's name.
 */
#include <gtest/gtest.h>

#include "app/registry_storage.h"
#include "platform/registry/registry_memory.h"

namespace corvane::app {
namespace {

using platform::RegRoot;
using platform::RegValue;

class RegistryStorageTest : public ::testing::Test {
protected:
    // The storage works on this very registry object, which must therefore be declared before it:
    // members are built in declaration order and destroyed in reverse.
    RegistryStorageTest() : storage(registry) {}
    platform::InMemoryRegistry registry;
    TvxRegistryStorage storage;
};

TEST_F(RegistryStorageTest, PathsAreStoredWithoutOuterBackslashes) {
    struct Case {
        const char* given;
        const char* stored;
    };
    // Only the outer backslashes go, however many there are; the inner one stays. A path of
    // nothing but backslashes ends up empty, the same as an empty one.
    for (const Case& c : {Case{"\\Software\\Brenmoor\\", "Software\\Brenmoor"},
                          Case{"\\\\Software\\Brenmoor", "Software\\Brenmoor"},
                          Case{"Software\\Brenmoor", "Software\\Brenmoor"},
                          Case{"\\\\\\", ""}, Case{"", ""}}) {
        storage.SetRootPath(c.given);
        EXPECT_EQ(storage.RootPath(), c.stored) << c.given;
        storage.SetSubPath(c.given);
        EXPECT_EQ(storage.SubPath(), c.stored) << c.given;
    }
}

// The last part of a name is the value, and what precedes it extends the key made of root path and
// sub path. A leading backslash does not make the name absolute, and an empty sub path leaves no
// trailing separator.
TEST_F(RegistryStorageTest, SplitKeyPath) {
    storage.SetRootPath("Software\\Brenmoor");
    storage.SetSubPath("Main");
    using Split = std::pair<std::string, std::string>;
    EXPECT_EQ(storage.SplitKeyPath("Lang"), Split("Software\\Brenmoor\\Main", "Lang"));
    EXPECT_EQ(storage.SplitKeyPath("\\Lang"), Split("Software\\Brenmoor\\Main", "Lang"));
    EXPECT_EQ(storage.SplitKeyPath("Window\\Top"), Split("Software\\Brenmoor\\Main\\Window", "Top"));
    storage.SetSubPath("");
    EXPECT_EQ(storage.SplitKeyPath("Lang"), Split("Software\\Brenmoor", "Lang"));
}

TEST_F(RegistryStorageTest, EveryTypeIsWrittenWithItsRegistryTypeAndReadBack) {
    storage.SetRootPath("Software\\Brenmoor");
    // A name with a key part lands in a subkey, here Software\Brenmoor\Flags; plain names go into
    // the root key itself.
    storage.WriteBoolean("Flags\\On", true);
    storage.WriteInteger("Count", -5);
    storage.WriteFloat("Ratio", 2.5);
    storage.WriteString("Name", "Configuração");
    storage.WriteWideString("Wide", u"Ação");
    const std::uint8_t bytes[] = {1, 2, 3};
    storage.WriteBinary("Bin", bytes, sizeof bytes);
    storage.WriteMultiSz("Lines", {"a", "b"});

    const auto raw = [&](const char* key, const char* name) {
        return registry.ReadValue(RegRoot::CurrentUser, key, name);
    };
    EXPECT_EQ(*raw("Software\\Brenmoor\\Flags", "On"), RegValue::Dword(1));
    // -5 is stored as its 32-bit two's complement, 0x100000000 - 5 = 0xFFFFFFFB, and ReadInteger
    // has to bring the sign back.
    EXPECT_EQ(*raw("Software\\Brenmoor", "Count"), RegValue::Dword(0xFFFFFFFB));
    // The registry has no floating-point type, so the double is kept as its eight raw bytes.
    EXPECT_TRUE(raw("Software\\Brenmoor", "Ratio")->Is(platform::RegType::Binary));
    EXPECT_EQ(raw("Software\\Brenmoor", "Ratio")->data.size(), 8u);
    EXPECT_TRUE(raw("Software\\Brenmoor", "Name")->Is(platform::RegType::Sz));
    EXPECT_TRUE(raw("Software\\Brenmoor", "Lines")->Is(platform::RegType::MultiSz));

    EXPECT_TRUE(storage.ReadBoolean("Flags\\On", false));
    EXPECT_EQ(storage.ReadInteger("Count", 0), -5);
    EXPECT_EQ(storage.ReadFloat("Ratio", 0), 2.5);
    EXPECT_EQ(storage.ReadString("Name", ""), "Configuração");
    EXPECT_EQ(storage.ReadWideString("Wide", u""), u"Ação");
    // Text written wide can be read narrow as UTF-8.
    EXPECT_EQ(storage.ReadString("Wide", ""), "Ação");
    // One byte shorter than the stored value, and zeroed, so a 2 in the last place proves it was
    // copied.
    std::uint8_t buffer[2] = {};
    EXPECT_EQ(storage.ReadBinary("Bin", buffer, sizeof buffer), 2u);  // at most the buffer's size
    EXPECT_EQ(buffer[1], 2);
    std::vector<std::string> lines;
    storage.ReadMultiSz("Lines", lines);
    EXPECT_EQ(lines, (std::vector<std::string>{"a", "b"}));
}

TEST_F(RegistryStorageTest, ReadsFallBackToTheDefault) {
    storage.SetRootPath("Software\\Brenmoor");
    registry.CreateKey(RegRoot::CurrentUser, "Software\\Brenmoor");
    // These values bypass the storage's writers, to give its reads types and lengths they do not
    // expect.
    registry.WriteValue(RegRoot::CurrentUser, "Software\\Brenmoor", "Twelve", RegValue::String("12"));
    registry.WriteValue(RegRoot::CurrentUser, "Software\\Brenmoor", "Minus", RegValue::String("-7"));
    registry.WriteValue(RegRoot::CurrentUser, "Software\\Brenmoor", "Word", RegValue::String("12a"));
    registry.WriteValue(RegRoot::CurrentUser, "Software\\Brenmoor", "Short", RegValue::Binary({1, 2}));

    EXPECT_EQ(storage.ReadInteger("Twelve", 0), 12);
    EXPECT_EQ(storage.ReadInteger("Minus", 0), -7);
    // The whole text must be a number: "12a" gives the default, not 12.
    EXPECT_EQ(storage.ReadInteger("Word", 99), 99);
    EXPECT_EQ(storage.ReadInteger("Missing", 42), 42);
    EXPECT_EQ(storage.ReadInteger("Nowhere\\Missing", 42), 42);
    EXPECT_TRUE(storage.ReadBoolean("Twelve", true));  // a text is no boolean
    // Two bytes cannot be a stored double, which takes eight.
    EXPECT_EQ(storage.ReadFloat("Short", 1.5), 1.5);
    EXPECT_EQ(storage.ReadString("Missing", "dflt"), "dflt");
    EXPECT_EQ(storage.ReadString("Short", "dflt"), "dflt");

    std::vector<std::string> lines = {"old"};
    const std::vector<std::string> defaults = {"d1", "d2"};
    // The list is replaced, not appended to: "old" is gone.
    storage.ReadMultiSz("Missing", lines, &defaults);
    EXPECT_EQ(lines, defaults);
    // Without a default list, a value of the wrong type empties the output.
    storage.ReadMultiSz("Twelve", lines);
    EXPECT_TRUE(lines.empty());

    std::uint8_t buffer[4];
    // ReadBinary takes no default, so a missing value is an error.
    EXPECT_THROW(storage.ReadBinary("Missing", buffer, sizeof buffer), platform::RegistryError);
}

TEST_F(RegistryStorageTest, ReadOnlyWritesNothingAtAll) {
    storage.SetRootPath("Software\\Brenmoor");
    storage.SetReadOnly(true);
    storage.WriteBoolean("Flag", true);
    storage.WriteInteger("Count", 1);
    storage.WriteMultiSz("Lines", {"a"});
    EXPECT_EQ(registry.ChangeCount(), 0);
    // Not even the key may appear, though an ordinary write creates it.
    EXPECT_FALSE(registry.KeyExists(RegRoot::CurrentUser, "Software\\Brenmoor"));
}

TEST_F(RegistryStorageTest, KeyThatCannotBeCreatedIsReported) {
    class NoCreate : public platform::InMemoryRegistry {
    public:
        bool CreateKey(RegRoot, std::string_view) override { return false; }
    } locked;
    // The fixture's storage is tied to the fixture's registry, so this one needs its own.
    TvxRegistryStorage s(locked);
    s.SetRootReg(TvxRegKey::hkLocalMachine);
    s.SetRootPath("Software\\Brenmoor");
    try {
        s.WriteInteger("Count", 1);
        FAIL() << "no error";
    } catch (const platform::RegistryError& e) {
        // The message names the path alone, without the root key.
        EXPECT_STREQ(e.what(), "Unable to create key 'Software\\Brenmoor'");
    }
}

class FakeControl : public PlacedControl {
public:
    std::string Name() const override { return "MainForm"; }
    int Top() const override { return top; }
    int Left() const override { return left; }
    int Height() const override { return height; }
    int Width() const override { return width; }
    void SetTop(int v) override { top = v; }
    void SetLeft(int v) override { left = v; }
    void SetHeight(int v) override { height = v; }
    void SetWidth(int v) override { width = v; }
    // Four different defaults, so a swapped or wrongly changed field shows up.
    int top = 1, left = 2, height = 3, width = 4;
};

TEST_F(RegistryStorageTest, ControlInformationHonoursTheFlags) {
    storage.SetRootPath("Software\\Brenmoor");
    FakeControl saved;
    saved.top = 10, saved.left = 20, saved.height = 30, saved.width = 40;
    storage.WriteControlInformation(saved, ciPosition | ciSize);
    EXPECT_EQ(registry.ReadValue(RegRoot::CurrentUser, "Software\\Brenmoor\\MainForm", "Width")->AsDword(), 40u);

    FakeControl onlyPosition;
    // Height 30 and width 40 are stored too, but without ciSize they must not be applied.
    storage.ReadControlInformation(onlyPosition, ciPosition);
    EXPECT_EQ(onlyPosition.top, 10);
    EXPECT_EQ(onlyPosition.left, 20);
    EXPECT_EQ(onlyPosition.height, 3);
    EXPECT_EQ(onlyPosition.width, 4);

    FakeControl fresh;
    storage.SetSubPath("Elsewhere");
    storage.ReadControlInformation(fresh, ciPosition | ciSize);  // nothing stored: unchanged
    EXPECT_EQ(fresh.top, 1);
    EXPECT_EQ(fresh.width, 4);
}

}  // namespace
}  // namespace corvane::app
