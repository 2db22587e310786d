// What the bus check window needs from outside the windows: where a
// converter carries its bus (read from its settings), the writer of its
// serial speed for the speed finder, and the clock and sockets of a check.
// The program implements it over the command line's operations
// (src/main/gui); tests give fakes.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "bus/bus_check.h"
#include "bus/bus_session.h"
#include "discovery/ethernet_item.h"

namespace corvane::ui {

// A converter's data port as its settings say, or why it could not be read.
struct BusPortReading {
    // Empty when the settings were read; else why not, for the user (in the
    // run's language where the program has the text).
    std::string error;
    bus::DataPort port;
    // Set when the converter's IP filter keeps this computer out of its
    // data port: the range it accepts and this computer's address (dotted).
    struct Exclusion {
        std::string start;
        std::string end;
        std::string local;
    };
    std::optional<Exclusion> excluded;
};

class BusCheckHost {
public:
    virtual ~BusCheckHost() = default;

    // Each of these is called on the window's worker thread, never on the
    // window's own, and may block as long as the converter takes. The
    // password is the one the user typed for a protected converter (empty
    // for one without).

    // Reads the settings of `converter` for where its bus is.
    virtual BusPortReading ReadDataPort(const discovery::TEthernetItem& converter, const std::string& password) = 0;

    // The writer of the serial speed of `converter` (second generation):
    // each speed written, verified, the converter restarted and answering
    // again, as a configuration does.
    virtual std::unique_ptr<bus::SpeedWriter> MakeSpeedWriter(const discovery::TEthernetItem& converter,
                                                              const std::string& password) = 0;

    // The clock and the client sockets of a check; `cancelled` is the
    // window's Stop (and its closing), read by every wait of the check.
    virtual bus::BusLink MakeLink(std::function<bool()> cancelled) = 0;
};

}  // namespace corvane::ui
