#include "config/config_model.h"

#include <algorithm>
#include <chrono>
#include <climits>
#include <thread>

#include "lang/language.h"
#include "platform/net/ipv4.h"
#include "platform/system/clock.h"
#include "ports/message_box.h"

namespace corvane::config {

ConfigModel::ConfigModel(std::unique_ptr<Transport> network, ModelServices services,
                         const TeaKey& loginKey)
    : Network(std::move(network)), Cipher(loginKey), services_(services) {}

ConfigModel::~ConfigModel() {
    if (Network) Network->Close();
}

std::string ConfigModel::Text(std::string_view key) const {
    return Translations ? Translations->GetText(key) : std::string();
}

void ConfigModel::ShowErrorText(const std::string& text) {
    lastErrorKey_.clear();
    services_.messages.Show(text, Text("ERROR"), ports::MsgKind::Error, ports::kMsgOk, 0);
}

void ConfigModel::ShowError(std::string_view key) {
    ShowErrorText(Text(key));
    lastErrorKey_ = key;
}

void ConfigModel::ShowWrongValue(std::string_view fieldKey) {
    ShowErrorText(Text("WRONG_VALUE") + Text(fieldKey));
    lastErrorKey_ = "WRONG_VALUE" + std::string(fieldKey);
}

bool ConfigModel::Send(const std::string& bytes, std::uint8_t frameByte) {
    std::uint32_t written = 0;
    return Network->Write(reinterpret_cast<const std::uint8_t*>(bytes.data()),
                          static_cast<std::uint32_t>(bytes.size()), frameByte, &written);
}

bool ConfigModel::Open(const std::string& address, int port, int timeoutMs) {
    const int result = Network->Open(address, port, timeoutMs);
    if (result == kOpenConnected) return true;
    if (result == kOpenFailed) {
        char error[100] = {};
        const bool described = Network->LastError(error, sizeof error - 1);
        Network->Close();
        // A connect that timed out leaves the library without a text of its
        // own: the box then says that the converter could not be reached
        // instead of showing nothing.
        if (described && error[0] != '\0') ShowErrorText(std::string(error));
        else ShowError("CONNECT_ERROR");
    }
    return false;
}

bool ConfigModel::WaitReply(ReplyBuffer& buffer, std::uint32_t* receivedOut) {
    // The library receives in its own thread; this thread polls its queue.
    // For the first two milliseconds an empty poll only yields, so a quick
    // reply (a converter on the local network answers at once) is taken at
    // once. The spin is bounded by real time as well as by a number of
    // polls: a yield on an idle core returns almost at once, so a bound of
    // polls alone would end it long before the reply comes. After the spin
    // an empty poll sleeps a millisecond, then longer as the wait goes on
    // (SleepAfter), so that a long or unanswered wait costs almost no
    // processor time; the last sleep ends with the five seconds. A wait
    // nobody needs any more (services_.cancelled) ends at the next poll.
    constexpr auto kSpinTime = std::chrono::milliseconds(2);
    const auto spinEnd = std::chrono::steady_clock::now() + kSpinTime;
    platform::Clock& clock = services_.clock;
    const std::uint32_t start = clock.TickMs();
    std::uint32_t received = 0;
    for (int poll = 0;; ++poll) {
        const std::uint32_t elapsed = platform::ElapsedMs(start, clock.TickMs());
        const bool ended = elapsed > kReplyTimeoutMs;
        received = 0;
        Network->Read(buffer.data(), kReplyBufferSize, received);
        if (ended || received > 0) break;
        if (services_.cancelled && services_.cancelled()) break;
        if (poll < kMaxSpinningPolls && std::chrono::steady_clock::now() < spinEnd) {
            std::this_thread::yield();
        } else {
            const std::uint32_t sleep = SleepAfter(elapsed);
            clock.SleepMs(static_cast<int>(std::min(sleep, kReplyTimeoutMs + 1 - elapsed)));
        }
    }
    if (receivedOut) *receivedOut = received;
    return received > 0;
}

int ConfigModel::IsValidIp(std::string_view text, int maxOctet) {
    return platform::Ipv4::ParseField(text, maxOctet) ? 1 : 0;
}

std::string ReplyText(const ReplyBuffer& buffer) {
    std::size_t length = 0;
    while (length < buffer.size() && buffer[length] != 0) ++length;
    return std::string(reinterpret_cast<const char*>(buffer.data()), length);
}

long AtoL(std::string_view text) {
    std::size_t i = 0;
    while (i < text.size() && (text[i] == ' ' || (text[i] >= '\t' && text[i] <= '\r'))) ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
    long long value = 0;
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
        value = value * 10 + (text[i] - '0');
        if (value > INT_MAX) value = INT_MAX + 1LL;  // saturate: never overflows
    }
    value = negative ? -value : value;
    if (value > INT_MAX) return INT_MAX;
    if (value < INT_MIN) return INT_MIN;
    return static_cast<long>(value);
}

}  // namespace corvane::config
