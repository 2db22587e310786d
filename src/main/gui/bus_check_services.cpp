/*
 * Runs the converter operations for a window that has only a converter and a password to give.
 * Reading the data port builds an Operation, fetches the settings through its job and drops the
 * job on return, while a speed writer keeps its Operation for as long as it exists. Both draw on
 * the library paths and the change log held by BusCheckServices, so that object must outlive the
 * writers it made. Links need no job and no password.
 */
#include "main/gui/bus_check_services.h"

#include <optional>
#include <utility>

#include "lang/tables/tables.h"
#include "ops/bus_target.h"
#include "ops/configure.h"
#include "ops/jobs.h"
#include "platform/net/tcp_client.h"

namespace corvane::gui {

// One call's services: the run's, with the password the user typed, and a
// job of its own (its stand-ins for the windows, its models).
class BusCheckServices::Operation {
public:
    // The password is copied into the callback, which gives the same answer for whichever
    // converter it is asked about.
    Operation(BusCheckServices& services, const std::string& password)
        : shared_{.sockets = services.sockets_,
                  .clock = services.clock_,
                  .events = services.events_,
                  .mainTexts = services.mainTexts_,
                  .configTexts = services.configTexts_,
                  .libraryPathV1 = services.libraryPathV1_,
                  .libraryPathV2 = services.libraryPathV2_,
                  .password = [password](const ops::FoundConverter&) { return std::optional<std::string>(password); },
                  .changeLog = &services.changeLog_,
                  .verb = "bus check",
                  .tool = config::kToolWindow},
          job_(shared_) {}
    Operation(const Operation&) = delete;
    Operation& operator=(const Operation&) = delete;

    ops::Context& Context() { return job_.context(); }

private:
    // Must stay declared before job_, which is built from it.
    ops::SharedServices shared_;
    ops::Job job_;
};

// The speed written as `set` writes it, on a job that lives as long as the writer.
class BusCheckServices::SpeedWriterOnJob final : public bus::SpeedWriter {
public:
    SpeedWriterOnJob(BusCheckServices& services, const discovery::TEthernetItem& converter, const std::string& password)
        : operation_(services, password),
          found_{converter, {}},
          writer_(operation_.Context(), found_, converter.IpAddress, ops::kDefaultAnswerWaitMs, nullptr) {}

    bool SetSpeed(std::uint32_t baud, bus::DataPort& port, std::string& error) override {
        return writer_.SetSpeed(baud, port, error);
    }

private:
    // Declared in the order of use: writer_ is built from operation_'s context and from found_,
    // and is destroyed before them.
    Operation operation_;
    const ops::FoundConverter found_;
    ops::SetSpeedWriter writer_;
};

BusCheckServices::BusCheckServices(platform::SocketApi& sockets, platform::Clock& clock, int language)
    : sockets_(sockets),
      clock_(clock),
      mainTexts_(lang::MainWindowTexts(), language),
      configTexts_(lang::ConfigWindowTexts(), language) {}

BusCheckServices::~BusCheckServices() = default;

// An Operation takes the paths when it is constructed, so this has to be called before the first
// reading or speed writer.
void BusCheckServices::SetLibraries(std::string pathV1, std::string pathV2) {
    libraryPathV1_ = std::move(pathV1);
    libraryPathV2_ = std::move(pathV2);
}

ui::BusPortReading BusCheckServices::ReadDataPort(const discovery::TEthernetItem& converter,
                                                  const std::string& password) {
    Operation operation(*this, password);
    const ops::FoundConverter found{converter, {}};
    const ops::ConverterResult result = ops::GetSettingsOf(operation.Context(), found, converter.IpAddress);
    ui::BusPortReading reading;
    // A result with neither a failure nor settings still gets an error text, and past this check
    // the settings can be dereferenced.
    if (result.failure || !result.settings) {
        reading.error = result.failure ? result.failure->message : std::string("the settings were not read");
        return reading;
    }
    reading.port = ops::DataPortOf(found, *result.settings);
    // The filter is tested against the data port's address, so reading.port has to be filled
    // first.
    if (const auto excluded = ops::FilterExclusionOf(operation.Context(), *result.settings, reading.port.ip)) {
        reading.excluded =
            ui::BusPortReading::Exclusion{excluded->start.Text(), excluded->end.Text(), excluded->local.Text()};
    }
    return reading;
}

std::unique_ptr<bus::SpeedWriter> BusCheckServices::MakeSpeedWriter(const discovery::TEthernetItem& converter,
                                                                    const std::string& password) {
    return std::make_unique<SpeedWriterOnJob>(*this, converter, password);
}

bus::BusLink BusCheckServices::MakeLink(std::function<bool()> cancelled) {
    // The link gets a function rather than a socket, and each call of it makes a new client
    // socket.
    return bus::BusLink{clock_, [] { return platform::CreateTcpClientSocket(); }, std::move(cancelled)};
}

}  // namespace corvane::gui
