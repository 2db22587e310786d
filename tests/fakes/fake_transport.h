// A converter connection scripted by the test: each write may produce a reply
// that "arrives" a given number of fake milliseconds later.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <deque>
#include <functional>
#include <string>
#include <vector>

#include "config/transport.h"
#include "fakes/fake_clock.h"

namespace corvane::fakes {

using Bytes = std::vector<std::uint8_t>;

// Plays the far end of a converter connection in memory. A write is recorded and handed to
// `respond`, and the reply waits in `pending_` until the shared clock reaches its due time. Read
// and Flush first move due replies into the byte queue; Read then takes bytes from its front,
// while Flush throws them away. Read does not wait, so a delayed reply is seen only after the
// clock has moved on.
inline Bytes ToBytes(std::string_view text) { return Bytes(text.begin(), text.end()); }

struct ScriptedReply {
    Bytes bytes;
    int delayMs = 0;
    bool none = false;  // no reply at all
};

class FakeTransport final : public config::Transport {
public:
    explicit FakeTransport(FakeClock& clock) : clock_(clock) {}

    // Set-up.
    int openResult = config::kOpenConnected;
    std::string lastError;
    bool writeOk = true;
    // Answers every write; by default nothing is answered.
    std::function<ScriptedReply(const Bytes& written)> respond = [](const Bytes&) {
        return ScriptedReply{{}, 0, true};
    };

    // Observations.
    std::vector<Bytes> writes;
    std::vector<std::uint8_t> frameBytes;
    int closes = 0;
    std::string openedAddress;
    int openedPort = 0;
    int openedTimeout = 0;

    std::vector<std::string> WrittenTexts() const {
        std::vector<std::string> texts;
        for (const Bytes& w : writes) texts.emplace_back(w.begin(), w.end());
        return texts;
    }

    int Open(const std::string& address, int port, int timeoutMs) override {
        openedAddress = address;
        openedPort = port;
        openedTimeout = timeoutMs;
        return openResult;
    }
    bool Write(const std::uint8_t* data, std::uint32_t count, std::uint8_t frameByte,
               std::uint32_t* written) override {
        // Drops leftovers of earlier replies that are already due; one still on its way stays in
        // `pending_` and can arrive after this write.
        Flush();
        Bytes bytes(data, data + count);
        writes.push_back(bytes);
        frameBytes.push_back(frameByte);
        if (written) *written = count;
        const ScriptedReply reply = respond(bytes);
        if (!reply.none) pending_.push_back({clock_.TickMs() + static_cast<std::uint32_t>(reply.delayMs), reply.bytes});
        // A refused write has still been recorded and may still be answered.
        return writeOk;
    }
    bool Read(std::uint8_t* buffer, std::uint32_t capacity, std::uint32_t& received) override {
        Arrive();
        // Bytes beyond `capacity` stay queued for the next read; with nothing queued the read
        // succeeds with `received` = 0.
        const std::uint32_t n = std::min<std::uint32_t>(capacity, static_cast<std::uint32_t>(queue_.size()));
        std::copy(queue_.begin(), queue_.begin() + n, buffer);
        queue_.erase(queue_.begin(), queue_.begin() + n);
        received = n;
        return true;
    }
    bool LastError(char* buffer, std::uint32_t capacity) override {
        std::memset(buffer, 0, capacity);
        std::memcpy(buffer, lastError.data(), std::min<std::size_t>(capacity, lastError.size()));
        return !lastError.empty();
    }
    void Close() override { ++closes; }
    bool Flush() override {
        Arrive();
        queue_.clear();
        return true;
    }

private:
    // Moves the replies whose time has come into the receive queue.
    void Arrive() {
        // The signed difference keeps the comparison right when the 32-bit tick count wraps: due
        // at 5, now 0xFFFFFFFE gives -7, so not yet. Only the front is tested, so a reply waits
        // behind an earlier one with a longer delay.
        while (!pending_.empty() && static_cast<std::int32_t>(clock_.TickMs() - pending_.front().at) >= 0) {
            queue_.insert(queue_.end(), pending_.front().bytes.begin(), pending_.front().bytes.end());
            pending_.pop_front();
        }
    }
    struct Pending {
        std::uint32_t at;
        Bytes bytes;
    };
    FakeClock& clock_;
    std::deque<Pending> pending_;
    std::deque<std::uint8_t> queue_;
};

}  // namespace corvane::fakes
