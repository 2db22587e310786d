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
//   password    type 8, yes or no: password protection on; default no
//   port        type 12, the command port; default 5005
//   login_port  first generation: a second port for the transport library's own
//               login connection ("$LOG" + the password in clear + CR LF); default 0, none
//   omit_mac    yes: no MAC element (a fault switch, like the keys below it
//               up to spoof_source; all off by default)
//   omit_port   yes: no type-12 element
//   malformed   yes: the reply ends in 0x00 instead of the terminator 0x55
//   answer      all (default), or first: only the first request that reaches it is answered
//   answer_for  dotted addresses joined by commas: requests sent to any of them are
//               answered too, as if the converter held them (its own reply, its
//               own MAC); another converter's address is allowed, which makes an
//               impostor; its own address, 0.0.0.0, 255.255.255.255 and an address
//               given twice are refused. The address must be on an interface of the
//               namespace for the request to reach the simulator. Default: none
//   spoof_source  yes: the replies to requests for those addresses leave with the
//               requested address as their source (a device forging another's
//               address); no (default): from the converter's own address. Needs
//               answer_for; requests to its own address and broadcasts are
//               always answered from its own address
//
// Settings that only the command side reports (and that a write changes):
//   model          the model name, at most 30 bytes; default NXR-730 (PLMA-902 tests its replacement)
//   password_text  the password, at most 8 bytes; default admin (checked only when password = yes)
//   ip_mode        static (default) or dhcp
//   listen_port    the operation port, 1 to 65535; default 4001
//   filter         yes or no: accept connections only from the range below; default no
//   filter_start   first address of the range; default 0.0.0.0
//   filter_end     last address of the range; default 0.0.0.0
//   baud_rate      serial speed in bits per second; default 9600
//   pack_timeout   packet time-out, 0 to 65535; default 10
// The first generation answers "$GBV" with the firmware text.
//
// Fault switches of the command side (commands are counted per connection
// from 1, the login included; 0 means off):
//   wrong_password  yes: every login is refused
//   silent_on       N: the Nth command gets no reply and changes nothing (a restart
//                   command does not restart: the converter stays at its address)
//   garble_on       N: the reply to the Nth command is broken, the command takes effect
//                   as usual. First generation: only the reply's first five bytes
//                   ("%" + three letters + one byte, no line end; inside a packet on a
//                   framed connection). Second generation: instead of the reply, five
//                   bytes that are a frame in form only (frame byte 2, length 2, two
//                   bytes that decipher to nothing). A command without a reply (a
//                   restart) is not changed
//   delay_ms        D: replies go out D milliseconds late ...
//   delay_on        N: ... only the Nth command's (0, the default: every reply)
//   split_on        N: the reply to the Nth command goes out in two TCP segments, 200 ms apart
//   close_after     N: the connection is closed after the reply to the Nth command
//   hang_up_ms      D: every connection is closed D milliseconds after it was accepted
//   hang_up_reset   yes: that hang-up resets the connection (RST) instead of closing it (FIN)
//   refuse_writes   yes: every write is refused
//
// The RS-485 side: the operation port (listen_port, at the converter's
// address) carries the bytes of the converter's serial bus both ways;
// core/bus.h holds the timing model. Keys of the [converter] section:
//   bus_baud       the speed of the devices on its bus, 300 to 921600; default 9600. The
//                  converter's own serial speed is baud_rate (second generation) or 9600
//                  (first); when the two differ, the line is misframed
//   data_second    what a second data client meets while one is connected: accept
//                  (default: the clients share the port, bytes from the bus go to all),
//                  refuse (the new connection is closed at once) or drop_first (the new
//                  client takes the port, the old connection is closed)
//   split_replies  yes: every TCP segment from the bus goes out as two, 50 ms apart
//
// A [slave] section puts a Modbus RTU slave on the bus of the [converter]
// section before it. Two slaves on one address are allowed: they collide (both
// answer, and their bytes are OR-ed on the line).
//   address     required: 1 to 247
//   holding     holding registers 0, 1, 2, ...: values of 0 to 65535 separated by blanks,
//               decimal or 0x hexadecimal (0x1F); default none
//   input       input registers, likewise
//   server_id   the text function 17 reports, at most 64 bytes; default empty
//   vendor      object 0 of function 43/14 (basic device identification), at most 64 bytes
//   product     object 1 (the product code), likewise
//   revision    object 2, likewise
//   delay_ms    the reply's delay after the request's last byte, 0 to 60000; default 2
//   crc_error   yes: its replies carry a wrong CRC
//
// A [talker] section puts a device that talks on its own on that bus:
//   hex         its message as hexadecimal pairs separated by blanks (01 A0 FF), 1 to 256 bytes
//   text        or its message as printable text, 1 to 256 bytes (exactly one of the two)
//   every_ms    required: its period, 10 to 3600000 (the first message goes out one period
//               after the simulator starts); the message must take less than a period at bus_baud
//
// Parsing is strict: an unknown section or key, a repeated key, a missing
// required key, a value out of range, two converters on one address or a
// [slave] or [talker] before the first [converter] are errors that name the
// line. Two converters may share a MAC (an impostor forging another's) and
// answer_for may list another converter's address.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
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
    std::vector<std::uint32_t> answer_for;  // addresses answered as if held, in the order given
    bool spoof_source = false;              // replies for them leave from the requested address
};

// Fault switches of the command side; command numbers count from 1 per
// connection, 0 is off.
struct CommandFaults {
    bool wrong_password = false;
    int silent_on = 0;
    int garble_on = 0;
    int delay_ms = 0;
    int delay_on = 0;
    int split_on = 0;
    int close_after = 0;
    int hang_up_ms = 0;
    bool hang_up_reset = false;
    bool refuse_writes = false;
};

enum IpMode : int { kIpStatic = 0, kIpDhcp = 1 };

// What a second data client meets on the operation port while one is connected.
enum class SecondClient {
    kAccept,     // the clients share the port; bytes from the bus go to all of them
    kRefuse,     // the new connection is closed at once
    kDropFirst,  // the new client takes the port; the old connection is closed
};

inline constexpr std::uint32_t kDefaultBusBaud = 9600;
inline constexpr std::size_t kMaxSlaveTextLength = 64;
inline constexpr std::size_t kMaxTalkerMessage = 256;

// A Modbus RTU slave on a converter's bus.
struct SlaveSettings {
    int address = 1;                     // 1 to 247
    std::vector<std::uint16_t> holding;  // holding registers from 0
    std::vector<std::uint16_t> input;    // input registers from 0
    std::string server_id;               // function 17
    std::string vendor;                  // function 43/14, objects 0, 1 and 2
    std::string product;
    std::string revision;
    int delay_ms = 2;        // after the request's last byte
    bool crc_error = false;  // its replies carry a wrong CRC
};

// A device that sends the same message every `every_ms` on its own.
struct TalkerSettings {
    std::vector<std::uint8_t> message;
    int every_ms = 1000;
};

// The RS-485 bus behind a converter's serial port.
struct BusSettings {
    std::uint32_t baud = kDefaultBusBaud;
    std::vector<SlaveSettings> slaves;  // in the order of their sections
    std::vector<TalkerSettings> talkers;
};

inline constexpr std::size_t kMaxNameLength = 30;
inline constexpr std::size_t kMaxFirmwareLength = 64;
inline constexpr std::size_t kMaxPasswordLength = 8;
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
    std::uint16_t login_port = 0;
    Faults faults;

    std::string model = "NXR-730";
    std::string password_text = "admin";
    int ip_mode = kIpStatic;
    std::uint16_t listen_port = 4001;
    bool filter = false;
    std::uint32_t filter_start = 0;
    std::uint32_t filter_end = 0;
    std::uint32_t baud_rate = 9600;
    std::uint16_t pack_timeout = 10;
    CommandFaults command_faults;

    BusSettings bus;
    SecondClient data_second = SecondClient::kAccept;
    bool split_replies = false;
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

// The prefix length of a contiguous mask; -1 for any other mask.
int MaskPrefixLength(std::uint32_t mask);

// "192.168.0.10" as 0xC0A8000A: exactly four decimal numbers of 0 to 255.
std::optional<std::uint32_t> ParseDottedAddress(std::string_view text);

// The directed broadcast address of the converter's subnet.
std::uint32_t SubnetBroadcast(const ConverterSettings& converter);

// "10.77.1.10/24": the form `ip addr add` takes.
std::string InterfaceAddressText(const ConverterSettings& converter);

}  // namespace corvane::sim
