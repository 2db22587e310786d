/*
 * Turns integer handles into TCP connections and carries out calls on them for both protocol
 * generations. Open starts a TEthernetClientThread, polls it until it connects, fails or times
 * out, and files it in list_ under a new handle, through which later calls find it again. Write
 * encodes the payload for its generation before sending, while Read takes bytes the thread has
 * queued. In the second generation libraryLock_ guards the lookups; in both, lastErrorMutex_
 * guards the error kept for failures that have no handle.
 */
#include "transport/ethernet_library.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <vector>

#include "platform/net/socket_errors.h"
#include "platform/system/thread_util.h"
#include "transport/framing.h"
#include "transport/messages_v2.h"
#include "transport/settings.h"

namespace corvane::transport {
namespace {

// The sleep step also sets how far Open can overrun its limit: with timeoutMs 250 the first
// generation gives up after about 250 ms, the second after about 300, because it checks only every
// 100 ms.
constexpr int kFirstGenOpenStepMs = 10;
constexpr int kSecondGenOpenStepMs = 100;
constexpr int kFailedOpenPauseMs = 100;
constexpr int kReplyPollMs = 10;
constexpr int kSecondGenLoginPauseMs = 500;
constexpr std::size_t kFirstGenLoginReply = 6;   // "%LOGOK"
constexpr std::size_t kSecondGenLoginReply = 4;  // 129, x, x, 1

}  // namespace

EthernetLibrary::EthernetLibrary(LibraryOptions options)
    : options_(std::move(options)), clock_(options_.clock ? options_.clock : platform::CreateSystemClock()) {}

// Drops the connections while the other members still exist; left to member destruction, list_
// would outlive the last-error fields declared after it.
EthernetLibrary::~EthernetLibrary() { list_.Clear(); }

LibraryOptions EthernetLibrary::FirstGeneration() {
    LibraryOptions options;
    options.generation = 1;
    options.scrambleByte = ScrambleByteSetting();
    return options;
}

LibraryOptions EthernetLibrary::SecondGeneration() {
    LibraryOptions options;
    options.generation = 2;
    // The key is read now, at load; the cipher is made on first use.
    options.makeCipher = [key = CipherKeySetting()]() -> std::shared_ptr<const platform::Aes128Cbc> {
        return platform::CreateAes128Cbc(key);
    };
    options.trace = TraceLog::System();
    return options;
}

std::shared_ptr<const platform::Aes128Cbc> EthernetLibrary::Cipher() {
    // call_once lets several threads open or write at the same time and still share one cipher. A
    // null result is kept as well: makeCipher is not called again, and Write keeps returning 0
    // without a cipher.
    std::call_once(cipherMade_, [this] {
        cipher_ = options_.cipher;
        if (!cipher_ && options_.makeCipher) cipher_ = options_.makeCipher();
    });
    return cipher_;
}

// Callers keep the result in a local variable, so the mutex is released at the end of that scope.
// It is not recursive: let it go before calling Write, Read or Close.
std::unique_lock<std::mutex> EthernetLibrary::LibraryLock() {
    if (SecondGen()) return std::unique_lock(libraryLock_);
    return {};
}

void EthernetLibrary::SetLibraryError(const std::string& text, TvxErrorCode code) {
    std::lock_guard lock(lastErrorMutex_);
    lastErrorText_ = text;
    lastErrorCode_ = static_cast<std::int32_t>(code);
}

// Signed, so that it compares directly with the int32 time limits; a limit of 0 or less therefore
// ends a wait before its first sleep.
std::int32_t EthernetLibrary::ElapsedSince(std::uint32_t start) {
    return static_cast<std::int32_t>(platform::ElapsedMs(start, clock_->TickMs()));
}

// Returns the new handle, or -1 on failure. A connection enters the list only once it is
// connected, so a failed attempt leaves no handle behind and its error has to be kept at library
// level for LastError.
std::int32_t EthernetLibrary::Open(const char* hostText, std::int32_t port, std::int32_t timeoutMs,
                                   bool pumpMessages) {
    const std::string host = hostText != nullptr ? hostText : "";
    if (SecondGen() && options_.trace) options_.trace->WriteOrdered("Opening " + host);

    ClientThreadSettings settings;
    settings.generation = options_.generation;
    settings.scrambleByte = options_.scrambleByte;
    if (SecondGen()) settings.cipher = Cipher();
    settings.makeSocket = options_.makeSocket;
    settings.clock = clock_;
    if (SecondGen() && options_.trace) {
        settings.traceError = [trace = options_.trace](const std::string& message) { trace->Write(message); };
    }
    auto thread = std::make_shared<TEthernetClientThread>(std::move(settings));
    thread->RequestConnect(host, port);

    const int step = SecondGen() ? kSecondGenOpenStepMs : kFirstGenOpenStepMs;
    const std::uint32_t start = clock_->TickMs();
    // Ends on whichever comes first: connected, time used up, or an error flagged by the thread.
    // Success is tested again afterwards, so a connection completed during the last sleep still
    // counts.
    while (!thread->IsConnected() && ElapsedSince(start) < timeoutMs && !thread->ErrorFlag()) {
        if (pumpMessages) platform::ProcessCallerMessages();
        clock_->SleepMs(step);
    }

    if (thread->IsConnected()) {
        auto item = std::make_shared<TDllConnecItem>();
        item->handle = list_.NewHandle();
        item->timeoutMs = timeoutMs;
        item->thread = std::move(thread);
        const std::int32_t handle = item->handle;
        auto lock = LibraryLock();
        list_.Add(std::move(item));
        return handle;
    }

    clock_->SleepMs(kFailedOpenPauseMs);
    const ConnectionError error = thread->Error();
    {
        std::lock_guard lock(lastErrorMutex_);
        // A plain time-out records nothing: the text stays, the code becomes 0.
        if (error.recorded) lastErrorText_ = error.message;
        lastErrorCode_ = error.recorded ? static_cast<std::int32_t>(error.code) : 0;
    }
    thread->Stop();
    return -1;
}

std::int32_t EthernetLibrary::OpenLogin(const char* hostText, std::int32_t port, std::int32_t loginPort,
                                        const char* password, std::int32_t timeoutMs, bool pumpMessages) {
    const std::string host = hostText != nullptr ? hostText : "";
    if (SecondGen()) return OpenLoginSecond(host, port, password, timeoutMs, pumpMessages);
    return OpenLoginFirst(host, port, loginPort, password, timeoutMs, pumpMessages);
}

// Logs in on a connection of its own to loginPort; only after the answer %LOGOK is that one closed
// and the working connection opened to port. Both opens and the reply wait each get the full
// timeoutMs, so the call may take about three times that long.
std::int32_t EthernetLibrary::OpenLoginFirst(const std::string& host, std::int32_t port, std::int32_t loginPort,
                                             const char* password, std::int32_t timeoutMs, bool pumpMessages) {
    if (loginPort <= 0 || password == nullptr) return -1;
    const std::int32_t loginHandle = Open(host.c_str(), loginPort, timeoutMs, pumpMessages);
    if (loginHandle == -1) return -1;
    const auto item = list_.Find(loginHandle);
    if (!item) return -1;  // closed by another thread meanwhile
    TEthernetClientThread& thread = *item->thread;

    // Always raw, whatever the port type.
    thread.Send(BuildLoginLine(password));

    const std::uint32_t start = clock_->TickMs();
    while (thread.Queued() < kFirstGenLoginReply && ElapsedSince(start) < item->timeoutMs && !thread.ErrorFlag()) {
        clock_->SleepMs(kReplyPollMs);
    }
    if (thread.Queued() == 0) {
        Close(loginHandle);
        return -1;
    }
    std::array<std::uint8_t, kFirstGenLoginReply> reply{};
    const std::size_t got = thread.Take(reply);
    // A queued %LOGFAIL would be cut to %LOGFA by the six-byte take and differ from %LOGOK at the
    // fifth character.
    if (got == reply.size() && std::equal(reply.begin(), reply.end(), kLoginAccepted.begin())) {
        Close(loginHandle);
        return Open(host.c_str(), port, timeoutMs, pumpMessages);
    }
    // A refusal or any other reply.
    const ConnectionError error = thread.Error();
    // Copied before Close, because afterwards the handle is gone from the list and LastError can
    // only report the library's own error.
    if (error.recorded) SetLibraryError(error.message, error.code);
    Close(loginHandle);
    return -1;
}

// The login travels over the same connection that the caller goes on to use, so success returns
// the handle from Open and a failed login has to close it.
std::int32_t EthernetLibrary::OpenLoginSecond(const std::string& host, std::int32_t port, const char* password,
                                              std::int32_t timeoutMs, bool pumpMessages) {
    const std::int32_t handle = Open(host.c_str(), port, timeoutMs, pumpMessages);
    if (handle == -1) return -1;
    const auto payload = BuildLoginPayload(password != nullptr ? password : "");

    clock_->SleepMs(kSecondGenLoginPauseMs);
    std::shared_ptr<TDllConnecItem> item;
    {
        auto lock = LibraryLock();
        item = list_.Find(handle);
    }
    if (!item) return -1;
    Write(handle, payload.data(), static_cast<std::uint32_t>(payload.size()), nullptr, 2);

    TEthernetClientThread& thread = *item->thread;
    const std::uint32_t start = clock_->TickMs();
    while (thread.Queued() < kSecondGenLoginReply && ElapsedSince(start) < item->timeoutMs && !thread.ErrorFlag()) {
        clock_->SleepMs(kReplyPollMs);
    }
    if (thread.Queued() == 0) {
        Close(handle);
        return -1;
    }
    std::array<std::uint8_t, kSecondGenLoginReply> reply{};
    std::uint32_t got = 0;
    // Takes at most four bytes, so anything received behind the login reply stays queued for the
    // caller's own reads.
    Read(handle, reply.data(), static_cast<std::uint32_t>(reply.size()), &got);
    if (got == reply.size() && IsLoginAccepted(reply)) return handle;
    SetLibraryError("Invalid Password", TvxErrorCode::ecConnect);
    Close(handle);
    return -1;
}

std::int32_t EthernetLibrary::Close(std::int32_t handle) {
    // Closing waits for the connection thread; from inside a receive callback
    // that thread would wait for itself.
    if (TEthernetClientThread::InConnectionThread()) return 0;
    auto lock = LibraryLock();
    // Extract removes the item first, so a second Close of the same handle finds nothing and
    // returns 0. In the second generation the lock stays held until Stop has returned.
    const auto item = list_.Extract(handle);
    if (!item) {
        platform::SetThreadErrorValue(platform::kWsaInvalidHandle);
        return 0;
    }
    if (item->thread) {
        if (SecondGen() && options_.trace) options_.trace->WriteOrdered("Closing " + item->thread->HostText());
        item->thread->Disconnect();
        item->thread->Stop();
    }
    return 1;
}

std::int32_t EthernetLibrary::Write(std::int32_t handle, const std::uint8_t* data, std::uint32_t count,
                                    std::uint32_t* written, std::uint8_t frameByte) {
    // Checked before the handle, and without setting a thread error value. The limit also lets the
    // first generation's count fit into one byte.
    if (count > kMaxPayload) return 0;
    std::shared_ptr<TDllConnecItem> item;
    {
        // Released right after the lookup, so encryption and sending do not hold up calls on other
        // handles; the shared pointer keeps the item valid meanwhile.
        auto lock = LibraryLock();
        item = list_.Find(handle);
    }
    if (!item) {
        platform::SetThreadErrorValue(platform::kWsaInvalidHandle);
        return 0;
    }
    if (data == nullptr && count > 0) {
        platform::SetThreadErrorValue(platform::kErrorNoAccess);
        return 0;
    }
    if (!item->thread || !item->thread->IsConnected()) return 0;
    const std::span<const std::uint8_t> payload(data, count);

    std::vector<std::uint8_t> wire;
    if (SecondGen()) {
        std::array<std::uint8_t, kLeadBytes> lead{};
        const auto cipher = Cipher();
        // Each frame gets new random lead bytes; if none can be had, nothing is sent rather than a
        // frame with a fixed lead.
        if (!cipher || !platform::FillRandom(lead)) return 0;
        auto frame = BuildCipherFrame(*cipher, frameByte, payload, lead);
        if (!frame) return 0;
        wire = std::move(*frame);
    } else if (item->portType == 1) {
        wire.assign(payload.begin(), payload.end());
    } else {
        wire = BuildFramedPacket(frameByte, payload, options_.scrambleByte);
    }
    const bool sent = item->thread->Send(wire);
    // Counts payload bytes, not wire bytes: 10 payload bytes report 10, although the framed packet
    // has 12 and the cipher frame 19.
    if (written != nullptr) *written = count;
    return sent ? 1 : 0;
}

std::int32_t EthernetLibrary::Read(std::int32_t handle, std::uint8_t* buffer, std::uint32_t size,
                                   std::uint32_t* got) {
    if (got != nullptr) *got = 0;
    if (buffer == nullptr) {
        platform::SetThreadErrorValue(platform::kErrorNoAccess);
        return 0;
    }
    auto lock = LibraryLock();
    const auto item = list_.Find(handle);
    if (!item) {
        platform::SetThreadErrorValue(platform::kWsaInvalidHandle);
        return 0;
    }
    std::size_t n = 0;
    if (item->thread) n = item->thread->Take(std::span(buffer, size));
    if (got != nullptr) *got = static_cast<std::uint32_t>(n);
    // The first generation unscrambles when it hands bytes out, by the port
    // type in force now, not at arrival.
    if (!SecondGen() && item->portType != 1) Scramble(std::span(buffer, n), options_.scrambleByte);
    return 1;
}

std::int32_t EthernetLibrary::Flush(std::int32_t handle) {
    auto lock = LibraryLock();
    const auto item = list_.Find(handle);
    if (!item) {
        platform::SetThreadErrorValue(platform::kWsaInvalidHandle);
        return 0;
    }
    if (item->thread) item->thread->Empty();
    return 1;
}

// Has an effect in the first generation only; in the second the type is stored, but Read and Write
// do not look at it.
std::int32_t EthernetLibrary::SetPortType(std::int32_t handle, std::int32_t type) {
    if (type != 0 && type != 1) return 0;
    auto lock = LibraryLock();
    const auto item = list_.Find(handle);
    if (!item) {
        platform::SetThreadErrorValue(platform::kWsaInvalidHandle);
        return 0;
    }
    item->portType = type;
    return 1;
}

// Prefers the error recorded on the handle's connection and returns its flag. An unknown handle,
// or one without a recorded error, falls back to the library's last error and returns 1 if there
// is one.
std::int32_t EthernetLibrary::LastError(std::int32_t handle, char* buffer, std::uint32_t size, std::int32_t* code) {
    auto lock = LibraryLock();
    std::string text;
    std::int32_t value = 0;
    std::int32_t result = 0;
    const auto item = list_.Find(handle);
    const ConnectionError error = item && item->thread ? item->thread->Error() : ConnectionError{};
    if (error.recorded) {
        text = error.message;
        value = static_cast<std::int32_t>(error.code);
        result = error.flag ? 1 : 0;
    } else {
        // Taken while the library lock may be held; no method here takes the two in the opposite
        // order, which would risk a deadlock.
        std::lock_guard errorLock(lastErrorMutex_);
        if (lastErrorText_.empty()) return 0;
        text = lastErrorText_;
        value = lastErrorCode_;
        result = 1;
    }
    if (buffer != nullptr && size > 0) {
        // At most size bytes, zero-filled behind the text; a text that does
        // not fit is cut so that the buffer still ends in a zero byte.
        const std::size_t n = std::min<std::size_t>(text.size(), size - 1);
        // With size 8, "Invalid Password" becomes "Invalid" and one zero byte: n is 7 and the
        // memset fills the last place.
        std::memcpy(buffer, text.data(), n);
        std::memset(buffer + n, 0, size - n);
    }
    if (code != nullptr) *code = value;
    return result;
}

void EthernetLibrary::ReceiveCallback(std::int32_t handle, EthernetReceiveProc callback, std::int32_t context) {
    auto lock = LibraryLock();
    const auto item = list_.Find(handle);
    if (!item) return;
    item->callback = callback;
    item->callbackContext = context;
    if (item->thread) item->thread->SetCallback(callback, context);
}

}  // namespace corvane::transport
