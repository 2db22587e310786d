/*
 * Appends a 12-byte stamp to an executable and checks it later: an 8-byte mark, then the CRC-32 of
 * all bytes before the mark, low byte first. StampExecutableChecksum writes it and
 * CheckExecutableChecksum computes the CRC again to compare. Both load the whole file and look for
 * the mark at a fixed distance from the end, so the stamp must remain the last thing in the file.
 */
#include "app/executable_checksum.h"

#include <array>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <vector>

#include "platform/special_folders.h"

namespace corvane::app {
namespace {

constexpr char kMagic[8] = {'C', 'R', 'V', 'N', 'C', 'R', 'C', '1'};
constexpr std::size_t kStampSize = sizeof kMagic + 4;

// Works out for each byte value what eight single-bit steps would do, so Crc32 can take a whole
// byte at a time. For example, 128 is shifted down to 1 in seven steps and the eighth gives
// 0xEDB88320.
std::array<std::uint32_t, 256> MakeTable() {
    std::array<std::uint32_t, 256> table{};
    for (std::uint32_t i = 0; i < 256; ++i) {
        std::uint32_t c = i;
        for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
        table[i] = c;
    }
    return table;
}

// The whole file in one read (this runs at every start, on a file of a
// megabyte or more: byte-wise stream iteration cost more than the check).
bool ReadAll(const std::string& path, std::vector<unsigned char>& bytes) {
    // Opening at the end makes tellg return the file's size.
    std::ifstream in(platform::Utf8Path(path), std::ios::binary | std::ios::ate);
    if (!in) return false;
    const std::streamoff size = in.tellg();
    if (size < 0) return false;
    bytes.resize(static_cast<std::size_t>(size));
    in.seekg(0);
    in.read(reinterpret_cast<char*>(bytes.data()), size);
    // A short read counts as failure. An empty file succeeds with no bytes and is later found to
    // have no stamp.
    return in.gcount() == size && !in.bad();
}

bool HasStamp(const std::vector<unsigned char>& bytes) {
    // The size test must come first, or the subtraction would point before the start of a short
    // file.
    return bytes.size() >= kStampSize &&
           std::memcmp(bytes.data() + bytes.size() - kStampSize, kMagic, sizeof kMagic) == 0;
}

}  // namespace

// Inverting on entry and exit lets the result for one block be passed in as crc for the next; 0
// starts a new checksum.
unsigned long Crc32(const unsigned char* data, std::size_t size, unsigned long crc) {
    static const std::array<std::uint32_t, 256> table = MakeTable();
    std::uint32_t c = static_cast<std::uint32_t>(crc) ^ 0xFFFFFFFFu;
    for (std::size_t i = 0; i < size; ++i) c = table[(c ^ data[i]) & 0xFF] ^ (c >> 8);
    return c ^ 0xFFFFFFFFu;
}

ChecksumState CheckExecutableChecksum(const std::string& path) {
    std::vector<unsigned char> bytes;
    if (!ReadAll(path, bytes)) return ChecksumState::Unreadable;
    if (!HasStamp(bytes)) return ChecksumState::Missing;
    const std::size_t body = bytes.size() - kStampSize;
    const unsigned char* stored = bytes.data() + body + sizeof kMagic;
    // Built byte by byte so the machine's byte order does not matter: 78 56 34 12 gives
    // 0x12345678.
    const std::uint32_t expected = static_cast<std::uint32_t>(stored[0]) | (static_cast<std::uint32_t>(stored[1]) << 8) |
                                   (static_cast<std::uint32_t>(stored[2]) << 16) |
                                   (static_cast<std::uint32_t>(stored[3]) << 24);
    return Crc32(bytes.data(), body) == expected ? ChecksumState::Valid : ChecksumState::Damaged;
}

bool StampExecutableChecksum(const std::string& path) {
    std::vector<unsigned char> bytes;
    if (!ReadAll(path, bytes)) return false;
    // An old stamp is cut off first, so stamping again replaces it and the CRC covers the same
    // bytes as before.
    if (HasStamp(bytes)) bytes.resize(bytes.size() - kStampSize);
    const std::uint32_t crc = static_cast<std::uint32_t>(Crc32(bytes.data(), bytes.size()));
    bytes.insert(bytes.end(), kMagic, kMagic + sizeof kMagic);
    for (int i = 0; i < 4; ++i) bytes.push_back(static_cast<unsigned char>(crc >> (8 * i)));
    std::ofstream out(platform::Utf8Path(path), std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    // Flushing brings out write errors before the result is taken; a failed open also ends up as
    // false here.
    return static_cast<bool>(out.flush());
}

}  // namespace corvane::app
