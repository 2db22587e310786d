// The operation ports of the simulated converters: each converter listens on
// its own address and listen_port; what its data clients send goes onto its
// RS-485 bus (core/bus.h) and what the bus sends back goes to them in the
// segments and at the times the bus model gives. With the IP filter on, a
// connection from outside filter_start..filter_end is reset right after it is
// accepted; data_second says what a second client meets. A restart of the
// converter (the command side's) drops its data connections; it then listens
// at its running address and port, and its serial port runs at the running
// speed and packet time-out.
#pragma once

#include "sim/core/bus.h"
#include "sim/core/config.h"
#include "sim/net/event_loop.h"
#include "sim/net/log.h"

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace corvane::sim {

class DataServer {
public:
    // `converters` holds the running settings (the command side changes them
    // at a restart); `command_log`, when given, gets one line per chunk a data
    // client sent: the converter's address, " bus ", the bytes as upper-case
    // hexadecimal pairs separated by blanks. Every argument must outlive the server.
    DataServer(EventLoop& loop, const std::vector<ConverterSettings>& converters, Log& log, std::FILE* command_log);
    ~DataServer();
    DataServer(const DataServer&) = delete;
    DataServer& operator=(const DataServer&) = delete;

    // The converter has just taken its stored settings (a restart).
    void Restart(std::size_t converter);

private:
    struct Port {
        std::string name;  // "10.77.1.10:4001", where it listens
        int listener = -1;
        std::unique_ptr<Bus> bus;
        std::uint64_t timer = 0;             // the bus's next due time, 0 when none is set
        std::vector<std::uint64_t> clients;  // in the order they connected
    };
    struct Client {
        int fd = -1;
        std::size_t converter = 0;
        std::string who;   // "10.77.1.1:40000"
        std::string port;  // the port's name when it connected
    };

    void Listen(std::size_t converter);
    void StopListening(std::size_t converter);
    void OnAccept(std::size_t converter);
    void OnReadable(std::uint64_t id);
    void Close(std::uint64_t id, const std::string& why);
    // Runs the converter's bus up to now, sends what is due, and sets the timer for the next.
    void Deliver(std::size_t converter);
    Micros Now() const;
    std::string Name(std::size_t converter) const;

    EventLoop& loop_;
    const std::vector<ConverterSettings>& running_;
    Log& log_;
    std::FILE* command_log_;
    std::chrono::steady_clock::time_point start_;
    std::vector<Port> ports_;  // by converter
    std::map<std::uint64_t, Client> clients_;
    std::uint64_t next_client_ = 1;
};

}  // namespace corvane::sim
