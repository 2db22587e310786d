#include "crash/executable_checksum.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <vector>

#include "platform/registry/special_folders.h"
#include "platform/system/read_only_file.h"

#if (defined(__x86_64__) || defined(__i386__)) && (defined(__GNUC__) || defined(__clang__))
#define CORVANE_CRC_FOLDING 1
#include <immintrin.h>
#else
#define CORVANE_CRC_FOLDING 0
#endif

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

// The register as it runs (not inverted at the ends), eight bytes a step.
std::uint32_t CrcTabled(std::uint32_t c, const unsigned char* data, std::size_t size) {
    static const CrcTables t = MakeTables();
    for (; size >= 8; data += 8, size -= 8) {
        const std::uint32_t low = c ^ LoadLittleEndian(data);
        const std::uint32_t high = LoadLittleEndian(data + 4);
        c = t[7][low & 0xFF] ^ t[6][(low >> 8) & 0xFF] ^ t[5][(low >> 16) & 0xFF] ^ t[4][low >> 24] ^
            t[3][high & 0xFF] ^ t[2][(high >> 8) & 0xFF] ^ t[1][(high >> 16) & 0xFF] ^ t[0][high >> 24];
    }
    for (; size > 0; ++data, --size) c = t[0][(c ^ *data) & 0xFF] ^ (c >> 8);
    return c;
}

#if CORVANE_CRC_FOLDING
// Carry-less multiplication folds 64 bytes a step into four 128-bit lanes,
// then the lanes into one, 16 bytes at a time, and a Barrett reduction gives
// the register (Gopal et al., "Fast CRC computation for generic polynomials
// using PCLMULQDQ", with the reflected constants of the CRC-32 polynomial).
// About ten times the tables' speed: the check reads the whole executable
// beside the window's start. `size` is at least 64 and a multiple of 16.
#define CORVANE_FOLDING_TARGET __attribute__((target("pclmul,sse4.1")))

CORVANE_FOLDING_TARGET inline __m128i Load(const unsigned char* p) {
    return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
}

// A lane carried further along: 512 bits (k1, k2: past the other three
// lanes) or 128 bits (k3, k4).
CORVANE_FOLDING_TARGET inline __m128i Fold(__m128i lane, __m128i k) {
    return _mm_xor_si128(_mm_clmulepi64_si128(lane, k, 0x00), _mm_clmulepi64_si128(lane, k, 0x11));
}

CORVANE_FOLDING_TARGET std::uint32_t CrcFolded(std::uint32_t c, const unsigned char* data, std::size_t size) {
    __m128i x1 = _mm_xor_si128(Load(data), _mm_cvtsi32_si128(static_cast<int>(c)));
    __m128i x2 = Load(data + 16);
    __m128i x3 = Load(data + 32);
    __m128i x4 = Load(data + 48);
    data += 64;
    size -= 64;
    const __m128i k1k2 = _mm_set_epi64x(0x1c6e41596, 0x154442bd4);
    for (; size >= 64; data += 64, size -= 64) {
        x1 = _mm_xor_si128(Fold(x1, k1k2), Load(data));
        x2 = _mm_xor_si128(Fold(x2, k1k2), Load(data + 16));
        x3 = _mm_xor_si128(Fold(x3, k1k2), Load(data + 32));
        x4 = _mm_xor_si128(Fold(x4, k1k2), Load(data + 48));
    }
    const __m128i k3k4 = _mm_set_epi64x(0x0ccaa009e, 0x1751997d0);
    x1 = _mm_xor_si128(Fold(x1, k3k4), x2);
    x1 = _mm_xor_si128(Fold(x1, k3k4), x3);
    x1 = _mm_xor_si128(Fold(x1, k3k4), x4);
    for (; size >= 16; data += 16, size -= 16) x1 = _mm_xor_si128(Fold(x1, k3k4), Load(data));

    // 128 bits to 64, then to 32 with the 32 zero bits appended.
    x1 = _mm_xor_si128(_mm_srli_si128(x1, 8), _mm_clmulepi64_si128(k3k4, x1, 0x01));
    const __m128i mask32 = _mm_set_epi32(0, 0, 0, -1);
    const __m128i k5 = _mm_set_epi64x(0, 0x163cd6124);
    x1 = _mm_xor_si128(_mm_srli_si128(x1, 4), _mm_clmulepi64_si128(_mm_and_si128(x1, mask32), k5, 0x00));
    // Barrett reduction, 64 bits to 32.
    const __m128i polyMu = _mm_set_epi64x(0x1f7011641, 0x1db710641);
    __m128i t = _mm_clmulepi64_si128(_mm_and_si128(x1, mask32), polyMu, 0x10);
    t = _mm_clmulepi64_si128(_mm_and_si128(t, mask32), polyMu, 0x00);
    return static_cast<std::uint32_t>(_mm_extract_epi32(_mm_xor_si128(x1, t), 1));
}

bool CanFold() {
    static const bool can = __builtin_cpu_supports("pclmul") && __builtin_cpu_supports("sse4.1");
    return can;
}
#endif

}  // namespace

unsigned long Crc32(const unsigned char* data, std::size_t size, unsigned long crc) {
    std::uint32_t c = static_cast<std::uint32_t>(crc) ^ 0xFFFFFFFFu;
#if CORVANE_CRC_FOLDING
    if (size >= 64 && CanFold()) {
        const std::size_t folded = size & ~std::size_t{15};
        c = CrcFolded(c, data, folded);
        data += folded;
        size -= folded;
    }
#endif
    return CrcTabled(c, data, size) ^ 0xFFFFFFFFu;
}

ChecksumState CheckExecutableChecksum(const std::string& path) {
    // The stamp first, then the body through one small buffer on the stack,
    // read straight through the system: no copy of the whole file, no large
    // buffer from the heap, and no stream (a stream's locale alone costs a
    // start-up more than the reading).
    const auto file = platform::ReadOnlyFile::Open(path);
    if (!file) return ChecksumState::Unreadable;
    const std::int64_t size = file->Size();
    if (size < 0) return ChecksumState::Unreadable;
    if (static_cast<std::uint64_t>(size) < kStampSize) return ChecksumState::Missing;
    const auto body = static_cast<std::uint64_t>(size) - kStampSize;
    std::array<unsigned char, kStampSize> stamp{};
    if (!file->ReadAt(body, stamp.data(), stamp.size())) return ChecksumState::Unreadable;
    if (std::memcmp(stamp.data(), kMagic, sizeof kMagic) != 0) return ChecksumState::Missing;
    const std::uint32_t expected = LoadLittleEndian(stamp.data() + sizeof kMagic);

    std::array<unsigned char, std::size_t{1} << 14> buffer;
    unsigned long crc = 0;
    for (std::uint64_t at = 0; at < body;) {
        const auto chunk = static_cast<std::size_t>(std::min<std::uint64_t>(body - at, buffer.size()));
        if (!file->ReadAt(at, buffer.data(), chunk)) return ChecksumState::Unreadable;
        crc = Crc32(buffer.data(), chunk, crc);
        at += chunk;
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
