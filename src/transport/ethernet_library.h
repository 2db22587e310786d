// The state and behaviour behind the ten exported functions of one transport
// library. Each library (ethernetapi, ethernetv2api) holds exactly one
// instance, made when it is loaded; the export modules only forward to it.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include "platform/crypto/aes_cbc.h"
#include "platform/system/clock.h"
#include "transport/dll_connec_list.h"
#include "transport/error_codes.h"
#include "transport/ethernet_api.h"
#include "transport/trace_log.h"

namespace corvane::transport {

struct LibraryOptions {
    int generation = 1;
    std::uint8_t scrambleByte = 0;                       // first generation
    std::shared_ptr<const platform::Aes128Cbc> cipher;  // second generation
    // Second generation, without `cipher`: makes the cipher when the first
    // connection needs it, not while the library is being loaded (on Windows
    // the system's cipher provider must not be opened under the loader lock).
    std::function<std::shared_ptr<const platform::Aes128Cbc>()> makeCipher;
    std::shared_ptr<TraceLog> trace;                     // second generation
    // The millisecond clock and sleep of the open and login waits; the
    // system's when empty.
    std::shared_ptr<platform::Clock> clock;
    // Makes each connection's socket; the system's TCP client when empty.
    std::function<std::unique_ptr<platform::TcpClientSocket>()> makeSocket;
};

class EthernetLibrary {
public:
    explicit EthernetLibrary(LibraryOptions options);
    ~EthernetLibrary();
    EthernetLibrary(const EthernetLibrary&) = delete;
    EthernetLibrary& operator=(const EthernetLibrary&) = delete;

    // The settings of the generation as the loaded library uses them: the
    // scrambling byte, the cipher key (its cipher made on first use), the
    // system's trace folder.
    static LibraryOptions FirstGeneration();
    static LibraryOptions SecondGeneration();

    std::int32_t Open(const char* host, std::int32_t port, std::int32_t timeoutMs, bool pumpMessages);
    std::int32_t OpenLogin(const char* host, std::int32_t port, std::int32_t loginPort, const char* password,
                           std::int32_t timeoutMs, bool pumpMessages);
    std::int32_t Close(std::int32_t handle);
    std::int32_t Write(std::int32_t handle, const std::uint8_t* data, std::uint32_t count, std::uint32_t* written,
                       std::uint8_t frameByte);
    std::int32_t Read(std::int32_t handle, std::uint8_t* buffer, std::uint32_t size, std::uint32_t* got);
    std::int32_t Flush(std::int32_t handle);
    std::int32_t SetPortType(std::int32_t handle, std::int32_t type);
    std::int32_t LastError(std::int32_t handle, char* buffer, std::uint32_t size, std::int32_t* code);
    void ReceiveCallback(std::int32_t handle, EthernetReceiveProc callback, std::int32_t context);

private:
    bool SecondGen() const { return options_.generation == 2; }
    // The library lock of the second generation; an empty lock in the first.
    std::unique_lock<std::mutex> LibraryLock();
    std::int32_t OpenLoginFirst(const std::string& host, std::int32_t port, std::int32_t loginPort,
                                const char* password, std::int32_t timeoutMs, bool pumpMessages);
    std::int32_t OpenLoginSecond(const std::string& host, std::int32_t port, const char* password,
                                 std::int32_t timeoutMs, bool pumpMessages);
    void SetLibraryError(const std::string& text, TvxErrorCode code);
    // The second generation's cipher, made at the first call.
    std::shared_ptr<const platform::Aes128Cbc> Cipher();
    std::int32_t ElapsedSince(std::uint32_t start);

    const LibraryOptions options_;
    const std::shared_ptr<platform::Clock> clock_;
    std::once_flag cipherMade_;
    std::shared_ptr<const platform::Aes128Cbc> cipher_;
    std::mutex libraryLock_;
    TDllConnecList list_;

    std::mutex lastErrorMutex_;
    std::string lastErrorText_;
    std::int32_t lastErrorCode_ = 0;
};

}  // namespace corvane::transport
