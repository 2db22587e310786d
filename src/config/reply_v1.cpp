/*
 * Recognises a first-generation converter's reply lines by their text and turns read replies into
 * fields of a ConfigMemo. Login and write answers must match one expected line exactly. For reads,
 * a table pairs each command with the setter for its value. StoreReadReply finds the command
 * there, has IsWholeReadReply check the line, and only then cuts out the value, because ReplyValue
 * relies on that check for its lengths.
 */
#include "config/reply_v1.h"

#include <string>

#include "lang/codepage.h"

namespace corvane::config {
namespace {

// The value of a whole read reply: without its 4-character prefix and CR LF.
std::string ReplyValue(const std::string& reply) { return reply.substr(4, reply.size() - 6); }

using Store = void (*)(ConfigMemo&, const std::string&);

struct Read {
    std::string_view command;
    Store store;
};

constexpr Read kReads[] = {
    {"$GBM", [](ConfigMemo& r, const std::string& v) {
         // The comparison is exact, on the raw bytes; any other model text is kept as received,
         // converted to UTF-8.
         r.SetModelName(v == "PLMA-902" ? std::string("NXR-730") : lang::Cp1252ToUtf8(v));
     }},
    {"$GBV", [](ConfigMemo& r, const std::string& v) { r.SetFirmwareVersion(lang::Cp1252ToUtf8(v)); }},
    {"$GBN", [](ConfigMemo& r, const std::string& v) { r.SetDeviceName(lang::Cp1252ToUtf8(v)); }},
    {"$GLC", [](ConfigMemo& r, const std::string& v) { r.SetIpMode(static_cast<std::int32_t>(AtoL(v))); }},
    {"$GLI", [](ConfigMemo& r, const std::string& v) { r.SetIpAddress(lang::Cp1252ToUtf8(v)); }},
    {"$GLN", [](ConfigMemo& r, const std::string& v) { r.SetNetmask(lang::Cp1252ToUtf8(v)); }},
    {"$GLG", [](ConfigMemo& r, const std::string& v) { r.SetGateway(lang::Cp1252ToUtf8(v)); }},
    {"$GBC", [](ConfigMemo& r, const std::string& v) { r.SetCommandPort(static_cast<std::int32_t>(AtoL(v))); }},
    {"$GVP", [](ConfigMemo& r, const std::string& v) { r.SetListenPort(static_cast<std::int32_t>(AtoL(v))); }},
    {"$GOF", [](ConfigMemo& r, const std::string& v) { r.SetIpFilter(AtoL(v) != 0); }},
    {"$GOI", [](ConfigMemo& r, const std::string& v) {
         // "start:end"; a value without a colon is taken as the start alone.
         const std::size_t colon = v.find(':');
         r.SetFilterStartIp(lang::Cp1252ToUtf8(v.substr(0, colon)));
         // The test for npos is needed because npos + 1 wraps to 0, and substr(0) would then
         // repeat the whole value as the end address.
         r.SetFilterEndIp(colon == std::string::npos ? std::string() : lang::Cp1252ToUtf8(v.substr(colon + 1)));
     }},
};
// Only the counts are compared, so the commands themselves must be kept equal in both lists by
// hand.
static_assert(std::size(kReads) == kReadCommandsV1.size());

}  // namespace

bool IsLoginReplyAccepted(const ReplyBuffer& reply) { return ReplyText(reply) == "%LOGOK\r\n"; }

bool IsWriteAcknowledged(std::string_view command, const ReplyBuffer& reply) {
    // substr(1) throws on an empty view, so an empty command is turned away first.
    if (command.empty()) return false;
    return ReplyText(reply) == "%" + std::string(command.substr(1)) + "OK\r\n";
}

bool IsWholeReadReply(std::string_view command, const ReplyBuffer& reply) {
    if (command.size() != 4) return false;
    const std::string text = ReplyText(reply);
    // Six is the prefix plus CR LF, so "%GBN\r\n" passes with an empty value. "%GBNPump 3\r\n" has
    // 12 characters, which leaves 12 - 6 = 6 for "Pump 3".
    if (text.size() < 6 || text.compare(0, 4, "%" + std::string(command.substr(1))) != 0) return false;
    // One line: its only CR and LF are the two that end it.
    return text.find_first_of("\r\n") == text.size() - 2 && text.compare(text.size() - 2, 2, "\r\n") == 0;
}

bool StoreReadReply(std::string_view command, const ReplyBuffer& reply, ConfigMemo& record) {
    for (const Read& read : kReads) {
        if (read.command != command) continue;
        if (!IsWholeReadReply(command, reply)) return false;
        read.store(record, ReplyValue(ReplyText(reply)));
        return true;
    }
    return false;
}

}  // namespace corvane::config
