// The configuration model: one converter's connection, login, settings read
// and write, and restart, for either firmware generation.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "config/config_memo.h"
#include "config/tea.h"
#include "config/transport.h"

namespace corvane::ports {
class MessageBox;
}  // namespace corvane::ports

namespace corvane::platform {
class Clock;
}  // namespace corvane::platform

namespace corvane::lang {
class Language;
}

namespace corvane::config {

inline constexpr std::size_t kReplyBufferSize = 150;
using ReplyBuffer = std::array<std::uint8_t, kReplyBufferSize>;

// Services every model uses; borrowed, they outlive the model.
struct ModelServices {
    ports::MessageBox& messages;
    platform::Clock& clock;
    // True once nobody waits for the converter any more (a second Ctrl+C of
    // the command line): a wait for a reply then ends as unanswered.
    std::function<bool()> cancelled{};
};

class ConfigModel {
public:
    static constexpr std::uint32_t kReplyTimeoutMs = 5000;
    // WaitReply's empty polls that only yield before it sleeps between polls
    // (at most; it also stops yielding after two milliseconds).
    static constexpr int kMaxSpinningPolls = 20000;
    // After the spin: one-millisecond sleeps between polls until
    // kShortSleepsMs of the wait have passed, kMediumSleepMs until
    // kMediumSleepsMs, kLongSleepMs until kLongSleepsMs, then kSlowSleepMs.
    // A converter on the local network answers at once; one that has not
    // after a quarter of a second is slow or silent, and its wait should cost
    // next to nothing (docs/performance.md has the figures).
    static constexpr std::uint32_t kShortSleepsMs = 50;
    static constexpr std::uint32_t kMediumSleepMs = 10;
    static constexpr std::uint32_t kMediumSleepsMs = 250;
    static constexpr std::uint32_t kLongSleepMs = 50;
    static constexpr std::uint32_t kLongSleepsMs = 1000;
    static constexpr std::uint32_t kSlowSleepMs = 200;
    // The sleep between two empty polls once `elapsed` of the wait has passed.
    static constexpr std::uint32_t SleepAfter(std::uint32_t elapsed) {
        if (elapsed < kShortSleepsMs) return 1;
        if (elapsed < kMediumSleepsMs) return kMediumSleepMs;
        return elapsed < kLongSleepsMs ? kLongSleepMs : kSlowSleepMs;
    }

    ConfigModel(std::unique_ptr<Transport> network, ModelServices services,
                const TeaKey& loginKey = LoginKeySetting());
    virtual ~ConfigModel();
    ConfigModel(const ConfigModel&) = delete;
    ConfigModel& operator=(const ConfigModel&) = delete;

    void SetLanguage(const lang::Language* translations) { Translations = translations; }

    virtual bool Open(const std::string& address, int port, int timeoutMs);
    virtual bool Login(const std::string& password, bool usePassword) = 0;
    virtual bool ReadSettings(ConfigMemo& record) = 0;
    virtual bool WriteSettings(const ConfigMemo& current, const ConfigMemo& desired) = 0;
    virtual bool Restart() = 0;

    // Waits up to five seconds for the converter's next reply: the first read
    // that returns bytes is the whole reply. `received` gets its length.
    bool WaitReply(ReplyBuffer& buffer, std::uint32_t* received = nullptr);

    // 1 when `text` is four dot-separated decimal numbers, each at most
    // `maxOctet`, else 0.
    static int IsValidIp(std::string_view text, int maxOctet);

    // The text key of the last error box the model showed ("WRONG_PASSWORD",
    // "TIME_OUT", "WRONG_VALUE" + field key, ...); empty after a text of the
    // transport library's own, and before any box.
    const std::string& LastErrorKey() const { return lastErrorKey_; }
    void ClearLastErrorKey() { lastErrorKey_.clear(); }
    // The key of a reply that came but was not a whole reply to its command
    // (no box is shown for it).
    static constexpr const char* kBadReplyKey = "BAD_REPLY";

protected:
    // The error box: caption "ERROR", the text of `key`.
    void ShowError(std::string_view key);
    // The error box with a text of its own (untranslated).
    void ShowErrorText(const std::string& text);
    // The error box "WRONG_VALUE" followed by the text of `fieldKey`.
    void ShowWrongValue(std::string_view fieldKey);
    // Notes the key of a failure without showing a box.
    void NoteError(std::string_view key) { lastErrorKey_ = key; }
    std::string Text(std::string_view key) const;

    bool Send(const std::string& bytes, std::uint8_t frameByte);

    std::unique_ptr<Transport> Network;
    const lang::Language* Translations = nullptr;
    TEA Cipher;

private:
    ModelServices services_;
    std::string lastErrorKey_;
};

// Text of a reply: the bytes up to the first zero byte.
std::string ReplyText(const ReplyBuffer& buffer);

// The C library's atol: blanks, a sign, digits up to the first non-digit.
long AtoL(std::string_view text);

}  // namespace corvane::config
