/*
 * Turns a settings record into one binary message of typed items, reads a reply of such items back
 * into a record, and runs the exchanges that carry them. Login, reading and writing each send
 * through SendMessage, wait in the base class's WaitReply and then judge the reply; a restart is
 * sent without waiting. Building and parsing touch no connection and work on bytes and records
 * alone. A write is worked out from two records, so the current one must hold what the converter
 * last reported, or a real change is left out. A failed login here leaves the connection open.
 */
#include "config/config_model_v2.h"

#include <string>

#include "lang/codepage.h"
#include "platform/net/ipv4.h"

namespace corvane::config {
namespace {

// A text up to its first zero byte: what the window shows of it.
std::string_view Shown(const std::string& text) {
    // Without a zero byte, find gives npos and substr keeps the whole text. The result is a view,
    // so `text` must outlive it.
    return std::string_view(text).substr(0, text.find('\0'));
}

// The fixed sizes of the name's and the password's items.
constexpr std::size_t kNameItemSize = 30;
constexpr std::size_t kPasswordItemSize = 8;

// Collects a message as a run of items, each a type byte, a length byte and the value. The caller
// writes the three header bytes first, as Byte adds no framing.
class MessageWriter {
public:
    void Byte(std::uint8_t b) { bytes_.push_back(b); }
    void Item(std::uint8_t type, std::initializer_list<std::uint8_t> value) {
        Byte(type);
        Byte(static_cast<std::uint8_t>(value.size()));
        for (const std::uint8_t b : value) Byte(b);
    }
    // High byte first: 8080 (0x1F90) becomes type, 2, 0x1F, 0x90. Bits above the lower sixteen are
    // dropped, so the range has to be checked before this point.
    void Uint16(std::uint8_t type, std::int32_t v) {
        Item(type, {static_cast<std::uint8_t>(v >> 8), static_cast<std::uint8_t>(v)});
    }
    // The item has the same size whatever the text: "abc" in a size of 8 goes out as three letters
    // and five zeros. Text beyond `size` would be cut, which is why callers compare the length
    // first.
    void FixedText(std::uint8_t type, std::string_view text, std::size_t size) {
        Byte(type);
        Byte(static_cast<std::uint8_t>(size));
        for (std::size_t i = 0; i < size; ++i) Byte(i < text.size() ? static_cast<std::uint8_t>(text[i]) : 0);
    }
    std::vector<std::uint8_t>& Bytes() { return bytes_; }

private:
    std::vector<std::uint8_t> bytes_;
};

}  // namespace

std::vector<std::uint8_t> BuildLoginMessage(std::string_view passwordBytes) {
    const auto payload = transport::BuildLoginPayload(passwordBytes);
    return {payload.begin(), payload.end()};
}

// Walks the settings in a fixed order and appends an item for each that has to go out. Every path
// that returns nothing sets `badField` first, if the caller passed one, so WriteSettings can name
// the field.
std::optional<std::vector<std::uint8_t>> BuildWriteMessage(const ConfigMemo& current,
                                                           const ConfigMemo& desired,
                                                           const char** badField) {
    auto fail = [&](const char* field) -> std::optional<std::vector<std::uint8_t>> {
        if (badField) *badField = field;
        return std::nullopt;
    };
    MessageWriter w;
    w.Byte(kMsgWrite);
    w.Byte(0x00);
    w.Byte(0x00);  // length, set below

    const bool modeChanged = current.GetIpMode() != desired.GetIpMode();
    const bool staticIp = desired.GetIpMode() == kIpModeStatic;
    bool baudRate = false;

    // Names are compared without their zero padding; otherwise a padded name from the converter
    // would differ from the same name typed by the user and be written on each save.
    if (Shown(current.GetDeviceName()) != Shown(desired.GetDeviceName())) {
        // A name longer than the item holds is refused, never cut: the
        // converter would store another name than the one asked for.
        const auto name = lang::Utf8ToCp1252(desired.GetDeviceName());
        // The limit counts bytes after conversion, so an accented letter that takes two bytes in
        // UTF-8 counts once here.
        if (!name || Shown(*name).size() > kNameItemSize) return fail("DEVICE_NAME");
        w.FixedText(kItemDeviceName, Shown(*name), kNameItemSize);
    }
    if (modeChanged) w.Item(kItemIpMode, {static_cast<std::uint8_t>(desired.GetIpMode())});

    // Addresses go out as four bytes. A text that is no address is not sent:
    // it can only come from the filter range while filtering is off.
    auto address = [&](std::uint8_t type, const std::string& text, const char* field, bool mandatory) {
        const auto address = platform::Ipv4::ParseField(text);
        // A bad mandatory address records its field through `fail` and gives false, on which the
        // caller gives up the message. A bad optional one gives true with no item added.
        if (!address) return !mandatory || (fail(field), false);
        const auto bytes = address->Octets();
        w.Item(type, {bytes[0], bytes[1], bytes[2], bytes[3]});
        return true;
    };
    if (staticIp) {
        // A switch to static mode sends all three addresses, even those equal to the current
        // record; within static mode only the changed ones go out.
        if ((modeChanged || current.GetIpAddress() != desired.GetIpAddress()) &&
            !address(kItemIpAddress, desired.GetIpAddress(), "IP_ADDRESS", true))
            return std::nullopt;
        if ((modeChanged || current.GetNetmask() != desired.GetNetmask()) &&
            !address(kItemNetmask, desired.GetNetmask(), "NETMASK", true))
            return std::nullopt;
        if ((modeChanged || current.GetGateway() != desired.GetGateway()) &&
            !address(kItemGateway, desired.GetGateway(), "GATEWAY", true))
            return std::nullopt;
    }
    if (current.GetCommandPort() != desired.GetCommandPort()) w.Uint16(kItemCommandPort, desired.GetCommandPort());
    if (current.GetListenPort() != desired.GetListenPort()) w.Uint16(kItemListenPort, desired.GetListenPort());
    if (current.GetBaudRate() != desired.GetBaudRate()) {
        const auto v = static_cast<std::uint32_t>(desired.GetBaudRate());
        w.Item(kItemBaudRate, {static_cast<std::uint8_t>(v >> 24), static_cast<std::uint8_t>(v >> 16),
                               static_cast<std::uint8_t>(v >> 8), static_cast<std::uint8_t>(v)});
        baudRate = true;
    }
    if (current.GetPackTimeout() != desired.GetPackTimeout()) w.Uint16(kItemPackTimeout, desired.GetPackTimeout());
    // The password is not compared with the current record: a text that is not empty is itself the
    // request to change it. Protection is switched by its own item further down.
    if (!desired.GetPassword().empty()) {
        const auto password = lang::Utf8ToCp1252(desired.GetPassword());
        if (!password || password->size() > kPasswordItemSize) return fail("PASSWORD");
        w.FixedText(kItemPassword, *password, kPasswordItemSize);
    }
    if (current.GetIpFilter() != desired.GetIpFilter()) {
        w.Item(kItemIpFilter, {static_cast<std::uint8_t>(desired.GetIpFilter() ? 1 : 0)});
    }
    if (current.GetPasswordEnabled() != desired.GetPasswordEnabled()) {
        w.Item(kItemPasswordEnabled, {static_cast<std::uint8_t>(desired.GetPasswordEnabled() ? 1 : 0)});
    }
    const bool filterOn = desired.GetIpFilter();
    if (current.GetFilterStartIp() != desired.GetFilterStartIp() &&
        !address(kItemFilterStartIp, desired.GetFilterStartIp(), "START_IP", filterOn))
        return std::nullopt;
    if (current.GetFilterEndIp() != desired.GetFilterEndIp() &&
        !address(kItemFilterEndIp, desired.GetFilterEndIp(), "END_IP", filterOn))
        return std::nullopt;

    // The baud-rate item counts eight bytes in the length: two zero bytes
    // close such a message.
    std::vector<std::uint8_t>& message = w.Bytes();
    if (baudRate) {
        message.push_back(0x00);
        message.push_back(0x00);
    }
    // The length byte counts all but two of the message's bytes. A lone port change makes 3 + 4 =
    // 7 bytes and a length of 5; a lone baud rate makes 3 + 6 + 2 = 11 and a length of 9. It must
    // be set last, after the closing zeros. With every item present the message stays near a
    // hundred bytes, so one byte is enough.
    message[2] = static_cast<std::uint8_t>(message.size() - 2);
    // `message` is a reference into the writer, so without the move the bytes would be copied.
    return std::move(message);
}

// Stores each item in `record` as it is met. Settings the reply does not mention keep their old
// values, and an item that runs past the received bytes ends the walk with the earlier ones kept.
bool ParseReadReply(std::span<const std::uint8_t> received, ConfigMemo& record) {
    if (received.size() < 3) return false;
    const std::size_t length = std::size_t{received[1]} << 8 | received[2];
    if (length > received.size()) return false;

    std::size_t offset = 3;
    while (offset + 1 < length) {  // offset < length - 1
        if (offset + 2 > received.size()) break;
        const std::uint8_t type = received[offset];
        const std::uint8_t itemLength = received[offset + 1];
        std::size_t advance;
        // The numeric and switch items have fixed widths and ignore their length byte. With the
        // bounds check below, this guarantees the one, two or four value bytes that the second
        // switch indexes. Other types, unknown ones included, are stepped over by their own
        // length.
        switch (type) {
            case kItemPasswordEnabled: case kItemIpMode: case kItemIpFilter: advance = 3; break;
            case kItemCommandPort: case kItemListenPort: case kItemPackTimeout: advance = 4; break;
            case kItemBaudRate: advance = 6; break;
            default: advance = 2 + std::size_t{itemLength}; break;
        }
        if (offset + advance > received.size()) break;
        const auto value = received.subspan(offset + 2, advance - 2);
        auto text = [&] { return lang::Cp1252ToUtf8(std::string_view(reinterpret_cast<const char*>(value.data()), value.size())); };
        auto u16 = [&] { return static_cast<std::int32_t>(value[0] << 8 | value[1]); };
        switch (type) {
            case kItemIpAddress:
                record.SetIpAddress(platform::DottedDecimal(value));
                break;
            case kItemNetmask:
                record.SetNetmask(platform::DottedDecimal(value));
                break;
            case kItemGateway:
                record.SetGateway(platform::DottedDecimal(value));
                break;
            case kItemDeviceName: record.SetDeviceName(text()); break;
            case kItemPasswordEnabled: record.SetPasswordEnabled(value[0] != 0); break;
            case kItemModelName: record.SetModelName(text()); break;
            case kItemCommandPort: record.SetCommandPort(u16()); break;
            case kItemListenPort: record.SetListenPort(u16()); break;
            case kItemBaudRate:
                // Each byte is widened to unsigned before its shift, so a top byte of 0x80 or more
                // does not overflow a signed int. 00 01 C2 00 gives 115200.
                record.SetBaudRate(static_cast<std::int32_t>(std::uint32_t{value[0]} << 24 | std::uint32_t{value[1]} << 16 |
                                                             std::uint32_t{value[2]} << 8 | value[3]));
                break;
            case kItemPackTimeout: record.SetPackTimeout(u16()); break;
            case kItemIpMode: record.SetIpMode(value[0]); break;
            case kItemIpFilter: record.SetIpFilter(value[0] != 0); break;
            case kItemFilterStartIp:
                record.SetFilterStartIp(platform::DottedDecimal(value));
                break;
            case kItemFilterEndIp:
                record.SetFilterEndIp(platform::DottedDecimal(value));
                break;
            default: break;
        }
        offset += advance;
    }
    return true;
}

// Takes raw bytes, zeros included, and marks the frame as second generation. The result is that of
// the transport's write and says nothing about a reply.
bool ConfigModelConvV2::SendMessage(const std::vector<std::uint8_t>& message) {
    std::uint32_t written = 0;
    return Network->Write(message.data(), static_cast<std::uint32_t>(message.size()),
                          kFrameSecondGeneration, &written);
}

bool ConfigModelConvV2::Login(const std::string& password, bool usePassword) {
    // With no password to present, nothing is sent and the login counts as done.
    if (!usePassword) return true;
    const auto bytes = lang::Utf8ToCp1252(password);
    if (!bytes) {
        ShowError("WRONG_PASSWORD");  // no converter can hold such a password
        return false;
    }
    if (!SendMessage(BuildLoginMessage(*bytes))) {
        ShowError("COMMUNICATION_ERROR");
        return false;
    }
    ReplyBuffer reply{};
    if (!WaitReply(reply)) {
        ShowError("TIME_OUT");
        return false;
    }
    // Only an explicit refusal fails the login; any other reply is accepted.
    if (transport::IsLoginRefused(reply)) {
        ShowError("WRONG_PASSWORD");
        return false;
    }
    return true;
}

bool ConfigModelConvV2::ReadSettings(ConfigMemo& record) {
    if (!SendMessage({kMsgRead, 0x00, 0x00})) {
        ShowError("COMMUNICATION_ERROR");
        return false;
    }
    ReplyBuffer reply{};
    std::uint32_t received = 0;
    // Silence and a malformed reply show no box here; ConfigSession::Read shows one for a failed
    // read. Only the `received` bytes are parsed, so the unused rest of the buffer is not taken
    // for items.
    if (!WaitReply(reply, &received)) return false;
    return ParseReadReply(std::span<const std::uint8_t>(reply.data(), received), record);
}

bool ConfigModelConvV2::WriteSettings(const ConfigMemo& current, const ConfigMemo& desired) {
    const char* badField = nullptr;
    // A value that cannot be sent stops the save before anything goes out, so the converter is not
    // left with half of the changes.
    const auto message = BuildWriteMessage(current, desired, &badField);
    if (!message) {
        ShowWrongValue(badField);
        return false;
    }
    SendMessage(*message);
    ReplyBuffer reply{};
    if (!WaitReply(reply)) {
        ShowError("TIME_OUT");
        return false;
    }
    if (transport::IsWriteRefused(reply)) {
        ShowError("NAO_SALVAR_DADOS");
        return false;
    }
    return true;
}

// True means that the command was written, not that the converter has restarted.
bool ConfigModelConvV2::Restart() { return SendMessage({kMsgRestart, 0x00, 0x00}); }

}  // namespace corvane::config
