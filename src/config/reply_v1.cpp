#include "config/reply_v1.h"

#include <string>

#include "lang/codepage.h"

namespace corvane::config {
namespace {

// The value of a read reply: without its 4-character prefix and CR LF.
std::string ReplyValue(const std::string& reply) {
    if (reply.size() < 6) return {};
    return reply.substr(4, reply.size() - 6);
}

using Store = void (*)(ConfigMemo&, const std::string&);

struct Read {
    std::string_view command;
    Store store;
};

constexpr Read kReads[] = {
    {"$GBM", [](ConfigMemo& r, const std::string& v) {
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
         r.SetFilterEndIp(colon == std::string::npos ? std::string() : lang::Cp1252ToUtf8(v.substr(colon + 1)));
     }},
};
static_assert(std::size(kReads) == kReadCommandsV1.size());

}  // namespace

bool IsLoginReplyAccepted(const ReplyBuffer& reply) { return ReplyText(reply) == "%LOGOK\r\n"; }

bool IsWriteAcknowledged(std::string_view command, const ReplyBuffer& reply) {
    if (command.empty()) return false;
    return ReplyText(reply) == "%" + std::string(command.substr(1)) + "OK\r\n";
}

bool StoreReadReply(std::string_view command, const ReplyBuffer& reply, ConfigMemo& record) {
    for (const Read& read : kReads) {
        if (read.command != command) continue;
        read.store(record, ReplyValue(ReplyText(reply)));
        return true;
    }
    return false;
}

}  // namespace corvane::config
