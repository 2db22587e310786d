// The command line's operations on one converter: read its settings, change
// them (validated as the configuration window validates them, written only
// where they differ, then restart, wait for the converter and read back), or
// restart it. Each runs the configuration session of config/config_session.h
// on the models and transport libraries the application uses.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "config/config_session.h"
#include "ops/context.h"
#include "ops/discover.h"
#include "ops/output.h"
#include "ops/settings.h"
#include "ports/message_box.h"

namespace corvane::ops {

// A message box that keeps what the session and the models said instead of
// showing it: the command line reports it with the target it concerns.
class CapturedMessages final : public ports::MessageBox {
public:
    unsigned Show(const std::string& text, const std::string& caption, ports::MsgKind kind, unsigned buttons,
                  int helpContext) override;
    // The text of the last error box since Clear.
    const std::string& LastError() const { return lastError_; }
    void Clear() { lastError_.clear(); }

private:
    std::string lastError_;
};

// How long a restarted converter has to answer again, and how often it is asked.
inline constexpr std::uint32_t kDefaultAnswerWaitMs = 30000;
inline constexpr std::uint32_t kAnswerRepeatMs = 250;
// The pause after a restart request before the converter is asked again: it
// goes on answering for a moment before it restarts.
inline constexpr std::uint32_t kRestartSettleMs = 2000;

struct Failure {
    int exitCode = 1;
    std::string code;     // fixed English: login_refused, no_answer, write_refused, ...
    std::string message;  // in the run's language where the program has the text
};

struct ConverterResult {
    std::string target;  // as written
    std::optional<FoundConverter> found;
    std::optional<Failure> failure;
    Record record = Record::object();  // the verb's data; for a failure, the target, error_code and error
    std::optional<ConverterSettings> settings;  // what a read found
};

// The converter that answers for `target` into `result.found`; false with
// `result.failure` set when none does (or the address cannot be a target).
bool ResolveInto(Context& context, const Target& target, ConverterResult& result);

ConverterResult GetSettings(Context& context, const Target& target);
// The same for a converter found already.
ConverterResult GetSettingsOf(Context& context, const FoundConverter& found, const std::string& targetText);

// What `set` asks for; each value as the user typed it.
struct SetRequest {
    std::optional<std::string> name;
    std::optional<bool> dhcp;
    std::optional<std::string> ip;
    std::optional<std::string> netmask;
    std::optional<std::string> gateway;
    std::optional<std::string> commandPort;
    std::optional<std::string> operationPort;
    std::optional<std::string> filter;  // "off" or "START-END"
    std::optional<std::string> baudRate;
    std::optional<std::string> packetTimeout;
    std::optional<std::string> newPassword;
    bool noPassword = false;
    bool restart = true;
    std::uint32_t answerWaitMs = kDefaultAnswerWaitMs;
    // Reads and compares, writes nothing: the result "dry_run" with the
    // settings that would change ("written"), their values now ("old") and
    // after ("new").
    bool dryRun = false;
    // Addresses other devices answer at (this computer's, other
    // converters'), found before: a new static address among them fails
    // validation.
    std::vector<platform::Ipv4> addressesInUse;
    // Told where the change stands as it goes ("written", then
    // "restarted_unverified"), with the record so far: a report made before
    // the change ends says what was done.
    std::function<void(const Record&)> reportProgress;
};

// The request checked on its own, before anything is sent: each value with
// the window's validation in the window's order (the settings not asked for
// are not examined), the filter's form, the numbers of the baud rate and the
// packet time-out. The failure, or nothing.
std::optional<Failure> CheckRequest(const SetRequest& request, const lang::Language& configTexts);

ConverterResult SetSettings(Context& context, const Target& target, const SetRequest& request);
// The same for a converter found already; `request` must have passed CheckRequest.
ConverterResult SetSettingsOn(Context& context, const FoundConverter& found, const SetRequest& request,
                              const std::string& targetText);

ConverterResult RestartConverter(Context& context, const Target& target, std::uint32_t answerWaitMs);

}  // namespace corvane::ops
