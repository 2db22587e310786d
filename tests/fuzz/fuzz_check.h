// Invariant checks inside fuzz targets: a broken one stops the run like a
// crash, so libFuzzer keeps the input that broke it.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <cstdint>
#include <cstddef>
#include <span>
#include <string_view>

// Supplies fuzz targets with a check that prints the broken condition and aborts, a reader that
// cuts the raw input into values, and a strict UTF-8 test for decoded texts. The reader holds only
// a view that shrinks from the front, so the order of calls decides which bytes each value gets,
// and the input must outlive the views handed out.
#define FUZZ_CHECK(condition)                                                                     \
    do {                                                                                          \
        if (!(condition)) {                                                                       \
            std::fprintf(stderr, "%s:%d: invariant broken: %s\n", __FILE__, __LINE__, #condition); \
            std::abort();                                                                         \
        }                                                                                         \
    } while (0)

namespace corvane::fuzz {

// Reads the fuzzer's input from the front, one piece at a time; what runs
// out reads as zeros / empty.
class InputReader {
public:
    InputReader(const std::uint8_t* data, std::size_t size) : bytes_(data, size) {}

    std::uint8_t Byte() {
        if (bytes_.empty()) return 0;
        const std::uint8_t b = bytes_.front();
        bytes_ = bytes_.subspan(1);
        return b;
    }
    std::uint16_t Uint16() { return static_cast<std::uint16_t>(Byte() << 8 | Byte()); }
    std::uint32_t Uint32() { return std::uint32_t{Uint16()} << 16 | Uint16(); }
    // Asking for more than is left yields what is left, so callers must use the size of the
    // result, not `count`.
    std::span<const std::uint8_t> Take(std::size_t count) {
        const std::size_t n = count < bytes_.size() ? count : bytes_.size();
        const auto taken = bytes_.first(n);
        bytes_ = bytes_.subspan(n);
        return taken;
    }
    std::string_view Text(std::size_t count) {
        const auto taken = Take(count);
        return std::string_view(reinterpret_cast<const char*>(taken.data()), taken.size());
    }
    std::span<const std::uint8_t> Rest() { return Take(bytes_.size()); }
    bool Empty() const { return bytes_.empty(); }

private:
    std::span<const std::uint8_t> bytes_;
};

// True when `text` is well-formed UTF-8 (no overlong forms, no surrogates).
inline bool IsUtf8(std::string_view text) {
    std::size_t i = 0;
    while (i < text.size()) {
        const auto b = static_cast<unsigned char>(text[i]);
        std::size_t extra;
        std::uint32_t cp;
        if (b < 0x80) { ++i; continue; }
        // 0xC0 and 0xC1 could only start overlong forms, and leads above 0xF4 only values past
        // 0x10FFFF, so both fall through to the refusal.
        if (b >= 0xC2 && b <= 0xDF) { extra = 1; cp = b & 0x1F; }
        else if (b >= 0xE0 && b <= 0xEF) { extra = 2; cp = b & 0x0F; }
        else if (b >= 0xF0 && b <= 0xF4) { extra = 3; cp = b & 0x07; }
        else return false;
        // `i + extra` is the index of the last byte needed: a lone 0xC3 at the end of the text
        // gives i + 1 == size and is refused before the loop reads past it.
        if (i + extra >= text.size()) return false;
        for (std::size_t k = 1; k <= extra; ++k) {
            const auto c = static_cast<unsigned char>(text[i + k]);
            if ((c & 0xC0) != 0x80) return false;
            // Each continuation byte adds six bits: E2 82 AC goes 0x2, 0x82, 0x20AC.
            cp = cp << 6 | (c & 0x3F);
        }
        // The lead byte alone does not settle the range: E0 80 80 yields 0, below 0x800, and F4 90
        // 80 80 yields 0x110000, above the limit.
        if ((extra == 2 && cp < 0x800) || (extra == 3 && (cp < 0x10000 || cp > 0x10FFFF))) return false;
        if (cp >= 0xD800 && cp <= 0xDFFF) return false;
        i += extra + 1;
    }
    return true;
}

}  // namespace corvane::fuzz
