/*
 * Carries bytes between TCP clients and one simulated serial bus per converter. OnReadable puts
 * what a client sends on the bus, and Deliver hands the segments that have become due to all
 * clients of that port, then sets a timer for the next one. The bus has no clock of its own here:
 * Now supplies the time for sending, advancing and restarting. Since Close changes a port's client
 * list, callers that walk the list work from a copy or put off the closing.
 */
#include "sim/net/data_server.h"

#include "platform/net/sockets.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace corvane::sim {
namespace {

using platform::FormatIpv4;

// "01 03 00 00 00 01 84 0A"
std::string HexPairs(std::span<const std::uint8_t> bytes) {
    static constexpr char kDigits[] = "0123456789ABCDEF";
    std::string text;
    for (const std::uint8_t byte : bytes) {
        if (!text.empty()) text += ' ';
        // The high half comes first: 0x84 gives 8, then 4.
        text += kDigits[byte >> 4];
        text += kDigits[byte & 0x0F];
    }
    return text;
}

}  // namespace

// The order inside the loop matters: Deliver needs the bus, and Listen sets the name that Deliver
// logs with. Deliver runs even without a client, because a bus may have something due by itself.
// ports_ gets its size here, so the caller's list must keep its length.
DataServer::DataServer(EventLoop& loop, const std::vector<ConverterSettings>& converters, Log& log,
                       std::FILE* command_log)
    : loop_(loop),
      running_(converters),
      log_(log),
      command_log_(command_log),
      start_(std::chrono::steady_clock::now()),
      ports_(converters.size()) {
    for (std::size_t i = 0; i < running_.size(); ++i) {
        ports_[i].bus = std::make_unique<Bus>(running_[i].bus, SerialPortOf(running_[i]));
        Listen(i);
        Deliver(i);  // the talkers' timers
    }
}

// Timers are cancelled as well as sockets closed, because their callbacks hold a pointer to this
// server.
DataServer::~DataServer() {
    while (!clients_.empty()) Close(clients_.begin()->first, "simulator stopping");
    for (std::size_t i = 0; i < ports_.size(); ++i) {
        StopListening(i);
        if (ports_[i].timer != 0) loop_.Cancel(ports_[i].timer);
    }
}

// Time since construction on the steady clock, so a change of the system time does not disturb the
// bus.
Micros DataServer::Now() const { return std::chrono::duration_cast<Micros>(std::chrono::steady_clock::now() - start_); }

std::string DataServer::Name(std::size_t converter) const { return ports_[converter].name; }

void DataServer::Listen(std::size_t converter) {
    // Set before anything can fail, so that the errors below can be logged under the new name. It
    // stays fixed until the next Listen, even if the running settings change earlier.
    ports_[converter].name =
        FormatIpv4(running_[converter].address) + ":" + std::to_string(running_[converter].listen_port);
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0) {
        log_.Line(Name(converter) + ": TCP socket: " + std::strerror(errno));
        return;
    }
    const int on = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(running_[converter].listen_port);
    address.sin_addr.s_addr = htonl(running_[converter].address);
    if (::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 || ::listen(fd, 8) != 0) {
        log_.Line(Name(converter) + ": cannot listen on the operation port: " + std::strerror(errno));
        ::close(fd);
        return;
    }
    // Stored only on success; after a failure the listener stays as it was, and StopListening
    // skips a negative one.
    ports_[converter].listener = fd;
    loop_.Watch(fd, [this, converter] { OnAccept(converter); });
}

void DataServer::StopListening(std::size_t converter) {
    int& fd = ports_[converter].listener;
    if (fd < 0) return;
    loop_.Unwatch(fd);
    ::close(fd);
    fd = -1;
}

void DataServer::OnAccept(std::size_t converter) {
    for (;;) {
        sockaddr_in peer{};
        socklen_t length = sizeof peer;
        const int fd = ::accept4(ports_[converter].listener, reinterpret_cast<sockaddr*>(&peer), &length,
                                 SOCK_CLOEXEC | SOCK_NONBLOCK);
        if (fd < 0) return;  // EAGAIN: all taken
        // Converted to host order so that the filter can compare addresses as plain numbers.
        const std::uint32_t from = ntohl(peer.sin_addr.s_addr);
        const std::string who = FormatIpv4(from) + ":" + std::to_string(ntohs(peer.sin_port));
        const ConverterSettings& settings = running_[converter];
        if (settings.filter && (from < settings.filter_start || from > settings.filter_end)) {
            // A zero linger time makes close() send a reset instead of a FIN.
            const linger abort{1, 0};
            ::setsockopt(fd, SOL_SOCKET, SO_LINGER, &abort, sizeof abort);
            ::close(fd);
            log_.Line(Name(converter) + ": data connection from " + who + " reset: outside the IP filter " +
                      FormatIpv4(settings.filter_start) + "-" + FormatIpv4(settings.filter_end));
            continue;
        }
        Port& port = ports_[converter];
        // The setting matters only when the port is taken. With neither kRefuse nor kDropFirst the
        // new client joins the others, and all of them receive what the bus sends.
        if (!port.clients.empty()) {
            // The connection has already been accepted, so the refused client sees it open and
            // then end.
            if (settings.data_second == SecondClient::kRefuse) {
                ::close(fd);
                log_.Line(Name(converter) + ": data connection from " + who +
                          " refused: " + clients_[port.clients.front()].who + " holds the port (data_second = refuse)");
                continue;
            }
            if (settings.data_second == SecondClient::kDropFirst) {
                // A copy, because Close removes ids from port.clients during the loop.
                const std::vector<std::uint64_t> old = port.clients;
                for (const std::uint64_t id : old)
                    Close(id, "closed: " + who + " takes the port (data_second = drop_first)");
            }
        }
        // Each segment of the bus leaves as its own TCP segment.
        const int on = 1;
        ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
        const std::uint64_t id = next_client_++;
        // Keeps the port name of this moment, so later log lines about the client still show where
        // it connected after a restart has renamed the port.
        clients_[id] = Client{fd, converter, who, Name(converter)};
        port.clients.push_back(id);
        log_.Line(Name(converter) + ": data connection from " + who);
        loop_.Watch(fd, [this, id] { OnReadable(id); });
    }
}

void DataServer::OnReadable(std::uint64_t id) {
    const auto found = clients_.find(id);
    if (found == clients_.end()) return;
    const Client& client = found->second;
    std::uint8_t buffer[4096];
    const ssize_t received = ::recv(client.fd, buffer, sizeof buffer, 0);
    if (received < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) return;
    if (received <= 0) {
        Close(id, received == 0 ? "closed by the peer" : std::string("receive failed: ") + std::strerror(errno));
        return;
    }
    const std::size_t converter = client.converter;
    const std::span<const std::uint8_t> bytes(buffer, static_cast<std::size_t>(received));
    if (command_log_ != nullptr) {
        std::fprintf(command_log_, "%s bus %s\n", FormatIpv4(running_[converter].address).c_str(),
                     HexPairs(bytes).c_str());
        std::fflush(command_log_);
    }
    // The bytes may change what is due next, so Deliver follows at once and replaces the timer.
    // What the bus returns goes to all clients of the port, not just to this sender. Deliver may
    // also close this client, so the reference to it must not be used afterwards.
    ports_[converter].bus->Send(Now(), bytes);
    Deliver(converter);
}

// Sends what is due now and arms the timer for what comes next. Called after each event that can
// change the bus: start, received bytes, a restart and the timer itself.
void DataServer::Deliver(std::size_t converter) {
    Port& port = ports_[converter];
    // Keeps one timer per port at most. The timer's own callback sets the field to 0 first, so a
    // timer that has fired is not cancelled.
    if (port.timer != 0) {
        loop_.Cancel(port.timer);
        port.timer = 0;
    }
    // Read once, so that the segments and the wait below are worked out from the same moment.
    const Micros now = Now();
    // Closing is put off until the loops are done, as Close would change port.clients while it is
    // being walked.
    std::vector<std::pair<std::uint64_t, std::string>> broken;
    for (const Segment& segment : port.bus->Advance(now)) {
        for (const std::uint64_t id : port.clients) {
            const ssize_t sent = ::send(clients_[id].fd, segment.bytes.data(), segment.bytes.size(), MSG_NOSIGNAL);
            // A full send buffer is no reason to drop the client: it loses these bytes, which the
            // branch below logs, and stays connected.
            if (sent < 0 && errno != EAGAIN && errno != EWOULDBLOCK) {
                broken.emplace_back(id, std::string("send failed: ") + std::strerror(errno));
            } else if (sent != static_cast<ssize_t>(segment.bytes.size())) {
                log_.Line(Name(converter) + ": " + std::to_string(segment.bytes.size()) + " bytes from the bus to " +
                          clients_[id].who + " not sent whole (" + std::to_string(sent) + ")");
            }
        }
    }
    for (const auto& [id, why] : broken) Close(id, why);  // once: Close forgets an id it has closed
    for (const std::string& note : port.bus->TakeNotes()) log_.Line(Name(converter) + " bus: " + note);
    if (const std::optional<Micros> due = port.bus->NextDue()) {
        // Rounded up, so the timer does not fire before the segment is due: with 1.25 ms left it
        // waits 2 ms. A time already past gives 0 rather than a negative wait.
        const auto wait =
            std::max(std::chrono::ceil<std::chrono::milliseconds>(*due - now), std::chrono::milliseconds(0));
        port.timer = loop_.After(wait, [this, converter] {
            ports_[converter].timer = 0;
            Deliver(converter);
        });
    }
}

// The socket is unwatched before it is closed, since the system may give the same number to the
// next connection. The reference to the client is used up to the log line and ends with the erase.
void DataServer::Close(std::uint64_t id, const std::string& why) {
    const auto found = clients_.find(id);
    if (found == clients_.end()) return;
    const Client& client = found->second;
    loop_.Unwatch(client.fd);
    ::close(client.fd);
    std::vector<std::uint64_t>& ids = ports_[client.converter].clients;
    ids.erase(std::remove(ids.begin(), ids.end(), id), ids.end());
    log_.Line(client.port + ": data connection from " + client.who + " " + why);
    clients_.erase(found);
}

// Expects the running settings to be the new ones already, as the bus and the listener are both
// set up from them. The old listener goes first because Listen overwrites its descriptor.
void DataServer::Restart(std::size_t converter) {
    StopListening(converter);
    ports_[converter].bus->Restart(Now(), SerialPortOf(running_[converter]));
    // Listening again before the old connections go: a client that sees its
    // connection end finds the port already open at its new place.
    Listen(converter);
    const std::vector<std::uint64_t> ids = ports_[converter].clients;
    for (const std::uint64_t id : ids) Close(id, "dropped by the restart");
    // The timer set before the restart belongs to the old state of the bus; this replaces it.
    Deliver(converter);
}

}  // namespace corvane::sim
