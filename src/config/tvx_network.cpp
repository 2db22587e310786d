#include "config/tvx_network.h"

#include <chrono>
#include <future>

#include "platform/system/dynamic_library.h"
#include "ports/event_pump.h"
#include "ports/message_box.h"

namespace corvane::config {

TvxNetwork::TvxNetwork(std::string libraryPath, BindingServices services)
    : libraryPath_(std::move(libraryPath)), services_(std::move(services)) {}

TvxNetwork::~TvxNetwork() = default;

bool TvxNetwork::LoadTransport() {
    auto module = platform::LoadDynamicLibrary(libraryPath_);
    if (!module) {
        services_.plainMessages.Show(kLoadDriverError, "", ports::MsgKind::Custom, ports::kMsgOk, 0);
        return false;
    }
    EntryPoints entry;
    bool complete = true;
    auto resolve = [&](auto& slot, const char* name) {
        slot = reinterpret_cast<std::remove_reference_t<decltype(slot)>>(module->Symbol(name));
        complete = complete && slot != nullptr;
    };
    resolve(entry.flush, "EthernetFlush");
    resolve(entry.open, "EthernetOpen");
    resolve(entry.openLogin, "EthernetOpenLogin");
    resolve(entry.close, "EthernetClose");
    resolve(entry.write, "EthernetWrite");
    resolve(entry.read, "EthernetRead");
    resolve(entry.lastError, "EthernetLastError");
    resolve(entry.receiveCallback, "EthernetReceiveCallback");
    resolve(entry.setPortType, "EthernetSetPortType");
    if (!complete) {
        if (services_.reportError) services_.reportError(kLoadFunctionsError, "0");
        return false;
    }
    module_ = std::move(module);
    entry_ = entry;
    return true;
}

int TvxNetwork::Open(const std::string& address, int port, int timeoutMs) {
    if (!loaded_) {
        if (!LoadTransport()) return kOpenNoLibrary;
        loaded_ = true;
    }
    // The library blocks until connected or timed out; it runs in a helper
    // thread so that this (the windows') thread keeps handling events.
    auto open = entry_.open;
    auto pending = std::async(std::launch::async, [open, address, port, timeoutMs] {
        return open(address.c_str(), port, timeoutMs, 1);
    });
    // Every 10 ms it is looked at again; meanwhile the window messages are
    // handled as they come (or, where the pump cannot wait so, between the
    // looks).
    constexpr int kLookMs = 10;
    const auto opened = [&pending] { return pending.wait_for(std::chrono::seconds(0)) == std::future_status::ready; };
    while (!opened()) {
        if (services_.events.WaitForEvents({}, kLookMs, opened)) continue;
        if (pending.wait_for(std::chrono::milliseconds(kLookMs)) == std::future_status::ready) break;
        services_.events.ProcessMessages();
    }
    handle_ = pending.get();
    services_.events.ProcessMessages();
    if (handle_ == -1) return kOpenFailed;
    entry_.setPortType(handle_, 1);  // raw: bytes pass unchanged
    return kOpenConnected;
}

bool TvxNetwork::Flush() { return loaded_ && entry_.flush(handle_) == 1; }

bool TvxNetwork::Write(const std::uint8_t* data, std::uint32_t count, std::uint8_t frameByte,
                       std::uint32_t* written) {
    // Every command starts from an empty receive queue.
    if (!Flush() || !loaded_) return false;
    std::uint32_t taken = 0;
    const bool ok = entry_.write(handle_, data, count, &taken, frameByte) != 0;
    if (written) *written = taken;
    return ok;
}

bool TvxNetwork::Read(std::uint8_t* buffer, std::uint32_t capacity, std::uint32_t& received) {
    received = 0;
    if (!loaded_) return false;
    return entry_.read(handle_, buffer, capacity, &received) != 0;
}

bool TvxNetwork::LastError(char* buffer, std::uint32_t capacity) {
    if (!loaded_) return false;
    return entry_.lastError(handle_, buffer, capacity, nullptr) != 0;
}

void TvxNetwork::Close() {
    if (!loaded_) return;
    entry_.close(handle_);
    handle_ = -1;  // a closed handle may be given to another connection later
}

}  // namespace corvane::config
