// What the command protocols need of a transport library connection.
// TvxNetwork is the real one (a loaded transport library); tests script one.
#pragma once

#include <cstdint>
#include <string>

namespace corvane::config {

// Results of Transport::Open.
inline constexpr int kOpenConnected = 1;
inline constexpr int kOpenFailed = -1;
inline constexpr int kOpenNoLibrary = -10;

// Frame bytes passed with each write.
inline constexpr std::uint8_t kFrameFirstGeneration = 0;
inline constexpr std::uint8_t kFrameSecondGeneration = 2;

class Transport {
public:
    virtual ~Transport() = default;
    // 1 connected, -1 the library failed to connect, -10 no usable library.
    virtual int Open(const std::string& address, int port, int timeoutMs) = 0;
    // Discards unread input, then sends; true when all bytes were accepted.
    virtual bool Write(const std::uint8_t* data, std::uint32_t count, std::uint8_t frameByte,
                       std::uint32_t* written) = 0;
    // Never waits; `received` is 0 when nothing has arrived.
    virtual bool Read(std::uint8_t* buffer, std::uint32_t capacity, std::uint32_t& received) = 0;
    virtual bool LastError(char* buffer, std::uint32_t capacity) = 0;
    virtual void Close() = 0;
    virtual bool Flush() = 0;
};

}  // namespace corvane::config
