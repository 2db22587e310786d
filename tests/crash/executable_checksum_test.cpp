// The executable's checksum: CRC-32 and the stamp at the end of the file.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <vector>

#include "crash/executable_checksum.h"

namespace corvane::crash {
namespace {

TEST(Crc32Test, MatchesTheKnownValueAndABitwiseCrcInAnyPieces) {
    const unsigned char text[] = "123456789";
    EXPECT_EQ(Crc32(text, 9), 0xCBF43926ul);

    // The reference: one bit at a time, no tables.
    auto bitwise = [](const std::vector<unsigned char>& bytes) {
        std::uint32_t c = 0xFFFFFFFFu;
        for (const unsigned char b : bytes) {
            c ^= b;
            for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
        }
        return static_cast<unsigned long>(c ^ 0xFFFFFFFFu);
    };
    std::vector<unsigned char> bytes;
    // Up to several 64-byte steps and every 16-byte remainder after them.
    for (std::size_t size = 0; size <= 300; ++size) {
        bytes.resize(size);
        for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<unsigned char>(i * 131 + size * 7);
        for (const std::size_t cut : {std::size_t{0}, size / 3, size - size / 5, size}) {
            const unsigned long first = Crc32(bytes.data(), cut);
            EXPECT_EQ(Crc32(bytes.data() + cut, size - cut, first), bitwise(bytes)) << size << " cut at " << cut;
        }
    }
}

// The check reads the file in pieces: a file of several pieces, damaged
// anywhere, including the last byte before the stamp.
TEST(ExecutableChecksumTest, DamageAnywhereInALargeFileIsFound) {
    const auto path = std::filesystem::temp_directory_path() / "corvane-checksum-large.bin";
    constexpr std::size_t kSize = 200'003;
    for (const std::size_t at : {std::size_t{0}, std::size_t{65'536}, kSize - 1}) {
        std::string contents(kSize, '\0');
        for (std::size_t i = 0; i < kSize; ++i) contents[i] = static_cast<char>(i * 7919 >> 3);
        std::ofstream(path, std::ios::binary | std::ios::trunc) << contents;
        ASSERT_TRUE(StampExecutableChecksum(path.string()));
        EXPECT_EQ(CheckExecutableChecksum(path.string()), ChecksumState::Valid);
        {
            std::fstream damage(path, std::ios::binary | std::ios::in | std::ios::out);
            damage.seekp(static_cast<std::streamoff>(at));
            damage.put(static_cast<char>(contents[at] ^ 0x10));
        }
        EXPECT_EQ(CheckExecutableChecksum(path.string()), ChecksumState::Damaged) << "damaged at " << at;
    }
    std::ofstream(path, std::ios::binary | std::ios::trunc) << "short";
    EXPECT_EQ(CheckExecutableChecksum(path.string()), ChecksumState::Missing);
    std::filesystem::remove(path);
}

}  // namespace
}  // namespace corvane::crash
