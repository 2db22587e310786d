// What the bus check window needs, met by the command line's operations: a
// converter's settings read on a job of its own (its data port, its IP
// filter), its serial speed set as `corvane-cli set` sets it, the system's
// clock and client sockets.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "config/change_log.h"
#include "lang/language.h"
#include "platform/net/sockets.h"
#include "platform/system/clock.h"
#include "ports/event_pump.h"
#include "ui/bus_check_host.h"

namespace corvane::gui {

class BusCheckServices final : public ui::BusCheckHost {
public:
    // `language`: the run's, for what the reading of the settings says.
    BusCheckServices(platform::SocketApi& sockets, platform::Clock& clock, int language);
    ~BusCheckServices() override;

    // The run's transport libraries, once the main window has written them.
    void SetLibraries(std::string pathV1, std::string pathV2);

    ui::BusPortReading ReadDataPort(const discovery::TEthernetItem& converter, const std::string& password) override;
    std::unique_ptr<bus::SpeedWriter> MakeSpeedWriter(const discovery::TEthernetItem& converter,
                                                      const std::string& password) override;
    bus::BusLink MakeLink(std::function<bool()> cancelled) override;

private:
    class Operation;
    class SpeedWriterOnJob;

    // The operations run on the window's worker: no window messages to
    // handle there, and no wait that takes them (discovery then sleeps on
    // its own sockets).
    class NoMessages final : public ports::EventPump {
    public:
        void ProcessMessages() override {}
    };

    platform::SocketApi& sockets_;
    platform::Clock& clock_;
    const lang::Language mainTexts_;
    const lang::Language configTexts_;
    NoMessages events_;
    std::string libraryPathV1_;
    std::string libraryPathV2_;
    // The user's log of changes: the speed finder's writes are the window's.
    config::ChangeLog changeLog_;
};

}  // namespace corvane::gui
