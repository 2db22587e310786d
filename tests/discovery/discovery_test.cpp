// The search logic against scripted sockets and a fake clock.
#include "discovery/discovery.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <stdexcept>

#include "app/listen_once.h"
#include "discovery/reply_decoder.h"
#include "fakes/fake_clock.h"
#include "fakes/fake_sockets.h"
#include "fakes/recording_message_box.h"
#include "lang/language.h"
#include "lang/tables/tables.h"
#include "ports/event_pump.h"

namespace corvane::discovery {
namespace {

using ::testing::ElementsAre;
using Bytes = std::vector<std::uint8_t>;

constexpr std::uint32_t Ip(int a, int b, int c, int d) {
    return static_cast<std::uint32_t>(a << 24 | b << 16 | c << 8 | d);
}

// Records what a search tells the progress window and plays the user's Cancel button: the public
// fields are both the log and the controls.
class RecordingProgress final : public ports::ProgressView {
public:
    void SetLabelNumber(int n) override { label = n; }
    void SetCancelVisible(bool v) override { cancelVisible = v; }
    void SetInfinite(bool v) override { infinite = v; }
    void SetText(const std::string& t) override { text = t; }
    void ShowNonModal() override { ++shows; }
    // The count is on the left of the && so that it rises even while cancelling is off
    // (cancelAtPoll 0). From the chosen poll on the answer stays true: with cancelAtPoll 3, polls
    // 1 and 2 say no, poll 3 and later say yes.
    bool IsCancelled() override { return ++cancelPolls >= cancelAtPoll && cancelAtPoll > 0; }
    void Finish() override { ++finishes; }

    int label = 0, shows = 0, finishes = 0, cancelPolls = 0, cancelAtPoll = 0;
    bool cancelVisible = false, infinite = false;
    std::string text;
};

// Does not override WaitForEvents, so a search using it falls back on sleeping on the sockets
// themselves, which sockets.waits counts.
class CountingPump final : public ports::EventPump {
public:
    void ProcessMessages() override {
        ++calls;
        // Calling an empty std::function throws, hence the test. A hook may itself throw, which is
        // how a failing window handler is simulated.
        if (onPump) onPump();
    }
    int calls = 0;
    std::function<void()> onPump;
};

// A pump that waits on sockets and window messages together: each wait is
// recorded and passes on the fake clock, unless a datagram is queued for one
// of the sockets or `done` says the wait is over `doneAfterMs` into it.
class WaitingPump final : public ports::EventPump {
public:
    WaitingPump(fakes::FakeClock& clock, fakes::FakeSocketApi& sockets) : clock_(clock), sockets_(sockets) {}
    void ProcessMessages() override { ++calls; }
    bool WaitForEvents(std::span<const std::intptr_t> handles, int timeoutMs,
                       const std::function<bool()>& done) override {
        waits.push_back(timeoutMs);
        // The span only views the caller's handles, so they are copied out. Only the latest wait's
        // handles are kept, whereas the timeouts pile up in waits.
        waitedOn.assign(handles.begin(), handles.end());
        // With doneAfterMs at -1 this branch is off. Otherwise `done` is asked exactly once, part
        // of the way in: for a 1000 ms wait and doneAfterMs 300 the clock moves 300 if it says
        // yes, and 300 + 700 if it says no. Queued deliveries are not looked at here.
        if (done && doneAfterMs >= 0 && doneAfterMs < timeoutMs) {
            clock_.Advance(doneAfterMs);
            if (done()) return true;
            clock_.Advance(timeoutMs - doneAfterMs);
            return true;
        }
        if (!deliverDuringWait.empty()) {
            clock_.Advance(5);
            for (auto& [local, bytes] : deliverDuringWait) sockets_.Deliver(local, {local + 9, 5000}, bytes);
            deliverDuringWait.clear();
            return true;
        }
        clock_.Advance(timeoutMs);
        return true;
    }
    int calls = 0;
    int doneAfterMs = -1;
    std::vector<int> waits;
    std::vector<std::intptr_t> waitedOn;
    std::vector<std::pair<std::uint32_t, Bytes>> deliverDuringWait;

private:
    fakes::FakeClock& clock_;
    fakes::FakeSocketApi& sockets_;
};

// Builds one reply: the lead byte, then elements written as identifier, length and data, then
// 0x55. The MAC is 00:1A:2B:3C:4D followed by `last`, so a different `last` makes a different
// converter. The password element holds 1, which the grid shows as "Yes".
Bytes ReplyWithMac(std::uint8_t last, std::uint8_t lead = 0xAA) {
    return {lead, kElementMac, 6, 0x00, 0x1A, 0x2B, 0x3C, 0x4D, last, kElementPassword, 1, 1, 0x55};
}

// Members are built in the order written and destroyed in reverse, so discovery must stay last: it
// is handed all the others and has to go before them. A test may still change the fakes after
// construction, and the search sees the change.
struct DiscoveryTest : ::testing::Test {
    fakes::FakeClock clock;
    fakes::FakeSocketApi sockets{&clock};
    CountingPump pump;
    fakes::RecordingMessageBox messages;
    RecordingProgress progress;
    TableGrid grid;
    lang::Language texts{lang::MainWindowTexts(), lang::kEnglish};
    Discovery discovery{{sockets, clock, pump, messages, progress, grid, texts}};
};

TEST_F(DiscoveryTest, BroadcastSearchWithoutConvertersSendsTenRequestsPerSocket) {
    sockets.addresses = std::vector<std::uint32_t>{Ip(10, 77, 1, 1), Ip(192, 168, 5, 2)};
    ASSERT_TRUE(discovery.StartWinsock());
    ASSERT_EQ(discovery.SocketCount(), 2);

    // Durations are taken as unsigned differences of the fake clock, which stay right even if the
    // tick counter wraps. No real time passes.
    const std::uint32_t start = clock.TickMs();
    discovery.BroadcastSearch();

    EXPECT_EQ(sockets.SendsFrom(Ip(10, 77, 1, 1)), 10);
    EXPECT_EQ(sockets.SendsFrom(Ip(192, 168, 5, 2)), 10);
    for (const auto& s : sockets.sent) {
        EXPECT_EQ(s.to, (platform::Ipv4Endpoint{0xFFFFFFFF, 5000}));
        EXPECT_THAT(s.bytes, ElementsAre(0x55, 0x01, 0xAA));
    }
    const std::uint32_t took = clock.TickMs() - start;
    // Ten requests a second apart, with the last one given its full second too, make 10000 ms; the
    // upper limit leaves less than 100 ms for overshoot.
    EXPECT_GE(took, 10000u);
    EXPECT_LT(took, 10100u);
    EXPECT_EQ(discovery.DeviceCount(), 0);
    EXPECT_TRUE(messages.shown.empty());

    // The progress window: prepared for a search, shown once, closed once.
    EXPECT_EQ(progress.label, -1);
    EXPECT_TRUE(progress.cancelVisible);
    EXPECT_TRUE(progress.infinite);
    EXPECT_EQ(progress.text, "Searching...");
    EXPECT_EQ(progress.shows, 1);
    EXPECT_EQ(progress.finishes, 1);
    // Waiting sleeps on the sockets instead of spinning: kPassWaitMs at a
    // time, each cut short at the end of its second.
    EXPECT_LT(sockets.waits, 1100);
    // The extra ten allow one shortened sleep at the end of each second. Ten seconds of 20 ms
    // sleeps would thus give at most 500 + 10 waits.
    EXPECT_LE(sockets.waits, static_cast<int>(Discovery::kSearchMs) / Discovery::kPassWaitMs + 10);
    EXPECT_GE(Discovery::kPassWaitMs, 20);
}

// Where the pump can wait on the sockets and the window messages together,
// the search sleeps in it until the next request is due: no sleep of its
// own between passes, the same ten requests a second apart.
TEST_F(DiscoveryTest, ASearchWaitsOnTheSocketsAndTheWindowsTogether) {
    WaitingPump waiting(clock, sockets);
    // A second Discovery is needed because the fixture's own one is tied to the counting pump; the
    // other fakes are shared.
    Discovery search{{sockets, clock, waiting, messages, progress, grid, texts}};
    sockets.addresses = std::vector<std::uint32_t>{Ip(10, 77, 1, 1), Ip(192, 168, 5, 2)};
    search.StartWinsock();
    const std::uint32_t start = clock.TickMs();
    // A reply arrives during the first wait: the wait ends, the reply is
    // listed, and the next wait lasts until the second's end.
    waiting.deliverDuringWait = {{Ip(10, 77, 1, 1), ReplyWithMac(0x01)}};

    search.BroadcastSearch();

    EXPECT_EQ(sockets.waits, 0) << "no sleep on the sockets alone";
    EXPECT_EQ(sockets.SendsFrom(Ip(10, 77, 1, 1)), 10);
    EXPECT_EQ(sockets.SendsFrom(Ip(192, 168, 5, 2)), 10);
    EXPECT_EQ(search.DeviceCount(), 1);
    // Ten seconds would take ten waits, but the reply cuts the first one short and adds an
    // eleventh: 5 + 995 + 9 x 1000 = 10000 ms. The interrupted second is finished, not begun
    // again, so the reply causes no extra request.
    ASSERT_EQ(waiting.waits.size(), 11u);
    EXPECT_EQ(waiting.waits[0], 1000);
    EXPECT_EQ(waiting.waits[1], 995);
    for (std::size_t i = 2; i < waiting.waits.size(); ++i) EXPECT_EQ(waiting.waits[i], 1000);
    // Both sockets are handed to the wait; one left out could not wake the search when a reply
    // reached it.
    EXPECT_EQ(waiting.waitedOn.size(), 2u);
    const std::uint32_t took = clock.TickMs() - start;
    EXPECT_GE(took, 10000u);
    EXPECT_LT(took, 10100u);
    EXPECT_EQ(progress.shows, 1);
    EXPECT_EQ(progress.finishes, 1);
}

// A cancel has to be noticed inside the wait, through the `done` callback, and not merely between
// waits. Otherwise the user would sit out the rest of the second, or ten seconds in a search by
// IP.
TEST_F(DiscoveryTest, ACancelEndsTheWaitAtOnce) {
    WaitingPump waiting(clock, sockets);
    Discovery search{{sockets, clock, waiting, messages, progress, grid, texts}};
    sockets.addresses = std::vector<std::uint32_t>{Ip(10, 77, 1, 1)};
    search.StartWinsock();
    waiting.doneAfterMs = 300;  // the wait asks whether it is over 300 ms in
    progress.cancelAtPoll = 2;  // the pass's own test, then the wait's: cancelled
    const std::uint32_t start = clock.TickMs();

    search.BroadcastSearch();

    // Poll 1 lets the pass go on and poll 2, made 300 ms into the wait, ends it. The second
    // request was due at 1000 ms, so one send is all there is.
    EXPECT_EQ(clock.TickMs() - start, 300u);
    EXPECT_EQ(sockets.SendsFrom(Ip(10, 77, 1, 1)), 1);
    EXPECT_TRUE(search.StopSearch());
    EXPECT_EQ(progress.finishes, 1);

    // The same for a search by IP, which would otherwise wait its ten seconds.
    progress.cancelPolls = 0;
    progress.cancelAtPoll = 3;  // the loop's test, the pass's, then the wait's
    // The cancelled search left the stop flag set, so it is cleared before the next one starts.
    search.SetStopSearch(false);
    const std::uint32_t byIpStart = clock.TickMs();
    search.SearchByIp("10.77.1.9");
    EXPECT_EQ(clock.TickMs() - byIpStart, 300u);
    ASSERT_FALSE(waiting.waits.empty());
    // A search by IP sends no repeats, so it asks for its whole time in one wait instead of
    // waiting second by second. The timeout is 10001 ms, though the cancel ended it after 300.
    EXPECT_EQ(waiting.waits.back(), 10001);
}

TEST_F(DiscoveryTest, CancelEndsTheSearchWithinOnePass) {
    sockets.addresses = std::vector<std::uint32_t>{Ip(10, 77, 1, 1)};
    discovery.StartWinsock();
    // Datagrams are queued by local address, so one delivered now is still found after the search
    // has reopened its sockets.
    sockets.Deliver(Ip(10, 77, 1, 1), {Ip(10, 77, 1, 10), 5000}, ReplyWithMac(0x01));
    progress.cancelAtPoll = 3;
    // Counting from here leaves out pump calls made before the search.
    const int pumpsBefore = pump.calls;

    discovery.BroadcastSearch();

    // A pass pumps once and polls once, so three polls go with three pumps. The count stops at
    // exactly 3: after a yes the window is not asked again. All three passes fall in the first
    // second, before a second request is due.
    EXPECT_EQ(progress.cancelPolls, 3);
    EXPECT_EQ(pump.calls - pumpsBefore, 3);
    EXPECT_EQ(sockets.SendsFrom(Ip(10, 77, 1, 1)), 1);
    EXPECT_TRUE(discovery.StopSearch());
    EXPECT_EQ(discovery.DeviceCount(), 1);  // what was found stays
    EXPECT_EQ(progress.finishes, 1);
}

TEST_F(DiscoveryTest, EverySocketAsksForARoomyReceiveBuffer) {
    sockets.addresses = std::vector<std::uint32_t>{Ip(10, 77, 1, 1), Ip(192, 168, 5, 2)};
    ASSERT_TRUE(discovery.StartWinsock());
    EXPECT_EQ(sockets.receiveBuffers.size(), 2u);
    EXPECT_EQ(sockets.receiveBuffers[Ip(10, 77, 1, 1)], Discovery::kReceiveBufferBytes);
    EXPECT_EQ(sockets.receiveBuffers[Ip(192, 168, 5, 2)], Discovery::kReceiveBufferBytes);
    EXPECT_GE(Discovery::kReceiveBufferBytes, 1000 * 1024) << "a thousand replies of a kilobyte each";
}

// Two bounds share the work of a pass: one on the datagrams read from a socket, and a smaller one
// on the rows put in the grid. Emptying the sockets quickly keeps their buffers from filling up,
// while the windows still get a turn after a modest batch of rows.
TEST_F(DiscoveryTest, OnePassTakesTheWaitingBurstUpToItsBoundBeforeTheWindowsGetTheirTurn) {
    sockets.addresses = std::vector<std::uint32_t>{Ip(10, 77, 1, 1), Ip(10, 77, 1, 2)};
    discovery.StartWinsock();
    discovery.ResetList();
    // A burst of 300 converters on the first socket, 5 on the second.
    auto reply = [](int n) {
        // The number is spread over the last two MAC bytes so that all 305 replies differ: 300 is
        // 0x012C and ends in 01:2C. One byte would repeat after 256, and the repeats would be
        // dropped as already listed.
        return Bytes{0xAA, kElementMac, 6, 0x00, 0x1A, 0x2B, 0x3C, static_cast<std::uint8_t>(n >> 8),
                     static_cast<std::uint8_t>(n), kElementPassword, 1, 0, 0x55};
    };
    for (int n = 0; n < 300; ++n) sockets.Deliver(Ip(10, 77, 1, 1), {Ip(10, 77, 1, 10), 5000}, reply(n));
    for (int n = 300; n < 305; ++n) sockets.Deliver(Ip(10, 77, 1, 2), {Ip(10, 77, 1, 11), 5000}, reply(n));
    int listedAtFirstPump = -1;
    std::size_t leftOnFirstSocket = 0, leftOnSecondSocket = 0;
    pump.onPump = [&] {
        // Only the first pump call is recorded; -1 marks that it has not happened yet, since 0
        // would be a possible count.
        if (listedAtFirstPump >= 0) return;
        listedAtFirstPump = discovery.DeviceCount();
        leftOnFirstSocket = sockets.Waiting(Ip(10, 77, 1, 1));
        leftOnSecondSocket = sockets.Waiting(Ip(10, 77, 1, 2));
    };

    discovery.BroadcastSearch();

    // The sockets are emptied up to the bound at once; the grid takes a
    // batch of rows before the windows get their turn.
    EXPECT_EQ(leftOnFirstSocket, 300u - Discovery::kDatagramsPerPass);
    // The bound applies to each socket separately: a full burst on the first does not keep the
    // second from being emptied in the same pass.
    EXPECT_EQ(leftOnSecondSocket, 0u);
    EXPECT_EQ(listedAtFirstPump, Discovery::kRowsPerPass);
    EXPECT_LT(Discovery::kRowsPerPass, Discovery::kDatagramsPerPass);
    EXPECT_EQ(discovery.DeviceCount(), 305) << "the rest is taken by the next passes";
    // In the order received: the first socket's part of the burst, the
    // second's, then the rest of the first's.
    EXPECT_EQ(discovery.Devices().GetItem(0).MacAddress, "00:1A:2B:3C:00:00");
    // Item kDatagramsPerPass is number 300, the second socket's first reply, and five places on
    // comes 01:00, number 256. So the order is 0 to 255, then 300 to 304, then 256 to 299, which
    // ends the list at index 304 with 01:2B.
    EXPECT_EQ(discovery.Devices().GetItem(Discovery::kDatagramsPerPass).MacAddress, "00:1A:2B:3C:01:2C");
    EXPECT_EQ(discovery.Devices().GetItem(Discovery::kDatagramsPerPass + 5).MacAddress, "00:1A:2B:3C:01:00");
    EXPECT_EQ(discovery.Devices().GetItem(304).MacAddress, "00:1A:2B:3C:01:2B");
    EXPECT_EQ(grid.RowCount(), 306);
    EXPECT_EQ(grid.Cell(kColNumber, 305), "305");
}

// A host that forges a new MAC in every reply fills the list only up to its
// bound; the search says so once, and the next search starts afresh.
TEST_F(DiscoveryTest, AFloodOfForgedMacsStopsAtTheListsBound) {
    sockets.addresses = std::vector<std::uint32_t>{Ip(10, 77, 1, 1)};
    discovery.StartWinsock();
    discovery.ResetList();
    // The counter fills three MAC bytes, enough to keep all of the more than 20000 addresses
    // different, so that the list's bound stops them and not the check for repeats.
    auto forged = [](int n) {
        return Bytes{0xAA, kElementMac, 6, 0x02, 0x00, static_cast<std::uint8_t>(n >> 16),
                     static_cast<std::uint8_t>(n >> 8), static_cast<std::uint8_t>(n), 0x01, 0x55};
    };
    // Going 500 past the bound shows that the warning comes once for the whole search and not for
    // each reply refused.
    for (int n = 0; n < Discovery::kMaxListed + 500; ++n) {
        sockets.Deliver(Ip(10, 77, 1, 1), {Ip(10, 77, 1, 66), 5000}, forged(n));
    }
    discovery.BroadcastSearch();

    EXPECT_EQ(discovery.DeviceCount(), Discovery::kMaxListed);
    EXPECT_EQ(discovery.Devices().Count(), Discovery::kMaxListed);
    EXPECT_EQ(grid.RowCount(), Discovery::kMaxListed + 1);
    ASSERT_EQ(messages.shown.size(), 1u);
    EXPECT_EQ(messages.shown[0].text, "Only the first 20000 converters that answered are listed; further replies "
                                      "were ignored.");
    EXPECT_EQ(messages.shown[0].kind, ports::MsgKind::Warning);

    // ResetList makes room again. The single reply that follows is listed, and the message count
    // stays at 1 because this search never reaches the bound.
    discovery.ResetList();
    sockets.Deliver(Ip(10, 77, 1, 1), {Ip(10, 77, 1, 10), 5000}, ReplyWithMac(0x01));
    discovery.BroadcastSearch();
    EXPECT_EQ(discovery.DeviceCount(), 1);
    EXPECT_EQ(messages.shown.size(), 1u);
}

// Nine replies and one piece of garbage end as three rows: six copies of one converter make one,
// two replies without a MAC make two, and the reply with two MAC elements makes none. Repeats are
// found across sockets, since the list is shared by them.
TEST_F(DiscoveryTest, RepliesAreListedOnceByMacAndFillTheGrid) {
    sockets.addresses = std::vector<std::uint32_t>{Ip(10, 77, 1, 1), Ip(10, 77, 1, 2)};
    discovery.StartWinsock();
    discovery.ResetList();
    const platform::Ipv4Endpoint conv{Ip(10, 77, 1, 10), 5000};
    // The same converter answers on both sockets, several times.
    for (int i = 0; i < 3; ++i) {
        sockets.Deliver(Ip(10, 77, 1, 1), conv, ReplyWithMac(0x5E, 0xBB));
        sockets.Deliver(Ip(10, 77, 1, 2), conv, ReplyWithMac(0x5E, 0xBB));
    }
    // Two replies without a MAC are never taken for repeats.
    sockets.Deliver(Ip(10, 77, 1, 1), {Ip(10, 77, 1, 11), 5000}, {0xAA, kElementPassword, 1, 0, 0x55});
    sockets.Deliver(Ip(10, 77, 1, 1), {Ip(10, 77, 1, 11), 5000}, {0xAA, kElementPassword, 1, 0, 0x55});
    // Garbage changes nothing.
    sockets.Deliver(Ip(10, 77, 1, 2), conv, {0x01, 0x02});
    // A reply whose first MAC element names the listed converter is dropped
    // there, whatever MAC elements follow it.
    sockets.Deliver(Ip(10, 77, 1, 1), {Ip(10, 77, 1, 12), 5000},
                    {0xAA, kElementMac, 6, 0x00, 0x1A, 0x2B, 0x3C, 0x4D, 0x5E, kElementMac, 6, 0x00, 0x1A, 0x2B,
                     0x3C, 0x4D, 0x77, kElementPassword, 1, 0, 0x55});

    discovery.BroadcastSearch();

    ASSERT_EQ(discovery.DeviceCount(), 3);
    EXPECT_EQ(discovery.Devices().Count(), 3);
    // The grid has a header above the devices, so three devices need four rows. With no device
    // there are still two, because an empty row is kept for the first one to fill.
    EXPECT_EQ(grid.RowCount(), 4);
    const std::vector<std::string> row1 = {"1", "", "00:1A:2B:3C:4D:5E", "10.77.1.10", "", "",
                                           "Yes", "NXR-730 2.0", "5005"};
    // Cell takes the column first and the row second; row 0 is the header. The IP column comes
    // from the sender's address, as the reply itself carries none.
    for (int c = 0; c < kGridColumns; ++c) EXPECT_EQ(grid.Cell(c, 1), row1[static_cast<std::size_t>(c)]);
    EXPECT_EQ(grid.Cell(kColNumber, 3), "3");
    EXPECT_EQ(grid.Cell(kColPassword, 3), "No");
    EXPECT_EQ(grid.Cell(kColIp, 3), "10.77.1.11");
    EXPECT_EQ(discovery.Devices().GetItem(0).IpAddress, "10.77.1.10");

    // A new search starts from an empty list: header and one empty row.
    discovery.ResetList();
    EXPECT_EQ(discovery.DeviceCount(), 0);
    EXPECT_EQ(discovery.Devices().Count(), 0);
    EXPECT_EQ(grid.RowCount(), 2);
    EXPECT_EQ(grid.Cell(kColMac, 1), "");
}

// Each of the first three addresses fails at a different step: create, bind, allow broadcast. A
// failure costs only that address, and the messages come in the order of the addresses.
TEST_F(DiscoveryTest, SocketFailuresAreReportedPerAddressAndSkipped) {
    sockets.addresses = std::vector<std::uint32_t>{Ip(10, 0, 0, 1), Ip(10, 0, 0, 2), Ip(10, 0, 0, 3),
                                                   Ip(10, 0, 0, 4)};
    sockets.failCreateFor = {Ip(10, 0, 0, 1)};
    sockets.failBindFor = {Ip(10, 0, 0, 2)};
    sockets.failBroadcastFor = {Ip(10, 0, 0, 3)};

    discovery.StartWinsock();

    EXPECT_THAT(discovery.SocketAddresses(), ElementsAre(Ip(10, 0, 0, 4)));
    EXPECT_THAT(messages.Texts(), ElementsAre("Unable to create UDP socket", "Unable to bind socket and address",
                                              "Broadcast configuration error"));
    for (const auto& m : messages.shown) {
        EXPECT_EQ(m.caption, "Error");
        EXPECT_EQ(m.kind, ports::MsgKind::Error);
        EXPECT_EQ(m.buttons, ports::kMsgOk);
        EXPECT_EQ(m.helpContext, 0);
    }
    EXPECT_EQ(sockets.open.size(), 1u);  // the failed sockets were closed

    // Each search reopens the table and reports again.
    discovery.SetStopSearch(true);
    discovery.BroadcastSearch();
    // Three messages from StartWinsock and three more from the search. One open socket, not two,
    // shows that the old table is closed before the new one is opened.
    EXPECT_EQ(messages.shown.size(), 6u);
    EXPECT_EQ(sockets.open.size(), 1u);
}

TEST_F(DiscoveryTest, NoAddressListOrNoWinsock) {
    sockets.addresses = std::nullopt;
    // A missing address list is reported but does not fail the start: the result is true with no
    // sockets. Only a failed Winsock startup gives false.
    EXPECT_TRUE(discovery.StartWinsock());
    EXPECT_THAT(messages.Texts(), ElementsAre("Unable to solve HostName local"));
    EXPECT_EQ(discovery.SocketCount(), 0);

    // A search with no socket still runs its ten seconds and finds nothing.
    const std::uint32_t start = clock.TickMs();
    discovery.BroadcastSearch();
    EXPECT_GE(clock.TickMs() - start, 10000u);
    EXPECT_EQ(discovery.DeviceCount(), 0);

    fakes::FakeSocketApi broken{&clock};
    broken.startupOk = false;
    // A message box of its own keeps these texts apart from the message already recorded in the
    // fixture's.
    fakes::RecordingMessageBox otherMessages;
    Discovery withoutWinsock{{broken, clock, pump, otherMessages, progress, grid, texts}};
    EXPECT_FALSE(withoutWinsock.StartWinsock());
    EXPECT_THAT(otherMessages.Texts(), ElementsAre("Unable to start API Winsock"));
    withoutWinsock.StopWinsock();
    // The cleanup has run exactly once by now, although the startup failed.
    EXPECT_EQ(broken.cleanups, 1);
}

TEST_F(DiscoveryTest, AtMost256Sockets) {
    std::vector<std::uint32_t> many;
    for (std::uint32_t i = 0; i < 300; ++i) many.push_back(Ip(10, 1, 0, 0) + i);
    sockets.addresses = many;
    discovery.StartWinsock();
    EXPECT_EQ(discovery.SocketCount(), 256);
    EXPECT_EQ(discovery.SocketAddresses().back(), Ip(10, 1, 0, 0) + 255);
    discovery.CloseSockets();
    EXPECT_TRUE(sockets.open.empty());
}

TEST_F(DiscoveryTest, SearchByIpSendsOnceFromMatchingSocketsAndTheLast) {
    const struct {
        const char* name;
        std::vector<std::uint32_t> locals;
        const char* target;
        std::vector<std::uint32_t> senders;
        std::uint32_t destination;
    } cases[] = {
        {"match is the last", {Ip(192, 168, 1, 2), Ip(10, 1, 1, 1)}, "10.0.0.5", {Ip(10, 1, 1, 1)},
         Ip(10, 0, 0, 5)},
        {"match, then the last", {Ip(10, 1, 1, 1), Ip(192, 168, 1, 2)}, "10.0.0.5",
         {Ip(10, 1, 1, 1), Ip(192, 168, 1, 2)}, Ip(10, 0, 0, 5)},
        {"single socket", {Ip(172, 16, 0, 1)}, "10.0.0.5", {Ip(172, 16, 0, 1)}, Ip(10, 0, 0, 5)},
        {"not an address: limited broadcast from the last", {Ip(10, 1, 1, 1), Ip(192, 168, 1, 2)},
         "converter", {Ip(192, 168, 1, 2)}, 0xFFFFFFFF},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh socket fake for each case starts with nothing sent. The clock is shared and runs
        // on, so the start time is taken again in each round.
        fakes::FakeSocketApi api{&clock};
        api.addresses = c.locals;
        Discovery search{{api, clock, pump, messages, progress, grid, texts}};
        search.StartWinsock();
        search.SetStopSearch(false);
        const std::uint32_t start = clock.TickMs();
        search.SearchByIp(c.target);
        std::vector<std::uint32_t> senders;
        for (const auto& s : api.sent) {
            senders.push_back(s.from);
            EXPECT_EQ(s.to, (platform::Ipv4Endpoint{c.destination, 5000}));
        }
        // Comparing the whole vectors checks the order and the number of sends as well, so a
        // socket sending twice would fail here.
        EXPECT_EQ(senders, c.senders);
        EXPECT_GT(clock.TickMs() - start, 10000u);
        EXPECT_LT(clock.TickMs() - start, 10100u);
    }
}

// Unlike a new search after ResetList, a search by IP keeps the rows already there. A converter
// listed before is still recognised by its MAC, so only the second reply adds a row.
TEST_F(DiscoveryTest, SearchByIpAppendsToTheListAndTakesAnySender) {
    sockets.addresses = std::vector<std::uint32_t>{Ip(10, 77, 1, 1)};
    discovery.StartWinsock();
    discovery.ResetList();
    sockets.Deliver(Ip(10, 77, 1, 1), {Ip(10, 77, 1, 10), 5000}, ReplyWithMac(0x01));
    progress.cancelAtPoll = 1;  // one pass: the replies already waiting
    discovery.BroadcastSearch();
    ASSERT_EQ(discovery.DeviceCount(), 1);
    // Zero turns cancelling off again. cancelPolls is not reset, so any other value at or below
    // the count would cancel at the next poll.
    progress.cancelAtPoll = 0;

    sockets.Deliver(Ip(10, 77, 1, 1), {Ip(10, 77, 1, 10), 5000}, ReplyWithMac(0x01));  // listed already
    sockets.Deliver(Ip(10, 77, 1, 1), {Ip(10, 88, 0, 3), 5000}, ReplyWithMac(0x02));
    discovery.SetStopSearch(false);
    discovery.SearchByIp("10.88.0.3");
    EXPECT_EQ(discovery.DeviceCount(), 2);
    EXPECT_EQ(grid.Cell(kColIp, 2), "10.88.0.3");
    EXPECT_EQ(progress.finishes, 2);
}

// An exception from a window handler must reach the caller, yet the progress window has to be
// closed on the way out. The count goes up by exactly one for either kind of search.
TEST_F(DiscoveryTest, ProgressIsFinishedWhenTheWaitThrows) {
    sockets.addresses = std::vector<std::uint32_t>{Ip(10, 77, 1, 1)};
    discovery.StartWinsock();
    pump.onPump = [] { throw std::runtime_error("handler failed"); };
    EXPECT_THROW(discovery.BroadcastSearch(), std::runtime_error);
    EXPECT_EQ(progress.finishes, 1);
    EXPECT_THROW(discovery.SearchByIp("10.77.1.5"), std::runtime_error);
    EXPECT_EQ(progress.finishes, 2);
}

TEST(ListenOnce, ListensOnPort5005AndClosesAtOnce) {
    fakes::FakeSocketApi api;
    api.addresses = std::vector<std::uint32_t>{Ip(10, 0, 0, 1)};
    app::ListenOnce(api);
    ASSERT_EQ(api.tcp.size(), 1u);
    // Address 0 binds to all local interfaces, whatever address the host reported.
    EXPECT_EQ(api.tcp[0].bound, (platform::Ipv4Endpoint{0, 5005}));
    EXPECT_EQ(api.tcp[0].backlog, 1024);
    EXPECT_TRUE(api.tcp[0].closed);
    EXPECT_TRUE(api.open.empty());

    fakes::FakeSocketApi bindFails;
    bindFails.failTcpBind = true;
    app::ListenOnce(bindFails);
    ASSERT_EQ(bindFails.tcp.size(), 1u);
    // The backlog is still -1, so no listen followed the failed bind, but the socket was closed
    // all the same.
    EXPECT_EQ(bindFails.tcp[0].backlog, -1);
    EXPECT_TRUE(bindFails.tcp[0].closed);

    fakes::FakeSocketApi noHost;
    noHost.addresses = std::nullopt;
    app::ListenOnce(noHost);
    // The host's addresses are looked up first; without them no TCP socket is even created.
    EXPECT_TRUE(noHost.tcp.empty());
}

}  // namespace
}  // namespace corvane::discovery
