// The binding to a transport library: loads it on the first connection
// attempt, resolves its entry points and wraps the ones the protocols use.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "config/transport.h"
#include "transport/ethernet_api.h"

namespace corvane::ports {
class EventPump;
class MessageBox;
}  // namespace corvane::ports

namespace corvane::platform {
class DynamicLibrary;
}  // namespace corvane::platform

namespace corvane::config {

// Reports an error with an error code to the crash reporter.
using ErrorReporter = std::function<void(const std::string& message, const std::string& code)>;

struct BindingServices {
    ports::MessageBox& plainMessages;  // the system's own box, untranslated
    ports::EventPump& events;          // keeps the windows live while connecting
    ErrorReporter reportError;
};

inline constexpr const char* kLoadDriverError = "Erro ao carregar driver Ethernet.";
inline constexpr const char* kLoadFunctionsError = "Erro ao carregar funções da DLL! ";

class TvxNetwork final : public Transport {
public:
    TvxNetwork(std::string libraryPath, BindingServices services);
    ~TvxNetwork() override;  // unloads the library; the owner closes first

    int Open(const std::string& address, int port, int timeoutMs) override;
    bool Write(const std::uint8_t* data, std::uint32_t count, std::uint8_t frameByte,
               std::uint32_t* written) override;
    bool Read(std::uint8_t* buffer, std::uint32_t capacity, std::uint32_t& received) override;
    bool LastError(char* buffer, std::uint32_t capacity) override;
    void Close() override;
    bool Flush() override;

    bool Loaded() const { return loaded_; }
    std::int32_t Handle() const { return handle_; }

private:
    // The nine entry points, resolved by name from the loaded library.
    struct EntryPoints {
        EthernetFlushProc flush = nullptr;
        EthernetOpenProc open = nullptr;
        EthernetOpenLoginProc openLogin = nullptr;
        EthernetCloseProc close = nullptr;
        EthernetWriteProc write = nullptr;
        EthernetReadProc read = nullptr;
        EthernetLastErrorProc lastError = nullptr;
        EthernetReceiveCallbackProc receiveCallback = nullptr;
        EthernetSetPortTypeProc setPortType = nullptr;
    };

    bool LoadTransport();

    std::string libraryPath_;
    BindingServices services_;
    std::unique_ptr<platform::DynamicLibrary> module_;
    EntryPoints entry_;
    bool loaded_ = false;
    std::int32_t handle_ = -1;
};

}  // namespace corvane::config
