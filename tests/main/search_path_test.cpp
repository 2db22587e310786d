// The program and its transport libraries name no folder of their own in
// which the loader would look for libraries (no RPATH, no RUNPATH): nothing
// can be planted there for them to load.
#include <elf.h>
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace corvane {
namespace {

// The dynamic entries' tags of a 64-bit ELF file; empty when it is none.
std::vector<std::int64_t> DynamicTags(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    const std::vector<char> bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    std::vector<std::int64_t> tags;
    if (bytes.size() < sizeof(Elf64_Ehdr) || std::memcmp(bytes.data(), ELFMAG, SELFMAG) != 0) return tags;
    Elf64_Ehdr header;
    std::memcpy(&header, bytes.data(), sizeof header);
    for (unsigned i = 0; i < header.e_phnum; ++i) {
        Elf64_Phdr segment;
        const std::size_t at = header.e_phoff + i * sizeof segment;
        if (at + sizeof segment > bytes.size()) break;
        std::memcpy(&segment, bytes.data() + at, sizeof segment);
        if (segment.p_type != PT_DYNAMIC) continue;
        for (std::size_t d = segment.p_offset; d + sizeof(Elf64_Dyn) <= segment.p_offset + segment.p_filesz &&
                                               d + sizeof(Elf64_Dyn) <= bytes.size();
             d += sizeof(Elf64_Dyn)) {
            Elf64_Dyn entry;
            std::memcpy(&entry, bytes.data() + d, sizeof entry);
            if (entry.d_tag == DT_NULL) break;
            tags.push_back(entry.d_tag);
        }
    }
    return tags;
}

TEST(SearchPath, NeitherTheProgramNorItsLibrariesNameAFolderToSearch) {
    for (const char* file : {CORVANE_EXECUTABLE, CORVANE_LIBRARY_V1, CORVANE_LIBRARY_V2}) {
        SCOPED_TRACE(file);
        const std::vector<std::int64_t> tags = DynamicTags(file);
        ASSERT_FALSE(tags.empty()) << "a dynamically linked ELF file";
        for (const std::int64_t tag : tags) {
            EXPECT_NE(tag, DT_RPATH);
            EXPECT_NE(tag, DT_RUNPATH);
        }
    }
}

}  // namespace
}  // namespace corvane
