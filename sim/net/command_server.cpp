/*
 * Runs the command connections of all converters on one event loop. OnAccept creates a session for
 * a new connection, OnReadable feeds it the received bytes and queues the steps it returns, and
 * Pump sends those steps at their delays. Callbacks hold a connection id rather than a reference
 * and look it up again, because Close may have removed the connection in the meantime. Sessions
 * get both the running and the stored settings of their converter; Restart makes the stored ones
 * current, moves the address if it changed and listens again.
 */
#include "sim/net/command_server.h"

#include "platform/crypto/aes_cbc.h"
#include "platform/net/sockets.h"
#include "sim/net/interfaces.h"
#include "transport/settings.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>


namespace corvane::sim {
namespace {

using platform::FormatIpv4;

}  // namespace

// stored_ starts as a copy of the running list and shares its indexes, as does listeners_. Both
// get their size here, so the caller's list must not grow or be reordered afterwards. The
// listeners start at -1, which StopListening takes as nothing to close.
CommandServer::CommandServer(EventLoop& loop, std::vector<ConverterSettings>& converters, Log& log,
                             std::FILE* command_log)
    : loop_(loop),
      running_(converters),
      stored_(converters),
      log_(log),
      command_log_(command_log),
      login_key_(LoginKeySetting()),
      scramble_byte_(transport::ScrambleByteSetting()),
      cipher_(platform::CreateAes128Cbc(transport::CipherKeySetting())),
      listeners_(converters.size(), {-1, -1}) {
    if (!cipher_) throw std::runtime_error("the AES-128 cipher cannot be set up");
    for (std::size_t i = 0; i < running_.size(); ++i) Listen(i);
}

// Close erases the entry it is given, so taking the first one each time ends with an empty map.
CommandServer::~CommandServer() {
    while (!connections_.empty()) Close(connections_.begin()->first, "simulator stopping");
    for (std::size_t i = 0; i < listeners_.size(); ++i) StopListening(i);
}

// Reads the running settings, so the name changes as soon as a restart applies the stored ones.
std::string CommandServer::Name(std::size_t converter) const {
    return FormatIpv4(running_[converter].address) + ":" + std::to_string(running_[converter].command_port);
}

void CommandServer::Listen(std::size_t converter) {
    const ConverterSettings& settings = running_[converter];
    listeners_[converter][kCommandPort] = ListenOn(converter, settings.command_port);
    if (listeners_[converter][kCommandPort] >= 0) {
        loop_.Watch(listeners_[converter][kCommandPort], [this, converter] { OnAccept(converter, kCommandPort); });
    }
    if (settings.generation == Generation::kFirst && settings.login_port != 0) {
        listeners_[converter][kLoginPort] = ListenOn(converter, settings.login_port);
        if (listeners_[converter][kLoginPort] >= 0) {
            loop_.Watch(listeners_[converter][kLoginPort], [this, converter] { OnAccept(converter, kLoginPort); });
        }
    }
}

// Returns a listening socket, or -1 after logging the reason; the other converters carry on either
// way. The socket must not block: OnAccept calls accept4 until it fails, and on a blocking socket
// the last call would stop the whole loop.
int CommandServer::ListenOn(std::size_t converter, std::uint16_t port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0) {
        log_.Line(Name(converter) + ": TCP socket: " + std::strerror(errno));
        return -1;
    }
    // Lets a restart bind the same port again while connections closed a moment ago still linger
    // in TIME_WAIT.
    const int on = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(running_[converter].address);
    if (::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 || ::listen(fd, 8) != 0) {
        // Uses the port passed in, since Name would show the command port even when the login port
        // failed. The text is built before close, which could change errno.
        log_.Line(FormatIpv4(running_[converter].address) + ":" + std::to_string(port) +
                  ": cannot listen: " + std::strerror(errno));
        ::close(fd);
        return -1;
    }
    return fd;
}

void CommandServer::StopListening(std::size_t converter) {
    for (int& fd : listeners_[converter]) {
        if (fd < 0) continue;
        loop_.Unwatch(fd);
        ::close(fd);
        // Marks the slot as free, so a second call skips it.
        fd = -1;
    }
}

void CommandServer::OnAccept(std::size_t converter, Port port) {
    for (;;) {
        sockaddr_in peer{};
        socklen_t length = sizeof peer;
        const int fd = ::accept4(listeners_[converter][port], reinterpret_cast<sockaddr*>(&peer), &length,
                                 SOCK_CLOEXEC | SOCK_NONBLOCK);
        if (fd < 0) return;  // EAGAIN: all taken
        const std::string who = FormatIpv4(ntohl(peer.sin_addr.s_addr)) + ":" + std::to_string(ntohs(peer.sin_port));
        const ConverterSettings& settings = running_[converter];
        // Each step leaves as its own segment: a split reply must arrive in two pieces.
        const int on = 1;
        ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
        // Ids count up and are not reused, unlike descriptors, which the system hands out again
        // after a close. A late timer for an old id therefore finds nothing instead of hitting a
        // newer connection.
        const std::uint64_t id = next_connection_++;
        Connection& connection = connections_[id];
        connection.fd = fd;
        connection.converter = converter;
        // The port is checked before the generation: a login port belongs to a first-generation
        // converter too and would otherwise get the wrong session.
        if (port == kLoginPort) {
            connection.session = std::make_unique<LoginPortSession>(settings, stored_[converter]);
        } else if (settings.generation == Generation::kFirst) {
            connection.session =
                std::make_unique<FirstGenerationSession>(settings, stored_[converter], login_key_, scramble_byte_);
        } else {
            connection.session = std::make_unique<SecondGenerationSession>(settings, stored_[converter], *cipher_);
        }
        log_.Line(Name(converter) + ": connection from " + who + (port == kLoginPort ? " on the login port" : ""));
        loop_.Watch(fd, [this, id] { OnReadable(id); });
        // The time runs from the accept and traffic does not extend it. The timer is not cancelled
        // when the connection ends earlier; the lookup by id then makes it do nothing.
        if (const int hang_up = settings.command_faults.hang_up_ms; hang_up > 0) {
            const bool reset = settings.command_faults.hang_up_reset;
            loop_.After(std::chrono::milliseconds(hang_up), [this, id, reset] {
                if (reset) {
                    // A zero linger time makes close() send a reset instead of a FIN.
                    const auto found = connections_.find(id);
                    if (found == connections_.end()) return;
                    const linger abort{1, 0};
                    ::setsockopt(found->second.fd, SOL_SOCKET, SO_LINGER, &abort, sizeof abort);
                    Close(id, "reset by the converter (hang_up_ms, hang_up_reset)");
                } else {
                    Close(id, "closed by the converter (hang_up_ms)");
                }
            });
        }
    }
}

void CommandServer::OnReadable(std::uint64_t id) {
    const auto found = connections_.find(id);
    if (found == connections_.end()) return;
    Connection& connection = found->second;
    std::uint8_t buffer[4096];
    const ssize_t received = ::recv(connection.fd, buffer, sizeof buffer, 0);
    if (received < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) return;
    // Zero means that the peer has finished sending; a negative value here is a real error, as the
    // harmless ones returned above.
    if (received <= 0) {
        Close(id, received == 0 ? "closed by the peer" : std::string("receive failed: ") + std::strerror(errno));
        return;
    }
    const std::size_t converter = connection.converter;
    Effects effects = connection.session->Process(std::span<const std::uint8_t>(buffer, static_cast<std::size_t>(received)));
    const std::string address = FormatIpv4(running_[converter].address);
    for (const std::string& command : effects.commands) {
        log_.Line(Name(converter) + ": " + command);
        if (command_log_ != nullptr) {
            std::fprintf(command_log_, "%s %s\n", address.c_str(), command.c_str());
            // Flushed per command, so that someone following the log sees each one at once.
            std::fflush(command_log_);
        }
    }
    for (Step& step : effects.steps) connection.pending.push_back(std::move(step));
    if (effects.restart) {
        log_.Line(Name(converter) + ": restarting");
        // The restart comes later from the loop, which leaves time for the replies queued above.
        // Steps still waiting when it runs are lost with their connection.
        loop_.After(std::chrono::milliseconds(kRestartMs), [this, converter] { Restart(converter); });
    }
    // Must stay last: Pump may close the connection, which ends the life of the reference held
    // here.
    Pump(id);
}

// Sends the steps that are due, in order; a delayed step holds back all after it.
void CommandServer::Pump(std::uint64_t id) {
    for (;;) {
        const auto found = connections_.find(id);
        if (found == connections_.end()) return;
        Connection& connection = found->second;
        // A running timer means that the front step is waiting, so steps queued meanwhile stay
        // behind it. With a step of 3 bytes at 0 ms and one of 2 bytes at 200 ms, the first leaves
        // now and the second, with everything after it, 200 ms later.
        if (connection.timer != 0 || connection.pending.empty()) return;
        Step& step = connection.pending.front();
        if (step.delay_ms > 0) {
            connection.timer = loop_.After(std::chrono::milliseconds(step.delay_ms), [this, id] {
                const auto again = connections_.find(id);
                if (again == connections_.end()) return;
                // Cleared before the call to Pump, which would otherwise return at once. The front
                // step is still the delayed one, as nothing is popped while the timer is set; its
                // delay becomes 0 so that it is sent and not delayed again.
                again->second.timer = 0;
                again->second.pending.front().delay_ms = 0;
                Pump(id);
            });
            return;
        }
        if (!step.bytes.empty()) {
            const ssize_t sent = ::send(connection.fd, step.bytes.data(), step.bytes.size(), MSG_NOSIGNAL);
            // A short or failed send is logged and the rest of the step is not retried; the next
            // step follows.
            if (sent != static_cast<ssize_t>(step.bytes.size())) {
                log_.Line(Name(connection.converter) + ": reply of " + std::to_string(step.bytes.size()) +
                          " bytes not sent whole (" + std::to_string(sent) + ")");
            }
        }
        // Copied first, because step refers to the element that pop_front destroys.
        const bool close = step.close;
        connection.pending.pop_front();
        if (close) {
            Close(id, "closed by the converter (close_after)");
            return;
        }
    }
}

// Does nothing for an unknown id, so late callers need no check. The log line comes before the
// erase, which destroys the connection with its session and unsent steps.
void CommandServer::Close(std::uint64_t id, const std::string& why) {
    const auto found = connections_.find(id);
    if (found == connections_.end()) return;
    Connection& connection = found->second;
    if (connection.timer != 0) loop_.Cancel(connection.timer);
    loop_.Unwatch(connection.fd);
    ::close(connection.fd);
    log_.Line(Name(connection.converter) + ": connection " + why);
    connections_.erase(found);
}

void CommandServer::Restart(std::size_t converter) {
    // The converter drops every connection, takes its stored settings and
    // comes back at its (possibly new) address and port.
    std::vector<std::uint64_t> ids;
    // Collected first, since Close erases from the map this loop walks.
    for (const auto& [id, connection] : connections_) {
        if (connection.converter == converter) ids.push_back(id);
    }
    for (const std::uint64_t id : ids) Close(id, "dropped by the restart");
    StopListening(converter);
    // Saved before the stored settings overwrite them; MoveAddress needs both to take the old
    // address off the interface.
    const std::uint32_t old_address = running_[converter].address;
    const int old_prefix = running_[converter].prefix_length;
    ApplyStoredSettings(running_[converter], stored_[converter]);
    // Must come before Listen, as binding to an address that no interface has normally fails.
    if (running_[converter].address != old_address) MoveAddress(old_address, old_prefix, running_[converter]);
    Listen(converter);
    log_.Line(Name(converter) + ": restarted");
    // Called last, when the running settings are the new ones and the command port has been
    // reopened.
    if (restart_observer_) restart_observer_(converter);
}

// Restart calls this with the new settings already in running_, so the search there for the old
// address does not find the moved converter itself.
void CommandServer::MoveAddress(std::uint32_t from, int from_prefix, const ConverterSettings& now) {
    std::string interface_name;
    for (const InterfaceAddress& local : ListInterfaceAddresses()) {
        if (local.address == from) interface_name = local.name;
    }
    for (const ConverterSettings& other : running_) {
        if (other.address == from) return;  // another converter still answers there
    }
    if (interface_name.empty()) {
        log_.Line("cannot move " + FormatIpv4(from) + ": it is on no interface");
        return;
    }
    const std::string added = InterfaceAddressText(now);
    // EEXIST counts as success: the interface already has the new address.
    if (const int error = ChangeInterfaceAddress(true, interface_name, now.address, now.prefix_length);
        error != 0 && error != EEXIST) {
        log_.Line("cannot add " + added + " to " + interface_name + ": " + std::strerror(error));
    }
    // The old address goes away with the converter that used it.
    if (const int error = ChangeInterfaceAddress(false, interface_name, from, from_prefix); error != 0) {
        log_.Line("cannot remove " + FormatIpv4(from) + "/" + std::to_string(from_prefix) + " from " +
                  interface_name + ": " + std::strerror(error));
    }
}

}  // namespace corvane::sim
