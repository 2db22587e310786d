// The registry file reader: any text a .reg file can hold, UTF-8 or UTF-16.
// What it reads must be written back as a text that reads the same.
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
    return 0;
}
