// The TCP client's host-name lookup: however long the resolver takes, it
// never holds the socket's owner longer than one wait, and a lookup that the
// socket gave up is never used. Its waker: another thread ends a long wait
// on a quiet connection at once.
#include "platform/net/tcp_client.h"

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <memory>

#include "fakes/held_resolver.h"
#include "platform/net/socket_errors.h"
#include "platform/net/sockets.h"

namespace corvane::platform {
namespace {

using namespace std::chrono_literals;

constexpr std::uint32_t kLoopback = 0x7F000001;

// A listening socket on 127.0.0.1 that accepts nothing: a connect to it
// leaves it readable.
class Listener {
public:
    Listener() : api_(CreateSystemSocketApi()) {
        started_ = api_->Startup();
        socket_ = api_->CreateTcp();
        api_->Bind(socket_, Ipv4Endpoint{kLoopback, 0});
        api_->Listen(socket_, 4);
        port_ = api_->LocalEndpoint(socket_).value_or(Ipv4Endpoint{}).port;
    }
    ~Listener() {
        api_->Close(socket_);
        if (started_) api_->Cleanup();
    }
    Listener(const Listener&) = delete;
    Listener& operator=(const Listener&) = delete;

    std::uint16_t Port() const { return port_; }
    bool SomeoneConnected() {
        const SocketHandle sockets[] = {socket_};
        return api_->WaitReadable(sockets, 0);
    }

private:
    std::unique_ptr<SocketApi> api_;
    bool started_ = false;
    SocketHandle socket_ = kInvalidSocket;
    std::uint16_t port_ = 0;
};

// Waits (at most 10 s, so that a fault fails rather than hangs) for the
// first events the socket reports.
std::vector<TcpClientEvent> FirstEvents(TcpClientSocket& socket) {
    const auto limit = std::chrono::steady_clock::now() + 10s;
    std::vector<TcpClientEvent> events;
    while (events.empty() && std::chrono::steady_clock::now() < limit) events = socket.WaitEvents(10, true);
    return events;
}

TEST(TcpClientLookUp, AnUnansweredLookupHoldsNeitherTheOpenNorTheWait) {
    Listener listener;
    ASSERT_NE(listener.Port(), 0);
    const auto resolver = std::make_shared<fakes::HeldResolver>(kLoopback);
    const auto socket = CreateTcpClientSocket(resolver);

    // The resolver does not answer: the open and a wait still return.
    auto opened = std::async(std::launch::async, [&] {
        socket->Open("converter.example", std::string(), listener.Port());
        return socket->WaitEvents(10, true);
    });
    const bool returned = opened.wait_for(10s) == std::future_status::ready;
    if (!returned) resolver->Release();  // so that a fault ends the test instead of hanging it
    ASSERT_TRUE(returned) << "the socket's owner waited for the lookup";
    EXPECT_TRUE(opened.get().empty());
    EXPECT_FALSE(socket->Connected());
    EXPECT_EQ(resolver->Names(), std::vector<std::string>{"converter.example"});

    // Given up: the answer that comes later is never used.
    socket->Close();
    resolver->Release();
    resolver->Join();
    EXPECT_EQ(resolver->Answered(), 1);
    EXPECT_TRUE(socket->WaitEvents(0, true).empty());
    EXPECT_FALSE(socket->Connected());
    EXPECT_FALSE(listener.SomeoneConnected());
}

TEST(TcpClientLookUp, TheAnswerConnectsOrFailsTheOpen) {
    Listener listener;
    ASSERT_NE(listener.Port(), 0);
    struct Case {
        int error;
        TcpClientEvent::Type first;
    };
    for (const Case& c : {Case{0, TcpClientEvent::Type::kConnected}, Case{kWsaHostNotFound, TcpClientEvent::Type::kError}}) {
        SCOPED_TRACE(c.error);
        const auto resolver = std::make_shared<fakes::HeldResolver>(kLoopback, c.error);
        resolver->Release();
        const auto socket = CreateTcpClientSocket(resolver);
        socket->Open("converter.example", std::string(), listener.Port());
        const std::vector<TcpClientEvent> events = FirstEvents(*socket);
        ASSERT_EQ(events.size(), 1u);
        EXPECT_EQ(events[0].type, c.first);
        if (c.error != 0) {
            EXPECT_EQ(events[0].kind, SocketErrorKind::kLookup);
            EXPECT_EQ(events[0].code, c.error);
        }
        EXPECT_EQ(socket->Connected(), c.error == 0);
        socket->Close();
        resolver->Join();
    }
    EXPECT_TRUE(listener.SomeoneConnected());
}

// A new open abandons the lookup of the one before: only the second name's
// answer is used.
TEST(TcpClientLookUp, ANewOpenAbandonsTheLookupBeforeIt) {
    Listener listener;
    ASSERT_NE(listener.Port(), 0);
    const auto held = std::make_shared<fakes::HeldResolver>(kLoopback, kWsaHostNotFound);
    const auto socket = CreateTcpClientSocket(held);
    socket->Open("first.example", std::string(), listener.Port());
    EXPECT_TRUE(socket->WaitEvents(0, true).empty());
    socket->Open(std::string(), "127.0.0.1", listener.Port());
    held->Release();  // the first name now fails, for nobody
    held->Join();
    const std::vector<TcpClientEvent> events = FirstEvents(*socket);
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].type, TcpClientEvent::Type::kConnected);
    EXPECT_TRUE(socket->Connected());
    socket->Close();
}

// A connected socket to the listener, on which nothing arrives.
std::unique_ptr<TcpClientSocket> QuietConnection(const Listener& listener) {
    auto socket = CreateTcpClientSocket();
    socket->Open(std::string(), "127.0.0.1", listener.Port());
    const std::vector<TcpClientEvent> events = FirstEvents(*socket);
    if (events.size() != 1 || events[0].type != TcpClientEvent::Type::kConnected) return nullptr;
    return socket;
}

// The connection thread waits long on a quiet connection only where another
// thread can end the wait; a wait that nothing ends lasts its minute, which
// the checks below would see as not ready.
TEST(TcpClientWake, AnotherThreadEndsALongWaitOnAQuietConnection) {
    Listener listener;
    ASSERT_NE(listener.Port(), 0);
    const auto socket = QuietConnection(listener);
    ASSERT_NE(socket, nullptr);
    if (!socket->Wakeable()) GTEST_SKIP() << "this system's waits stay short instead";

    // A wake in progress ends the wait without an event, the connection open.
    auto waiting = std::async(std::launch::async, [&socket] { return socket->WaitEvents(60000, true); });
    socket->Wake();
    ASSERT_EQ(waiting.wait_for(30s), std::future_status::ready);
    EXPECT_TRUE(waiting.get().empty());
    EXPECT_TRUE(socket->Connected());

    // Wakes given before a wait end it at once, however many there were.
    socket->Wake();
    socket->Wake();
    EXPECT_TRUE(socket->WaitEvents(60000, true).empty());

    // Ending the connection from another thread ends the owner's wait too.
    waiting = std::async(std::launch::async, [&socket] { return socket->WaitEvents(60000, false); });
    socket->Shutdown();
    ASSERT_EQ(waiting.wait_for(30s), std::future_status::ready);
    waiting.get();
    EXPECT_FALSE(socket->Connected());
    socket->Close();
}

}  // namespace
}  // namespace corvane::platform
