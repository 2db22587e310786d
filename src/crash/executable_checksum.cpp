#include "crash/executable_checksum.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <vector>

#include "platform/registry/special_folders.h"

namespace corvane::crash {
namespace {

constexpr char kMagic[8] = {'C', 'R', 'V', 'N', 'C', 'R', 'C', '1'};
constexpr std::size_t kStampSize = sizeof kMagic + 4;

// Slice-by-8: eight tables, so that the loop takes eight bytes per step
// (the check runs at every start, before the window shows).
using CrcTables = std::array<std::array<std::uint32_t, 256>, 8>;

CrcTables MakeTables() {
    CrcTables tables{};
    for (std::uint32_t i = 0; i < 256; ++i) {
        std::uint32_t c = i;
        for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
        tables[0][i] = c;
    }
    for (std::size_t t = 1; t < tables.size(); ++t) {
        for (std::uint32_t i = 0; i < 256; ++i) {
            const std::uint32_t previous = tables[t - 1][i];
            tables[t][i] = (previous >> 8) ^ tables[0][previous & 0xFF];
        }
    }
    return tables;
}

std::uint32_t LoadLittleEndian(const unsigned char* p) {
    return static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8) |
           (static_cast<std::uint32_t>(p[2]) << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}

// The whole file in one read (for stamping; the check at start streams the
// file through a small buffer instead).
bool ReadAll(const std::string& path, std::vector<unsigned char>& bytes) {
    std::ifstream in(platform::Utf8Path(path), std::ios::binary | std::ios::ate);
    if (!in) return false;
    const std::streamoff size = in.tellg();
    if (size < 0) return false;
    bytes.resize(static_cast<std::size_t>(size));
    in.seekg(0);
    in.read(reinterpret_cast<char*>(bytes.data()), size);
    return in.gcount() == size && !in.bad();
}

bool HasStamp(const std::vector<unsigned char>& bytes) {
    return bytes.size() >= kStampSize &&
           std::memcmp(bytes.data() + bytes.size() - kStampSize, kMagic, sizeof kMagic) == 0;
}

}  // namespace

unsigned long Crc32(const unsigned char* data, std::size_t size, unsigned long crc) {
    static const CrcTables t = MakeTables();
    std::uint32_t c = static_cast<std::uint32_t>(crc) ^ 0xFFFFFFFFu;
    for (; size >= 8; data += 8, size -= 8) {
        const std::uint32_t low = c ^ LoadLittleEndian(data);
        const std::uint32_t high = LoadLittleEndian(data + 4);
        c = t[7][low & 0xFF] ^ t[6][(low >> 8) & 0xFF] ^ t[5][(low >> 16) & 0xFF] ^ t[4][low >> 24] ^
            t[3][high & 0xFF] ^ t[2][(high >> 8) & 0xFF] ^ t[1][(high >> 16) & 0xFF] ^ t[0][high >> 24];
    }
    for (; size > 0; ++data, --size) c = t[0][(c ^ *data) & 0xFF] ^ (c >> 8);
    return c ^ 0xFFFFFFFFu;
}

ChecksumState CheckExecutableChecksum(const std::string& path) {
    // The stamp first, then the body through one small buffer on the stack:
    // no copy of the whole file is made, and no large buffer is taken from
    // the heap (the check runs in a thread of its own at start, whose heap
    // arena keeps the memory of what it freed).
    std::ifstream in;
    in.rdbuf()->pubsetbuf(nullptr, 0);  // unbuffered: reads go straight into the buffer below
    in.open(platform::Utf8Path(path), std::ios::binary | std::ios::ate);
    if (!in) return ChecksumState::Unreadable;
    const std::streamoff size = in.tellg();
    if (size < 0) return ChecksumState::Unreadable;
    if (static_cast<std::uint64_t>(size) < kStampSize) return ChecksumState::Missing;
    const std::streamoff body = size - static_cast<std::streamoff>(kStampSize);
    std::array<unsigned char, kStampSize> stamp{};
    in.seekg(body);
    if (!in.read(reinterpret_cast<char*>(stamp.data()), kStampSize)) return ChecksumState::Unreadable;
    if (std::memcmp(stamp.data(), kMagic, sizeof kMagic) != 0) return ChecksumState::Missing;
    const std::uint32_t expected = LoadLittleEndian(stamp.data() + sizeof kMagic);

    in.seekg(0);
    std::array<unsigned char, std::size_t{1} << 14> buffer;
    unsigned long crc = 0;
    for (std::streamoff left = body; left > 0;) {
        const auto chunk = static_cast<std::streamsize>(std::min<std::streamoff>(left, buffer.size()));
        if (!in.read(reinterpret_cast<char*>(buffer.data()), chunk)) return ChecksumState::Unreadable;
        crc = Crc32(buffer.data(), static_cast<std::size_t>(chunk), crc);
        left -= chunk;
    }
    return crc == expected ? ChecksumState::Valid : ChecksumState::Damaged;
}

bool StampExecutableChecksum(const std::string& path) {
    std::vector<unsigned char> bytes;
    if (!ReadAll(path, bytes)) return false;
    if (HasStamp(bytes)) bytes.resize(bytes.size() - kStampSize);
    const std::uint32_t crc = static_cast<std::uint32_t>(Crc32(bytes.data(), bytes.size()));
    bytes.insert(bytes.end(), kMagic, kMagic + sizeof kMagic);
    for (int i = 0; i < 4; ++i) bytes.push_back(static_cast<unsigned char>(crc >> (8 * i)));
    std::ofstream out(platform::Utf8Path(path), std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    return static_cast<bool>(out.flush());
}

}  // namespace corvane::crash
