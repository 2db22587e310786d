// Where a converter found carries its RS-485 bus, as its settings say, and
// its serial speed set the way `set` sets it: what the bus verbs and the
// window's bus check both work out before a check of src/bus runs.
#pragma once

#include <cstdint>
#include <optional>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "bus/bus_check.h"
#include "ops/configure.h"
#include "ops/context.h"
#include "ops/found_converter.h"
#include "ops/settings.h"
#include "platform/net/ipv4.h"

namespace corvane::ops {

// The first generation's serial speed and packet time-out cannot be read:
// they are fixed, as the converter leaves the factory.
inline constexpr std::uint32_t kFixedSerialSpeed = 9600;
inline constexpr std::uint32_t kFixedPackTimeoutMs = 10;

// The data port of `found` as its settings say: its address, its operation
// port, its serial speed and packet time-out (the fixed ones on the first
// generation).
bus::DataPort DataPortOf(const FoundConverter& found, const ConverterSettings& settings);

// The local address on the converter's network, when one is: the address
// its IP filter sees.
std::optional<platform::Ipv4> LocalAddressToward(Context& context, platform::Ipv4 converter);

// A converter's IP filter that keeps this computer out of its data port.
struct FilterExclusion {
    platform::Ipv4 start;
    platform::Ipv4 end;
    platform::Ipv4 local;  // this computer's address on the converter's network
};

// The filter of `settings` when it keeps this computer out, or nothing (also
// when the converter is reached through a router: the address it sees is
// not known here).
std::optional<FilterExclusion> FilterExclusionOf(Context& context, const ConverterSettings& settings,
                                                 const std::string& converterIp);

// Why the converter's IP filter keeps this computer out, in plain English
// ("accepts data connections only from ... to ...; this PC is ...").
std::string FilterProblemText(const FilterExclusion& exclusion);

// The speed written the way `set` writes it: verified, restarted, read
// back. What it does is said on `err` when one is given.
class SetSpeedWriter final : public bus::SpeedWriter {
public:
    SetSpeedWriter(Context& context, const FoundConverter& found, std::string targetText, std::uint32_t answerWaitMs,
                   std::ostream* err)
        : context_(context),
          found_(found),
          targetText_(std::move(targetText)),
          answerWaitMs_(answerWaitMs),
          err_(err) {}

    bool SetSpeed(std::uint32_t baud, bus::DataPort& port, std::string& error) override;

private:
    Context& context_;
    const FoundConverter& found_;
    std::string targetText_;
    std::uint32_t answerWaitMs_;
    std::ostream* err_;
};

}  // namespace corvane::ops
