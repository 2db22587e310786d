// The TCP side of the simulated converters: each converter listens on its own
// address and command port; every connection gets a session of the
// converter's generation (core/commands.h), whose replies this server sends
// at the times the session asks for. A restart command makes the converter
// take its stored settings about a second later: it then listens, and answers
// discovery, at its new address and port (the new address is added to the
// interface that carried the old one).
#pragma once

#include "sim/core/commands.h"
#include "sim/core/config.h"
#include "sim/net/event_loop.h"
#include "sim/net/log.h"

#include <array>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <vector>

namespace corvane::platform {
class Aes128Cbc;
}

namespace corvane::sim {

class CommandServer {
public:
    // `converters` holds the running settings (the discovery side reads the
    // same list); `command_log`, when given, gets one line per command:
    // the converter's address, a blank, the command. A converter whose
    // address is missing is logged and does not listen. Every argument must
    // outlive the server.
    CommandServer(EventLoop& loop, std::vector<ConverterSettings>& converters, Log& log, std::FILE* command_log);
    ~CommandServer();
    CommandServer(const CommandServer&) = delete;
    CommandServer& operator=(const CommandServer&) = delete;

    // Called with the converter's index once a restart has given it its
    // stored settings (the operation port follows it there).
    void OnRestart(std::function<void(std::size_t converter)> observer) { restart_observer_ = std::move(observer); }

private:
    struct Connection {
        int fd = -1;
        std::size_t converter = 0;
        std::unique_ptr<CommandSession> session;
        std::deque<Step> pending;
        std::uint64_t timer = 0;  // a step waiting for its delay
    };

    // The command port, and the login port of a first-generation converter that has one.
    enum Port { kCommandPort = 0, kLoginPort = 1 };

    void Listen(std::size_t converter);
    int ListenOn(std::size_t converter, std::uint16_t port);
    void StopListening(std::size_t converter);
    void OnAccept(std::size_t converter, Port port);
    void OnReadable(std::uint64_t id);
    void Pump(std::uint64_t id);
    void Close(std::uint64_t id, const std::string& why);
    void Restart(std::size_t converter);
    void MoveAddress(std::uint32_t from, int from_prefix, const ConverterSettings& now);
    std::string Name(std::size_t converter) const;

    EventLoop& loop_;
    std::vector<ConverterSettings>& running_;
    std::vector<ConverterSettings> stored_;
    Log& log_;
    std::FILE* command_log_;
    LoginKey login_key_;
    std::uint8_t scramble_byte_;
    std::unique_ptr<platform::Aes128Cbc> cipher_;
    std::vector<std::array<int, 2>> listeners_;  // by converter and Port; -1 when not listening
    std::map<std::uint64_t, Connection> connections_;
    std::uint64_t next_connection_ = 1;
    std::function<void(std::size_t)> restart_observer_;
};

}  // namespace corvane::sim
