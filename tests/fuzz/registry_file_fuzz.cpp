// The registry file reader: any text a .reg file can hold, UTF-8 or UTF-16.
// What it reads must be written back as a text that reads the same; a value
// set in the text and a key added to it must read back, and nothing else may
// change.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "fuzz_check.h"
#include "platform/registry/registry_file.h"
#include "platform/registry/registry_memory.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace corvane::platform;
    const std::string text(reinterpret_cast<const char*>(data), size);
    InMemoryRegistry registry;
    try {
        LoadRegText(text, registry);
    } catch (const RegistryError&) {
        return 0;  // a file that cannot be read is reported, and that is all
    }
    for (int i = 0; i < kRegRootCount; ++i) {
        const auto root = static_cast<RegRoot>(i);
        const std::string saved = SaveRegText(registry, root);
        InMemoryRegistry again;
        try {
            LoadRegText(saved, again);
        } catch (const RegistryError&) {
            FUZZ_CHECK(!"a written registry file must read back");
        }
        FUZZ_CHECK(SaveRegText(again, root) == saved);
        const auto keys = registry.Keys(root);
        FUZZ_CHECK(again.Keys(root).size() == keys.size());
        for (const InMemoryRegistry::Key* key : keys) {
            for (const auto& [name, value] : key->values) {
                const auto read = again.ReadValue(root, key->path, name);
                FUZZ_CHECK(read.has_value() && *read == value);
            }
        }
    }
    // Setting a value, in a key the text has and in a new one.
    const bool utf16 = size >= 2 && data[0] == 0xFF && data[1] == 0xFE;
    if (utf16) return 0;  // the file registry edits the decoded text
    for (int i = 0; i < kRegRootCount; ++i) {
        const auto root = static_cast<RegRoot>(i);
        const auto keys = registry.Keys(root);
        std::string keyPaths[2] = {"Fuzz\\New Key", keys.empty() ? std::string("Fuzz") : keys.back()->path};
        for (const std::string& key : keyPaths) {
            const RegValue value = RegValue::String("set by the fuzzer");
            const std::string edited = SetValueInRegText(text, root, key, "Remember", value);
            InMemoryRegistry after;
            try {
                LoadRegText(edited, after);
            } catch (const RegistryError&) {
                FUZZ_CHECK(!"an edited registry file must read back");
            }
            const auto read = after.ReadValue(root, key, "remember");
            FUZZ_CHECK(read.has_value() && *read == value);
            for (int j = 0; j < kRegRootCount; ++j) {
                if (j != i) FUZZ_CHECK(SaveRegText(after, static_cast<RegRoot>(j)) == SaveRegText(registry, static_cast<RegRoot>(j)));
            }
        }
        // Adding a key, as CreateKey does.
        const std::string added = AddKeyToRegText(text, root, "Fuzz\\Added Key");
        InMemoryRegistry after;
        try {
            LoadRegText(added, after);
        } catch (const RegistryError&) {
            FUZZ_CHECK(!"a registry file with a key added must read back");
        }
        FUZZ_CHECK(after.KeyExists(root, "Fuzz\\Added Key"));
        for (int j = 0; j < kRegRootCount; ++j) {
            if (j == i) continue;
            FUZZ_CHECK(SaveRegText(after, static_cast<RegRoot>(j)) == SaveRegText(registry, static_cast<RegRoot>(j)));
        }
    }
    return 0;
}
