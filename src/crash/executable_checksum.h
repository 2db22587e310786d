// A checksum stamped at the end of the executable after linking, tested at
// start so that a damaged program file is noticed before it misbehaves.
//
// The stamp is 12 bytes appended to the file: "CRVNCRC1" and the CRC-32
// (little-endian) of every byte before the stamp. Loaders ignore data after
// the image; stripping or re-signing the file afterwards makes it read as
// damaged, so stamp last.
#pragma once

#include <cstddef>
#include <string>

namespace corvane::crash {

enum class ChecksumState {
    Missing,     // no stamp: nothing is known
    Valid,
    Damaged,     // the stamp does not match the contents
    Unreadable,  // the file cannot be read
};

ChecksumState CheckExecutableChecksum(const std::string& path);

// Appends (or renews) the stamp. False when the file cannot be written.
bool StampExecutableChecksum(const std::string& path);

// CRC-32 as zlib computes it.
unsigned long Crc32(const unsigned char* data, std::size_t size, unsigned long crc = 0);

}  // namespace corvane::crash
