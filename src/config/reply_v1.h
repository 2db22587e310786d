// What the first-generation model makes of a converter's reply lines, apart
// from the connection: the login answer, write acknowledgements and the values
// of the eleven reads.
#pragma once

#include <array>
#include <string_view>

#include "config/config_memo.h"
#include "config/config_model.h"

namespace corvane::config {

// The read commands, in the order the model sends them.
inline constexpr std::array<std::string_view, 11> kReadCommandsV1 = {
    "$GBM", "$GBV", "$GBN", "$GLC", "$GLI", "$GLN", "$GLG", "$GBC", "$GVP", "$GOF", "$GOI"};

// True when the reply text is exactly "%LOGOK" CR LF.
bool IsLoginReplyAccepted(const ReplyBuffer& reply);

// True when the reply text is "%" + the command's three letters + "OK" CR LF
// ("$SBN" is acknowledged by "%SBNOK\r\n").
bool IsWriteAcknowledged(std::string_view command, const ReplyBuffer& reply);

// True when the reply text is a whole reply to the read `command`: "%" + the
// command's three letters, the value, and CR LF, with no other line end in
// it ("$GBN" is answered by "%GBNPump 3\r\n").
bool IsWholeReadReply(std::string_view command, const ReplyBuffer& reply);

// Stores the value carried by the reply to the read `command` in `record`:
// the reply text less its four-character prefix and CR LF. False, and
// `record` unchanged, when `command` is not one of kReadCommandsV1 or the
// reply is not a whole reply to it (a cut or stray line says nothing of the
// converter's settings).
bool StoreReadReply(std::string_view command, const ReplyBuffer& reply, ConfigMemo& record);

}  // namespace corvane::config
