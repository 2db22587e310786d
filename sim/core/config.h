// Settings of the simulated converters and the INI file they are read from.
//
//   # Blank lines and lines starting with # or ; are ignored; one section per converter.
//   [converter]
//   ip = 10.77.1.10/24
//   mac = 00:1A:2B:3C:4D:5E
//   generation = 2
//   firmware = WiFi 2.13
//
// Keys of a [converter] section (the value is the rest of the line, blanks trimmed):
//   ip          required: the converter's address with its prefix length
//   mac         required: six hexadecimal pairs joined by ":"
//   generation  required: 1 (replies led by 0xAA) or 2 (replies led by 0xBB)
//   firmware    type-10 text, sent by the second generation only; empty (default): none
//   name        type 7, at most 30 bytes; default NXR-730
//   netmask     type 3; default: the mask of the prefix length
//   gateway     type 4; default 0.0.0.0
//   password    type 8, yes or no; default no
//   port        type 12, the command port; default 5005
//   omit_mac    yes: no MAC element (fault switch, like the three below; all off by default)
//   omit_port   yes: no type-12 element
//   malformed   yes: the reply ends in 0x00 instead of the terminator 0x55
//   answer      all (default), or first: only the first request that reaches it is answered
//
// Parsing is strict: an unknown section or key, a repeated key, a missing
// required key, a value out of range or two converters on one address are
// errors that name the line.
#pragma once

#include <array>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace corvane::sim {

enum class Generation { kFirst = 1, kSecond = 2 };

enum class AnswerMode {
    kAll,    // every request
    kFirst,  // only the first request that reaches the converter
};

struct Faults {
    bool omit_mac = false;
    bool omit_port = false;
    bool malformed = false;
    AnswerMode answer = AnswerMode::kAll;
};

inline constexpr std::size_t kMaxNameLength = 30;
inline constexpr std::size_t kMaxFirmwareLength = 64;
inline constexpr std::uint16_t kDefaultCommandPort = 5005;

// One converter. Addresses are in host byte order (10.77.1.10 is 0x0A4D010A).
struct ConverterSettings {
    std::uint32_t address = 0;
    int prefix_length = 24;
    std::array<std::uint8_t, 6> mac{};
    Generation generation = Generation::kFirst;
    std::string firmware;
    std::string name = "NXR-730";
    std::uint32_t netmask = 0xFFFFFF00u;
    std::uint32_t gateway = 0;
    bool password = false;
    std::uint16_t command_port = kDefaultCommandPort;
    Faults faults;
};

// A refused configuration; what() reads "line N: ..." (prefixed by the file
// name when it came from a file).
class ConfigError : public std::runtime_error {
public:
    ConfigError(const std::string& where, int line, const std::string& message);
    int line() const { return line_; }

private:
    int line_;
};

// The converters of an INI text, in the order of their sections. No section at
// all gives an empty list: a network without converters.
std::vector<ConverterSettings> ParseConfig(std::string_view text);

// ParseConfig of a file's contents; a file that cannot be read is a ConfigError at line 0.
std::vector<ConverterSettings> LoadConfigFile(const std::string& path);

// The network mask of a prefix length (24 gives 255.255.255.0).
std::uint32_t PrefixMask(int prefix_length);

// The directed broadcast address of the converter's subnet.
std::uint32_t SubnetBroadcast(const ConverterSettings& converter);

// "10.77.1.10/24": the form `ip addr add` takes.
std::string InterfaceAddressText(const ConverterSettings& converter);

}  // namespace corvane::sim
