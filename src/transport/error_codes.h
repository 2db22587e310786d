// Error codes of the transport libraries' connections.
#pragma once

#include <cstdint>

namespace corvane::transport {

// Values 2, 3 and 6 exist in the converters' toolkit but are never produced.
enum class TvxErrorCode : std::int8_t {
    ecGeneral = 0,         // socket error outside connecting and receiving, run-loop exception
    ecConnect = 1,         // socket error while connecting; password refused
    ecReceive = 4,         // socket error while receiving
    ecSendIncomplete = 5,  // "Can not send all data"
    ecNotConnected = 7,    // "Client is not connected"
};

}  // namespace corvane::transport
