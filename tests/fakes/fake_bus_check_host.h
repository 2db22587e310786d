// The bus check window's services over the fake bus: the settings it reads
// are `reading` (a data port at 10.77.1.10:4001, 9600 baud, by default),
// the speeds it writes go to the bus's converter, its checks' sockets are the
// bus's.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "fakes/fake_bus.h"
#include "ui/bus_check_host.h"

namespace corvane::fakes {

class FakeBusCheckHost final : public ui::BusCheckHost {
public:
    FakeBusCheckHost(FakeBus& bus, SharedClock& clock) : bus_(bus), clock_(clock) {
        reading.port.ip = "10.77.1.10";
        reading.port.port = 4001;
        reading.port.baud = 9600;
    }

    struct Asked {
        std::string mac;
        std::string password;
        bool onWindowThread;
    };

    ui::BusPortReading ReadDataPort(const discovery::TEthernetItem& converter, const std::string& password) override {
        std::lock_guard lock(mutex_);
        asked.push_back({converter.MacAddress, password, std::this_thread::get_id() == windowThread});
        return reading;
    }

    std::unique_ptr<bus::SpeedWriter> MakeSpeedWriter(const discovery::TEthernetItem&, const std::string&) override {
        return std::make_unique<Writer>(*this);
    }

    bus::BusLink MakeLink(std::function<bool()> cancelled) override {
        bus_.SetCancelled(cancelled);
        return bus::BusLink{clock_, bus_.SocketMaker(), cancelled};
    }

    ui::BusPortReading reading;
    std::thread::id windowThread = std::this_thread::get_id();
    std::vector<Asked> asked;
    std::vector<std::uint32_t> speedsWritten;
    std::uint32_t refusedSpeed = 0;  // a write of this speed fails

private:
    class Writer final : public bus::SpeedWriter {
    public:
        explicit Writer(FakeBusCheckHost& host) : host_(host) {}
        bool SetSpeed(std::uint32_t baud, bus::DataPort& port, std::string& error) override {
            host_.speedsWritten.push_back(baud);
            if (baud == host_.refusedSpeed) {
                error = "the converter refused to store the settings";
                return false;
            }
            host_.bus_.converterBaud = baud;
            port.baud = baud;
            return true;
        }

    private:
        FakeBusCheckHost& host_;
    };

    FakeBus& bus_;
    SharedClock& clock_;
    std::mutex mutex_;
};

}  // namespace corvane::fakes
