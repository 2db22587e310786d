// corvane-bench: figures of Corvane's own code on a simulated network.
// bench/run.sh lays out the namespaces and the converters and runs each part
// inside the PC namespace; every figure is one line "name: value unit",
// followed by "ratio: x" where it has a reference.
//
//   corvane-bench search LABEL [--restart-wait] [--still-busy-bar] [--no-probe]
//       the real main window (offscreen), one broadcast search from the
//       namespace's addresses: converters listed, first request to last row,
//       longest event-loop stall, wall time, processor share, resident memory;
//       with --restart-wait also the two-second wait after a restart; with
//       --still-busy-bar the progress window's busy bar is not repainted
//       (to tell the waits' own cost from the animation's); with --no-probe
//       without the stall probe, whose 500 wakes a second would otherwise be
//       counted in the processor share.
//   corvane-bench config V1_ADDRESS V2_ADDRESS SILENT_ADDRESS PORT
//       the configuration models over the transport libraries: reading all
//       settings against plain TCP round trips to the same converter, and the
//       processor share of an unanswered five-second reply wait.
//   corvane-bench startup APP REFERENCE RUNS
//       launch to window shown, APP against REFERENCE, and APP's idle memory.
//   corvane-bench cli CORVANE_CLI EXPECT
//       the command line's search with --expect: first request to the last
//       converter listed (the command line's own search code, in this
//       process), and corvane-cli's whole run, start to exit.
//   corvane-bench waiting COUNT FIRST_ADDRESS SECONDS
//       COUNT jobs of the command line, each waiting for a converter that
//       never answers (one address each from FIRST_ADDRESS on): the
//       processor share of that waiting.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <QAbstractItemModel>
#include <QApplication>
#include <QTableWidget>
#include <QTimer>

#include <algorithm>
#include <atomic>
#include <sstream>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/data_module.h"
#include "app/library_files.h"
#include "app/skin.h"
#include "config/config_model_v1.h"
#include "config/config_model_v2.h"
#include "config/tvx_network.h"
#include "lang/language.h"
#include "lang/tables/tables.h"
#include "main/cli/console_stand_ins.h"
#include "ops/answer_waiter.h"
#include "ops/discover.h"
#include "ops/jobs.h"
#include "platform/net/sockets.h"
#include "platform/registry/registry.h"
#include "platform/registry/special_folders.h"
#include "platform/system/clock.h"
#include "transport/framing.h"
#include "transport/settings.h"
#include "ui/main_window.h"
#include "ui/model_factory.h"
#include "ui/progress_window.h"
#include "ui_main_window.h"

extern char** environ;

namespace corvane::bench {
namespace {

double Seconds(clockid_t id) {
    timespec now{};
    clock_gettime(id, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}
double Now() { return Seconds(CLOCK_MONOTONIC); }
double CpuNow() { return Seconds(CLOCK_PROCESS_CPUTIME_ID); }

// Resident memory of process `pid` ("self" for this one), in kilobytes.
long RssKb(const std::string& pid = "self") {
    std::ifstream status("/proc/" + pid + "/status");
    for (std::string line; std::getline(status, line);) {
        if (line.rfind("VmRSS:", 0) == 0) return std::atol(line.c_str() + 6);
    }
    return -1;
}

void Figure(const std::string& name, double value, const char* unit, int decimals = 1) {
    std::printf("%s: %.*f %s\n", name.c_str(), decimals, value, unit);
    std::fflush(stdout);
}

void FigureRatio(const std::string& name, double value, const char* unit, double ratio, int decimals = 1) {
    // Two decimals, or three significant digits for a ratio far below one.
    std::printf("%s: %.*f %s  ratio: ", name.c_str(), decimals, value, unit);
    std::printf(ratio != 0 && ratio < 0.1 ? "%.3g\n" : "%.2f\n", ratio);
    std::fflush(stdout);
}

double Median(std::vector<double> values) {
    if (values.empty()) return 0;
    std::sort(values.begin(), values.end());
    const std::size_t middle = values.size() / 2;
    return values.size() % 2 ? values[middle] : (values[middle - 1] + values[middle]) / 2;
}

// The system's sockets, noting when the first request of a search leaves.
class StampingSockets final : public platform::SocketApi {
public:
    explicit StampingSockets(platform::SocketApi& inner) : inner_(inner) {}
    bool Startup() override { return inner_.Startup(); }
    void Cleanup() override { inner_.Cleanup(); }
    std::optional<std::vector<std::uint32_t>> LocalIpv4Addresses() override { return inner_.LocalIpv4Addresses(); }
    platform::SocketHandle CreateUdp() override { return inner_.CreateUdp(); }
    platform::SocketHandle CreateTcp() override { return inner_.CreateTcp(); }
    bool Bind(platform::SocketHandle s, platform::Ipv4Endpoint local) override { return inner_.Bind(s, local); }
    bool EnableBroadcast(platform::SocketHandle s) override { return inner_.EnableBroadcast(s); }
    bool SetNonBlocking(platform::SocketHandle s) override { return inner_.SetNonBlocking(s); }
    bool SetReceiveBuffer(platform::SocketHandle s, int bytes) override { return inner_.SetReceiveBuffer(s, bytes); }
    bool Listen(platform::SocketHandle s, int backlog) override { return inner_.Listen(s, backlog); }
    void Close(platform::SocketHandle s) override { inner_.Close(s); }
    std::optional<platform::Ipv4Endpoint> LocalEndpoint(platform::SocketHandle s) override {
        return inner_.LocalEndpoint(s);
    }
    bool SendTo(platform::SocketHandle s, std::span<const std::uint8_t> data,
                platform::Ipv4Endpoint destination) override {
        if (firstSend < 0) firstSend = Now();
        return inner_.SendTo(s, data, destination);
    }
    std::optional<std::size_t> ReceiveFrom(platform::SocketHandle s, std::span<std::uint8_t> buffer,
                                           platform::Ipv4Endpoint& source) override {
        return inner_.ReceiveFrom(s, buffer, source);
    }
    bool WaitReadable(std::span<const platform::SocketHandle> sockets, int timeoutMs) override {
        return inner_.WaitReadable(sockets, timeoutMs);
    }

    double firstSend = -1;

private:
    platform::SocketApi& inner_;
};

class SilentCrashReporter final : public crash::CrashReporter {
public:
    void SetHandlers(crash::CrashHandlers*) override {}
    std::string BugReportFile() const override { return file_; }
    void SetBugReportFile(const std::string& path) override { file_ = path; }
    void SetAutoDelay(int) override {}
    void SetTextLanguage(int) override {}
    void ShowException(const std::exception& error) override {
        std::fprintf(stderr, "corvane-bench: %s\n", error.what());
    }

private:
    std::string file_ = "bugreport.txt";
};

class QuietMessages final : public ports::MessageBox {
public:
    unsigned Show(const std::string& text, const std::string&, ports::MsgKind, unsigned, int) override {
        shown.push_back(text);
        return ports::kMsgOk;
    }
    std::vector<std::string> shown;
};

class NoPump final : public ports::EventPump {
public:
    void ProcessMessages() override {}
};

// ---- the main window and its searches ----

int Search(const std::string& label, bool restartWait, bool stillBusyBar, bool probed) {
    int argc = 1;
    char name[] = "corvane-bench";
    char* argv[] = {name, nullptr};
    QApplication application(argc, argv);

    auto registry = platform::CreateSystemRegistry();
    auto folders = platform::CreateSystemFolders();
    auto clock = platform::CreateSystemClock();
    auto systemSockets = platform::CreateSystemSocketApi();
    StampingSockets sockets(*systemSockets);
    SilentCrashReporter reporter;
    QuietMessages boxes;
    app::TdmGlobal dm({*registry, *folders, reporter,
                       [](const app::SkinTexts&) { return std::make_unique<QuietMessages>(); },
                       [] { return 96; }});
    app::ApplySkin(application);  // the program's skin, as the entry point applies it
    ui::DataModuleMessages messages(dm);
    ui::QtEventPump events;
    ui::TProgresso progress(dm);
    const std::string temp = folders->TempPath();
    ui::TfrmUserInterface window({dm, progress, sockets, *clock,
                                  ui::MakeModelFactory(dm, messages, boxes, events, *clock), [&temp] {
                                      return app::LibraryFiles::Extract(temp, app::LibraryFiles::DrawRunNumber());
                                  },
                                  &events});
    progress.setParent(&window, progress.windowFlags());
    window.show();
    // For attribution only: the progress window's busy bar stays shown but
    // is never repainted, so its animation costs nothing.
    if (stillBusyBar) {
        for (QWidget* bar : progress.findChildren<QWidget*>("BarInfinite")) bar->setUpdatesEnabled(false);
    }

    // The probe: a 2-ms timer of the main window's event loop; the longest
    // gap between two of its ticks (or the search's ends) is the longest
    // time the window could not react.
    bool probing = false;
    double lastTick = 0, longestStall = 0, longestStallEnd = 0;
    QTimer probe;
    probe.setTimerType(Qt::PreciseTimer);
    probe.setInterval(2);
    QObject::connect(&probe, &QTimer::timeout, [&] {
        const double now = Now();
        if (probing && now - lastTick > longestStall) {
            longestStall = now - lastTick;
            longestStallEnd = now;
        }
        lastTick = now;
    });

    double lastRow = -1;
    QAbstractItemModel* grid = window.Form().StringGrid->model();
    auto listed = [&] {
        if (probing) lastRow = Now();
    };
    QObject::connect(grid, &QAbstractItemModel::rowsInserted, listed);
    QObject::connect(grid, &QAbstractItemModel::dataChanged, listed);

    double start = 0, end = 0, cpu = 0, waitWall = 0, waitCpu = 0;
    long rssBefore = 0;
    QTimer::singleShot(500, [&] {
        rssBefore = RssKb();
        if (probed) probe.start();
        probing = true;
        const double cpuStart = CpuNow();
        start = lastTick = Now();
        window.NewSearch();
        end = Now();
        cpu = CpuNow() - cpuStart;
        if (end - lastTick > longestStall) {
            longestStall = end - lastTick;
            longestStallEnd = end;
        }
        probing = false;
        probe.stop();
        if (restartWait) {
            const double waitStart = Now(), waitCpuStart = CpuNow();
            window.WaitAfterRestart();
            waitWall = Now() - waitStart;
            waitCpu = CpuNow() - waitCpuStart;
        }
        QApplication::quit();
    });
    QApplication::exec();

    const int count = window.Discovery().DeviceCount();
    Figure(label + ".converters_listed", count, "converters", 0);
    if (count > 0 && sockets.firstSend > 0) {
        Figure(label + ".first_request_to_last_row", (lastRow - sockets.firstSend) * 1000, "ms");
    }
    if (probed) {
        Figure(label + ".longest_event_loop_stall", longestStall * 1000, "ms");
        Figure(label + ".longest_stall_ended_after", (longestStallEnd - start) * 1000, "ms from the search's start");
    }
    FigureRatio(label + ".search_wall_time", end - start, "s", (end - start) / 10.0, 3);
    Figure(label + ".search_cpu", 100 * cpu / (end - start), "% of one core", 2);
    if (restartWait) {
        Figure(label + ".restart_wait_wall_time", waitWall, "s", 3);
        Figure(label + ".restart_wait_cpu", 100 * waitCpu / waitWall, "% of one core", 2);
    }
    Figure(label + ".rss_before_search", static_cast<double>(rssBefore) / 1024, "MiB");
    Figure(label + ".rss_after_search", static_cast<double>(RssKb()) / 1024, "MiB");
    progress.setParent(nullptr);
    return 0;
}

// ---- configuration round trips ----

// A plain TCP connection to `address`:`port`, Nagle off as the transport's.
int Connect(const char* address, int port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(static_cast<std::uint16_t>(port));
    ::inet_pton(AF_INET, address, &to.sin_addr);
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&to), sizeof to) != 0) {
        ::close(fd);
        return -1;
    }
    const int on = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
    return fd;
}

// One request line and its whole reply line (up to CR LF), blocking.
bool RoundTrip(int fd, const std::string& request) {
    if (::send(fd, request.data(), request.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(request.size())) return false;
    std::string reply;
    char buffer[256];
    while (reply.size() < 2 || reply.compare(reply.size() - 2, 2, "\r\n") != 0) {
        const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
        if (n <= 0) return false;
        reply.append(buffer, static_cast<std::size_t>(n));
    }
    return true;
}

// One second-generation request frame and its whole reply frame, blocking.
bool FrameRoundTrip(int fd, const std::vector<std::uint8_t>& request) {
    if (::send(fd, request.data(), request.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(request.size())) return false;
    std::vector<std::uint8_t> reply;
    std::uint8_t buffer[512];
    while (reply.size() < transport::kCipherFrameHeader ||
           reply.size() < transport::kCipherFrameHeader + (std::size_t{reply[1]} << 8 | reply[2])) {
        const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
        if (n <= 0) return false;
        reply.insert(reply.end(), buffer, buffer + n);
    }
    return true;
}

int Config(const char* v1Address, const char* v2Address, const char* silentAddress, int port) {
    auto clock = platform::CreateSystemClock();
    QuietMessages messages, plain;
    NoPump pump;
    const lang::Language texts(lang::ConfigWindowTexts(), lang::kEnglish);
    auto model = [&](int generation) -> std::unique_ptr<config::ConfigModel> {
        auto network = std::make_unique<config::TvxNetwork>(generation == 1 ? CORVANE_LIBRARY_V1 : CORVANE_LIBRARY_V2,
                                                            config::BindingServices{plain, pump, {}});
        std::unique_ptr<config::ConfigModel> made;
        if (generation == 1) {
            made = std::make_unique<config::ConfigModelConvV1>(std::move(network),
                                                               config::ModelServices{messages, *clock});
        } else {
            made = std::make_unique<config::ConfigModelConvV2>(std::move(network),
                                                               config::ModelServices{messages, *clock});
        }
        made->SetLanguage(&texts);
        return made;
    };

    constexpr int kRuns = 31;
    constexpr int kFirstGenReads = 11;
    // The floor: the same requests as plain TCP round trips to the same
    // converters, on fresh connections like the models': the eleven read
    // lines of the first generation right after the login, as the model
    // sends them, and the second generation's read request as a cipher frame
    // made beforehand.
    const char* kReads[kFirstGenReads] = {"$GBM\r\n", "$GBV\r\n", "$GBN\r\n", "$GLC\r\n", "$GLI\r\n", "$GLN\r\n",
                                          "$GLG\r\n", "$GBC\r\n", "$GVP\r\n", "$GOF\r\n", "$GOI\r\n"};
    const auto cipher = platform::CreateAes128Cbc(transport::CipherKeySetting());
    const std::uint8_t readRequest[] = {config::kMsgRead, 0x00, 0x00};
    const auto readFrame = cipher ? transport::BuildCipherFrame(*cipher, config::kFrameSecondGeneration, readRequest,
                                                                {0x12, 0x34})
                                  : std::nullopt;
    if (!readFrame) {
        std::fprintf(stderr, "corvane-bench: no cipher\n");
        return 1;
    }
    std::vector<double> floor11, floor1;
    for (int run = 0; run < kRuns; ++run) {
        int fd = Connect(v1Address, port);
        if (fd < 0 || !RoundTrip(fd, "$LOG\r\n")) {
            std::fprintf(stderr, "corvane-bench: no plain connection to %s:%d\n", v1Address, port);
            return 1;
        }
        double t = Now();
        for (const char* read : kReads) RoundTrip(fd, read);
        floor11.push_back(Now() - t);
        ::close(fd);
        // The second generation's open step ends with a pause of 100 ms after
        // the connection is made, and the models' read comes after it: the
        // floor waits as long, so that both start from cores gone idle.
        fd = Connect(v2Address, port);
        ::usleep(100000);
        t = Now();
        if (fd < 0 || !FrameRoundTrip(fd, *readFrame)) {
            std::fprintf(stderr, "corvane-bench: no plain round trip to %s:%d\n", v2Address, port);
            return 1;
        }
        floor1.push_back(Now() - t);
        ::close(fd);
    }

    for (const int generation : {1, 2}) {
        std::vector<double> connect, read, again;
        const char* address = generation == 1 ? v1Address : v2Address;
        for (int run = 0; run < kRuns; ++run) {
            auto m = model(generation);
            double t = Now();
            if (!m->Open(address, port, 25000) || !m->Login("", false)) {
                std::fprintf(stderr, "corvane-bench: generation %d did not connect\n", generation);
                return 1;
            }
            connect.push_back(Now() - t);
            config::ConfigMemo record;
            t = Now();
            if (!m->ReadSettings(record)) {
                std::fprintf(stderr, "corvane-bench: generation %d did not read its settings\n", generation);
                return 1;
            }
            read.push_back(Now() - t);
            // The same reads again on the connection that has served one.
            for (int k = 0; k < 3; ++k) {
                t = Now();
                if (m->ReadSettings(record)) again.push_back(Now() - t);
            }
        }
        const std::string name = generation == 1 ? "config.v1" : "config.v2";
        const double floor = Median(generation == 1 ? floor11 : floor1);
        Figure(name + ".plain_tcp_floor", floor * 1000, generation == 1 ? "ms (11 round trips)" : "ms (1 round trip)",
               3);
        FigureRatio(name + ".read_all_settings", Median(read) * 1000, "ms", Median(read) / floor, 3);
        Figure(name + ".read_all_settings_again", Median(again) * 1000, "ms (same connection, after a first read)", 3);
        Figure(name + ".connect_and_login", Median(connect) * 1000, "ms (fixed pauses included)", 1);
    }

    // A reply that never comes: the converter is silent from its first read.
    {
        auto m = model(1);
        if (!m->Open(silentAddress, port, 25000) || !m->Login("", false)) {
            std::fprintf(stderr, "corvane-bench: the silent converter did not connect\n");
            return 1;
        }
        config::ConfigMemo record;
        const double t = Now(), cpu = CpuNow();
        const bool read = m->ReadSettings(record);
        const double wall = Now() - t;
        Figure("idle.reply_wait_wall_time", wall, read ? "s (unexpected reply)" : "s", 3);
        Figure("idle.reply_wait_cpu", 100 * (CpuNow() - cpu) / wall, "% of one core", 2);
    }
    return 0;
}

// ---- start-up ----

struct Launch {
    double shownAfter = -1;  // seconds from spawn to "shown"
    long idleRssKb = -1;
};

Launch LaunchOnce(const std::string& program) {
    Launch result;
    int out[2];
    if (::pipe(out) != 0) return result;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    posix_spawn_file_actions_addclose(&actions, out[0]);
    std::vector<char*> argv = {const_cast<char*>(program.c_str()), nullptr};
    pid_t pid = -1;
    const double start = Now();
    const int spawned = posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(out[1]);
    if (spawned != 0) {
        ::close(out[0]);
        return result;
    }
    std::string text;
    char buffer[256];
    while (text.find('\n') == std::string::npos) {
        const ssize_t n = ::read(out[0], buffer, sizeof buffer);
        if (n <= 0) break;
        text.append(buffer, static_cast<std::size_t>(n));
    }
    if (text.rfind("shown ", 0) == 0) {
        result.shownAfter = std::atof(text.c_str() + 6) * 1e-9 - start;
        ::usleep(1000000);  // idle: the window shown, nothing asked of it
        result.idleRssKb = RssKb(std::to_string(pid));
    }
    ::kill(pid, SIGTERM);
    int status = 0;
    ::waitpid(pid, &status, 0);
    ::close(out[0]);
    return result;
}

int Startup(const std::string& app, const std::string& reference, int runs) {
    ::setenv("CORVANE_REPORT_SHOWN", "1", 1);
    std::vector<double> appTimes, referenceTimes;
    std::vector<double> appRss, referenceRss;
    std::vector<double> pairRatios;
    for (int run = 0; run < runs; ++run) {
        // Alternated, so that both see the same state of the machine, and
        // each first in every other pair.
        Launch a, r;
        if (run % 2 == 0) {
            a = LaunchOnce(app);
            r = LaunchOnce(reference);
        } else {
            r = LaunchOnce(reference);
            a = LaunchOnce(app);
        }
        if (a.shownAfter < 0 || r.shownAfter < 0) {
            std::fprintf(stderr, "corvane-bench: a window did not report being shown\n");
            return 1;
        }
        appTimes.push_back(a.shownAfter);
        referenceTimes.push_back(r.shownAfter);
        pairRatios.push_back(a.shownAfter / r.shownAfter);
        appRss.push_back(static_cast<double>(a.idleRssKb));
        referenceRss.push_back(static_cast<double>(r.idleRssKb));
    }
    Figure("startup.reference_window_shown", Median(referenceTimes) * 1000, "ms");
    FigureRatio("startup.main_window_shown", Median(appTimes) * 1000, "ms",
                Median(appTimes) / Median(referenceTimes));
    // The same start against the reference started next to it: the median
    // of the pairs' ratios, which a machine whose speed drifts during the
    // run moves less than the ratio of the two medians.
    Figure("startup.main_window_shown_pairwise_ratio", Median(pairRatios),
           "(each start against the reference beside it)", 2);
    Figure("memory.reference_window_idle_rss", Median(referenceRss) / 1024, "MiB");
    FigureRatio("memory.idle_rss", Median(appRss) / 1024, "MiB", Median(appRss) / Median(referenceRss));
    return 0;
}

// ---- the command line ----

// Runs `argv` with its output thrown away; the seconds from spawn to exit,
// negative when it could not be run or failed.
double RunToExit(const std::vector<std::string>& args) {
    std::vector<char*> argv;
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    pid_t pid = -1;
    const double start = Now();
    const int spawned = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0) return -1;
    int status = 0;
    ::waitpid(pid, &status, 0);
    const double took = Now() - start;
    return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? took : -1;
}

int Cli(const std::string& cliPath, int expect) {
    auto clock = platform::CreateSystemClock();
    auto systemSockets = platform::CreateSystemSocketApi();
    StampingSockets sockets(*systemSockets);
    const std::atomic<bool> never{false};
    std::ostringstream quiet;
    cli::NoEvents events(sockets);
    cli::ConsoleMessageBox messages(quiet);
    cli::ConsoleProgress progress(quiet, never, false);
    const lang::Language mainTexts(lang::MainWindowTexts(), lang::kEnglish);
    const lang::Language configTexts(lang::ConfigWindowTexts(), lang::kEnglish);
    ops::SharedServices shared{sockets, *clock, events, mainTexts, configTexts};
    ops::Context context{shared, events, messages, progress};
    ops::DiscoverOptions options;
    options.expect = expect;
    const ops::DiscoverResult found = ops::Discover(context, options);
    const double listed = Now();
    Figure("cli.converters_listed", static_cast<double>(found.converters.size()), "converters", 0);
    FigureRatio("cli.first_request_to_last_listed", (listed - sockets.firstSend) * 1000, "ms",
                (listed - sockets.firstSend) / 10.0);
    const double run = RunToExit({cliPath, "discover", "--expect", std::to_string(expect), "--format", "json"});
    if (run < 0) {
        std::fprintf(stderr, "corvane-bench: corvane-cli discover --expect %d failed\n", expect);
        return 1;
    }
    FigureRatio("cli.start_to_exit", run * 1000, "ms (corvane-cli discover --expect, spawn to exit)", run / 10.0);
    return 0;
}

int Waiting(int count, std::uint32_t firstAddress, double seconds) {
    auto clock = platform::CreateSystemClock();
    auto sockets = platform::CreateSystemSocketApi();
    cli::NoEvents events(*sockets);
    const lang::Language mainTexts(lang::MainWindowTexts(), lang::kEnglish);
    const lang::Language configTexts(lang::ConfigWindowTexts(), lang::kEnglish);
    ops::AnswerWaiter answers(*sockets, 0);  // as corvane-cli waits
    ops::SharedServices shared{*sockets, *clock, events, mainTexts, configTexts, 0, "", "",
                               [](const ops::FoundConverter&) { return std::optional<std::string>(); }, nullptr,
                               &answers};
    const std::atomic<bool> never{false};
    std::atomic<int> answered{0};
    const double start = Now(), cpu = CpuNow();
    ops::RunJobs(shared, static_cast<std::size_t>(count), count, never, [&](std::size_t i, ops::Job& job) {
        char mac[18];
        std::snprintf(mac, sizeof mac, "02:00:00:00:%02X:%02X", static_cast<unsigned>(i >> 8),
                      static_cast<unsigned>(i & 255));
        if (ops::WaitForAnswer(job.context(), firstAddress + static_cast<std::uint32_t>(i), mac,
                               static_cast<std::uint32_t>(seconds * 1000), ops::kAnswerRepeatMs)
                .converter) {
            ++answered;
        }
    });
    const double wall = Now() - start;
    const double share = 100 * (CpuNow() - cpu) / wall;
    Figure("commission.waiting_wall_time", wall, ("s (" + std::to_string(count) + " converters waited on)").c_str(),
           3);
    Figure("commission.waiting_cpu", share * 100 / count, "% of one core per 100 converters waited on", 2);
    if (answered.load() != 0) std::fprintf(stderr, "corvane-bench: %d waited-on converters answered\n", answered.load());
    return 0;
}

}  // namespace
}  // namespace corvane::bench

int main(int argc, char** argv) {
    using namespace corvane::bench;
    const std::vector<std::string> args(argv + 1, argv + argc);
    if (args.size() >= 2 && args[0] == "search") {
        const auto has = [&](const char* option) { return std::find(args.begin(), args.end(), option) != args.end(); };
        return Search(args[1], has("--restart-wait"), has("--still-busy-bar"), !has("--no-probe"));
    }
    if (args.size() == 5 && args[0] == "config") {
        return Config(args[1].c_str(), args[2].c_str(), args[3].c_str(), std::atoi(args[4].c_str()));
    }
    if (args.size() == 4 && args[0] == "startup") return Startup(args[1], args[2], std::atoi(args[3].c_str()));
    if (args.size() == 3 && args[0] == "cli") return Cli(args[1], std::atoi(args[2].c_str()));
    if (args.size() == 4 && args[0] == "waiting") {
        in_addr first{};
        if (::inet_pton(AF_INET, args[2].c_str(), &first) != 1) return 2;
        return Waiting(std::atoi(args[1].c_str()), ntohl(first.s_addr), std::atof(args[3].c_str()));
    }
    std::fprintf(stderr,
                 "usage: corvane-bench search LABEL [--restart-wait] [--still-busy-bar] [--no-probe]\n"
                 "       corvane-bench config V1_ADDRESS V2_ADDRESS SILENT_ADDRESS PORT\n"
                 "       corvane-bench startup APP REFERENCE RUNS\n"
                 "       corvane-bench cli CORVANE_CLI EXPECT\n"
                 "       corvane-bench waiting COUNT FIRST_ADDRESS SECONDS\n");
    return 2;
}
