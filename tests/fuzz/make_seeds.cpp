// Writes the seed corpora of the fuzz targets into <corpus folder>/<target>/.
// Cipher frames are made with the transport's own encoder under the key in
// force (CipherKeySetting), replies and requests with the simulated
// converters', the models' and the Modbus codec's own builders, so the seeds
// are what the wire carries. Build target corvane_fuzz_seeds; run it with
// tests/fuzz/corpus.
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "bus/modbus_rtu.h"
#include "config/config_model_v2.h"
#include "platform/crypto/aes_cbc.h"
#include "sim/core/commands.h"
#include "transport/framing.h"
#include "transport/settings.h"

namespace {

using namespace corvane;
using Bytes = std::vector<std::uint8_t>;
namespace fs = std::filesystem;

// Builds sample inputs in memory and writes each as one binary file, in a folder named after its
// fuzz target. The converter settings, messages and frames made at the start of main are reused by
// later groups, so a change to one of them alters several seeds. Each seed has to follow the byte
// layout its target reads, control bytes first and payload after. `root` must be set before the
// first Write, since the output paths hang from it.
fs::path root;

// Truncates an existing file, so a second run replaces seeds of the same name; files under other
// names stay in the folder.
void Write(const std::string& target, const std::string& name, const Bytes& bytes) {
    fs::create_directories(root / target);
    std::ofstream out(root / target / name, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

Bytes Text(std::string_view text) { return Bytes(text.begin(), text.end()); }

Bytes Join(std::initializer_list<Bytes> parts) {
    Bytes all;
    for (const Bytes& part : parts) all.insert(all.end(), part.begin(), part.end());
    return all;
}

const platform::Aes128Cbc& Cipher() {
    static const auto cipher = platform::CreateAes128Cbc(transport::CipherKeySetting());
    return *cipher;
}

// Dereferences the result unchecked, so `message` must be one BuildCipherFrame accepts. The fixed
// lead bytes take the place of varying ones, which keeps the seed files the same from run to run.
Bytes Frame(const Bytes& message, std::uint8_t frameByte = 2) {
    return *transport::BuildCipherFrame(Cipher(), frameByte, message, {0x3C, 0x81});
}

// A message as sim_commands takes it: a length byte, then the message.
Bytes Sized(const Bytes& message) { return Join({{static_cast<std::uint8_t>(message.size())}, message}); }

Bytes Scrambled(std::string_view line) {
    return transport::BuildFramedPacket(0, std::span(reinterpret_cast<const std::uint8_t*>(line.data()), line.size()),
                                        0xA5);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s <corpus folder>\n", argv[0]);
        return 2;
    }
    root = argv[1];

    sim::ConverterSettings plain;
    // Addresses are written with the first number in the top byte: 0x0A4D0114 is 10.77.1.20.
    plain.address = 0x0A4D0114;
    plain.gateway = 0x0A4D0101;
    // Copied after the addresses are set, so both converters share them and differ only in what
    // follows.
    sim::ConverterSettings guarded = plain;
    guarded.name = "Linha 3 - caldeira";
    guarded.password = true;
    guarded.filter = true;
    guarded.filter_start = 0x0A4D0102;
    guarded.filter_end = 0x0A4D01FE;
    guarded.baud_rate = 115200;
    const Bytes readReply = sim::BuildReadReply(plain);
    const Bytes guardedReply = sim::BuildReadReply(guarded);
    const Bytes login = config::BuildLoginMessage("admin");
    const Bytes read = {config::kMsgRead, 0, 0};
    const Bytes restart = {config::kMsgRestart, 0, 0};
    // Stays at its defaults, so the write message is built from an untouched configuration towards
    // `desired`.
    config::ConfigMemo current;
    config::ConfigMemo desired;
    desired.SetDeviceName("Sala 2");
    desired.SetIpAddress("10.77.1.30");
    desired.SetNetmask("255.255.255.0");
    desired.SetGateway("10.77.1.1");
    desired.SetCommandPort(5006);
    desired.SetBaudRate(19200);
    const Bytes write = *config::BuildWriteMessage(current, desired);

    // The receive step: byte 0 = number of read sizes, the sizes, the stream.
    const Bytes loginOk = {0x81, 0x00, 0x01, 0x01};
    Write("cipher_receive", "one_frame_one_read", Join({{0}, Frame(loginOk)}));
    // One size byte of 0 means reads of 0 + 1 = 1 byte, so even the frame headers arrive in
    // pieces.
    Write("cipher_receive", "two_frames_byte_by_byte", Join({{1, 0}, Frame(loginOk), Frame(readReply)}));
    const Bytes readFrame = Frame(readReply);
    // The last frame is cut after 20 bytes, so the stream ends with an incomplete frame still
    // buffered.
    Write("cipher_receive", "frames_in_reads_of_3_and_7",
          Join({{2, 2, 6}, Frame(guardedReply), Frame(loginOk), Bytes(readFrame.begin(), readFrame.begin() + 20)}));
    Bytes damaged = Frame(loginOk);
    // Flipping a bit in the last cipher block garbles what it decrypts to, padding included. The
    // length in the header is untouched, so the good frame behind it is still found.
    damaged.back() ^= 0x01;
    Write("cipher_receive", "bad_padding_then_good", Join({{0}, damaged, Frame(loginOk)}));
    // The header announces 15 bytes, one short of an AES block, and exactly 15 follow, so the next
    // frame starts where it should.
    Write("cipher_receive", "length_not_a_block", Join({{0}, {2, 0, 15}, Bytes(15, 0x42), Frame(loginOk)}));
    Write("cipher_receive", "longest_payload", Join({{1, 99}, Frame(Bytes(255, 0x7E))}));

    // The second generation's read reply.
    Write("read_reply_v2", "stock", readReply);
    Write("read_reply_v2", "password_filter_baud", guardedReply);
    Write("read_reply_v2", "cut_short", Bytes(readReply.begin(), readReply.begin() + 20));
    Bytes unknownItem = {0x85, 0x00, 0x0B, 0x63, 0x03, 1, 2, 3, 0x11, 0x01, 0x01};
    Write("read_reply_v2", "unknown_item", unknownItem);

    // First-generation replies: byte 0 read command, byte 1 write command, reply.
    Write("reply_v1", "model", Join({{0, 0}, Text("%GBMPLMA-902\r\n")}));
    // In code page 1252 these bytes are an accented e and the euro sign; as UTF-8 they would be
    // malformed.
    Write("reply_v1", "name_cp1252", Join({{2, 0}, Text("%GBNCaldeira \xE9\x80\r\n")}));
    Write("reply_v1", "ip_mode", Join({{3, 1}, Text("%GLC1\r\n")}));
    Write("reply_v1", "port_signed", Join({{7, 5}, Text("%GBC -5005\r\n")}));
    Write("reply_v1", "filter_range", Join({{10, 9}, Text("%GOI10.0.0.2:10.0.0.254\r\n")}));
    Write("reply_v1", "write_ok", Join({{4, 9}, Text("%SOIOK\r\n")}));
    Write("reply_v1", "login_ok", Join({{1, 7}, Text("%LOGOK\r\n")}));
    // Stops after three characters, without the line end the other replies carry.
    Write("reply_v1", "short", Join({{5, 2}, Text("%ER")}));

    // Address texts.
    Write("ip_text", "dotted", Text("10.77.1.20"));
    // Its value, 0xFFFFFFFF, is also what inet_addr returns for a text it cannot read.
    Write("ip_text", "broadcast", Text("255.255.255.255"));
    // 012 is octal 10, 0x4d is 77 and 024 is octal 20, so inet_addr reads the same address as in
    // the "dotted" seed.
    Write("ip_text", "octal_hex", Text("012.0x4d.1.024"));
    Write("ip_text", "three_parts", Text("10.77.276"));
    // One below the failure value, so the highest address that can be told from an error.
    Write("ip_text", "one_number", Text("0xFFFFFFFE"));
    Write("ip_text", "trailing_blanks", Text("192.168.0.1 \t"));
    Write("ip_text", "too_big", Text("256.1.1.1"));

    // Registry files.
    Write("registry_file", "quellon",
          Text("Windows Registry Editor Version 5.00\r\n\r\n[HKEY_LOCAL_MACHINE\\Software\\Brenmoor\\Quellon]\r\n"
               "\"Lang\"=dword:00000003\r\n\"DbPath\"=\"/srv/quellon\"\r\n\"Raw\"=hex:01,02,03\r\n"
               "\"Lines\"=hex(7):61,00,00,00,00,00\r\n"));
    // Covers the backslash that continues a hex value on the next line, `=-` that deletes a value
    // and `[-` that deletes a key.
    Write("registry_file", "regedit4_continued",
          Text("REGEDIT4\n; comment\n[HKCU\\Software\\A]\n@=\"default \\\"quoted\\\" \\\\ text\"\n"
               "\"Bin\"=hex:00,01,02,03,04,05,06,07,08,09,0a,0b,0c,0d,0e,0f,10,11,12,13,14,15,16,17,\\\n"
               "  18,19,1a\n\"Gone\"=-\n[-HKCU\\Software\\B]\n"));
    {
        const std::u16string wide = u"Windows Registry Editor Version 5.00\r\n\r\n[HKEY_CURRENT_USER\\Software\\C]\r\n"
                                    u"\"Nome\"=\"Caf\u00e9\"\r\n";
        // The byte order mark FF FE announces little-endian UTF-16, hence the low byte of each
        // unit goes first below: U+00E9 becomes E9 00.
        Bytes utf16 = {0xFF, 0xFE};
        for (const char16_t c : wide) {
            utf16.push_back(static_cast<std::uint8_t>(c));
            utf16.push_back(static_cast<std::uint8_t>(c >> 8));
        }
        Write("registry_file", "utf16", utf16);
    }

    // The simulated converters' discovery: settings, arrival, datagram.
    {
        // Index 0 picks the generation and index 21 holds the fault switches; both are changed by
        // position further down, so inserting a byte here would shift them. The port is high byte
        // first: 0x138D = 5005.
        Bytes seed = {1, 10, 77, 1, 20, 255, 255, 255, 0, 10, 77, 1, 1, 0x13, 0x8D, 0, 0x1A, 0x2B, 0x3C, 0x4D, 0x5E, 1};
        const Bytes name = Text("Caldeira");
        const Bytes firmware = Text("WiFi 2.13");
        seed.push_back(static_cast<std::uint8_t>(name.size()));
        seed.insert(seed.end(), name.begin(), name.end());
        seed.push_back(static_cast<std::uint8_t>(firmware.size()));
        seed.insert(seed.end(), firmware.begin(), firmware.end());
        const Bytes broadcast = {255, 255, 255, 255, 10, 77, 1, 1, 0x55, 0x01, 0xAA};
        Write("sim_discovery", "broadcast_gen2", Join({seed, broadcast}));
        // The broadcast seed is already on disk, so `seed` can be altered for the next two, which
        // both keep these changes.
        seed[0] = 0;
        seed[21] = 0x1F;  // every fault switch
        Write("sim_discovery", "unicast_gen1_faults", Join({seed, {10, 77, 1, 20, 10, 77, 1, 1, 0x55, 0x01, 0xAA}}));
        Write("sim_discovery", "subnet_broadcast_garbage", Join({seed, {10, 77, 1, 255, 10, 77, 1, 1, 0x55, 0x01}}));
    }

    // The simulated converters' command sessions: kind, switches, read size - 1, stream.
    Write("sim_commands", "gen1_raw_session",
          Join({{0, 0, 255},
                Text("$LOG\r\n$GBM\r\n$GBN\r\n$SBNSala 2\r\n$SLC0\r\n$SLI10.77.1.30\r\n$SBC5006\r\n$SBPsenha\r\n"
                     "$SOF1\r\n$SOI10.77.1.2:10.77.1.254\r\n$GOI\r\n$XYZ\r\n$SYCR\r\n")}));
    // The second command's line end travels in a packet of its own, so the command is complete
    // only once the third packet is in; reads of 5 bytes cut the packets as well.
    Write("sim_commands", "gen1_framed_password",
          Join({{0, 1, 4}, Scrambled("$LOG0123456789ABCDEF\r\n"), Scrambled("$GLI\r\n$SLN255.255.0.0"),
                Scrambled("\r\n")}));
    Write("sim_commands", "gen1_refused_writes", Join({{0, 4, 2}, Text("$SBN\x01\r\n$SVP0\r\n$SOF2\r\n$SLG1.2.3\r\n")}));
    Write("sim_commands", "login_port", Join({{1, 1, 0}, Text("$LOGadmin\r\nhello\r\n")}));
    // The login goes first, and the read is repeated after the write so that the session also
    // covers reading back changed settings. The restart comes last.
    Write("sim_commands", "gen2_messages",
          Join({{2, 1, 17}, Sized(login), Sized(read), Sized(write), Sized(read), Sized({0x09, 0, 0}), Sized(restart)}));
    // These frames carry their own length, so they need no Sized prefix. The damaged one sits
    // before a good read, which has to be reached past it.
    Write("sim_commands", "gen2_raw_frames", Join({{3, 0, 0}, Frame(read), Frame(write), damaged, Frame(read)}));
    // Kind 4: settings for the model's write message (flags, name, addresses,
    // ports, baud rate, pack time-out, filter range, password).
    Write("sim_commands", "gen2_model_write_static",
          Join({{4, 0x06, 6}, Text("Sala 2"), {10, 77, 1, 30, 255, 255, 255, 0, 10, 77, 1, 1},
                {0x13, 0x8E, 1, 0x0F, 0xA1, 1}, {0, 0, 0x4B, 0}, {0, 20}, {10, 77, 1, 2, 10, 77, 1, 254}, {5},
                Text("senha")}));
    Write("sim_commands", "gen2_model_write_dhcp", Join({{4, 0x01, 0}, Bytes(30, 0)}));

    // Modbus replies on a converter's bus: the request (kind 0 to 3: function
    // 3, 4, 17, 43, then slave, address, count; kind 4: length, raw bytes
    // that get a CRC), the number of read sizes, the sizes, the stream.
    {
        const Bytes holding = bus::BuildRequest({1, bus::kReadHoldingRegisters, 0x006B, 3});
        const Bytes input = bus::BuildRequest({1, bus::kReadInputRegisters, 0, 1});
        const Bytes identity = bus::BuildRequest({1, bus::kEncapsulatedInterface, 0, 1});
        // The byte count 6 stands for three registers of two bytes, matching the count of 3 in
        // `holding`.
        const Bytes registers = bus::WithCrc({0x01, 0x03, 0x06, 0x02, 0x2B, 0x00, 0x00, 0x00, 0x64});
        const Bytes header = {0x01, 0x2B, 0x0E, 0x01, 0x01, 0x00, 0x00, 0x03};
        // Each object is an id, a length and its text. The third ends at its length, 4, because
        // the four characters of its text are joined on in the next statement.
        const Bytes objects = Join({{0x00, 0x05}, Text("Norel"), {0x01, 0x07}, Text("NXR-730"), {0x02, 0x04}});
        const Bytes identityReply = bus::WithCrc(Join({header, objects, Text("V2.4")}));
        const Bytes writeRegister = {0x01, 0x06, 0x00, 0x01, 0x00, 0x03};
        const Bytes wrote = bus::WithCrc(writeRegister);
        Write("bus_framer", "registers_one_read", Join({{0, 1, 0x00, 0x6B, 3, 0}, registers}));
        // The lone 0x00 after the reply is there to end up among the framer's extra bytes.
        Write("bus_framer", "echo_then_registers_byte_by_byte",
              Join({{0, 1, 0x00, 0x6B, 3, 1, 0}, holding, registers, {0x00}}));
        // 0x84 is function 4 with the top bit set, which marks an exception; the 2 after it is the
        // exception code.
        Write("bus_framer", "exception_after_echo",
              Join({{1, 1, 0x00, 0x00, 1, 2, 2, 6}, input, bus::WithCrc({0x01, 0x84, 0x02})}));
        Write("bus_framer", "identity_in_reads_of_3_and_5", Join({{3, 1, 0, 0, 1, 2, 2, 4}, identity, identityReply}));
        // The request goes to slave 1 and the answer comes from slave 2 with a valid CRC, so the
        // slave number is what tells it apart.
        Write("bus_framer", "server_id_from_another_slave",
              Join({{2, 1, 0, 0, 1, 0}, bus::WithCrc({0x02, 0x11, 0x03, 0x2A, 0xFF, 0x41})}));
        // A reply to function 6 repeats the request, so echo and answer are the same 8 bytes;
        // reads of 4 bytes end in the middle and at the end of each.
        Write("bus_framer", "write_echoed_and_answered", Join({{4, 6}, writeRegister, {1, 3}, wrote, wrote}));
    }
    return 0;
}
