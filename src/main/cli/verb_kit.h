// What corvane-cli's verbs share: the options common to many of them, the
// network a verb works on (sockets, adapter, targets, passwords, the
// transport libraries), the interrupt flags, and the form of a verb (its
// options declared on the command line, and what runs it). Each family of
// verbs has a file of its own; main.cpp puts them together.
#pragma once

#include <CLI/CLI.hpp>

#include <atomic>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <iostream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/library_files.h"
#include "config/change_log.h"
#include "lang/language.h"
#include "lang/tables/tables.h"
#include "main/cli/console_stand_ins.h"
#include "ops/answer_waiter.h"
#include "ops/commands.h"
#include "ops/exit_codes.h"
#include "ops/passwords.h"
#include "platform/net/ipv4.h"
#include "platform/net/sockets.h"
#include "platform/registry/special_folders.h"
#include "platform/system/clock.h"
#include "platform/system/console.h"
#include "platform/system/dynamic_library.h"

namespace corvane::cli {

// The first Ctrl+C starts no further converter and lets those under way
// finish; the second stops waiting for them (what was done is reported);
// a third ends the program at once.
extern std::atomic<bool> gInterrupted;
extern std::atomic<bool> gStopWaiting;
// From here on Ctrl+C sets those flags.
void CatchInterrupts();

inline constexpr const char* kTargetHelp = "an IPv4 address, or a MAC address (00:1A:2B:3C:4D:5E)";
inline constexpr const char* kPasswordHelp =
    "the password of protected converters: the file's first line, or a line 'MAC password' per converter "
    "(else CORVANE_PASSWORD, else a prompt on a terminal); other users must not be able to read it";

// What the verbs share on the command line.
struct Options {
    std::string format;
    bool tsv = false;  // --tsv
    int language = lang::kEnglish;
    std::string from;
    std::string ipList;
    bool ipGiven = false;  // --ip, even empty
    double timeoutSeconds = 10;
    int rate = ops::kDefaultRate;
    int jobs = ops::kDefaultJobs;
    double waitSeconds = ops::kDefaultAnswerWaitMs / 1000.0;
    std::string passwordFile;
    std::vector<std::string> targets;
    std::string file;
    std::string output;
    std::string verb;  // the verb that runs, as the change log names it ("set", "bus find-speed")
};

inline void AddLanguage(CLI::App& verb, Options& o) {
    verb.add_option("--lang", o.language,
                    "1 Portuguese, 2 English (default), 3 Spanish, 4 French: messages and the table")
        ->check(CLI::Range(1, 4));
}

inline void AddFormat(CLI::App& verb, Options& o) {
    verb.add_option("--format", o.format, "table (default on a terminal), tsv (default otherwise), csv, json or ndjson")
        ->check(CLI::IsMember({"table", "tsv", "csv", "json", "ndjson"}));
    verb.add_flag("--tsv", o.tsv, "the same as --format tsv");
}

inline void AddSearch(CLI::App& verb, Options& o, bool withList) {
    verb.add_option("--from", o.from, "search from this local address only (the network adapter)");
    if (!withList) return;
    verb.add_option("--ip", o.ipList,
                    "ask these addresses instead of broadcasting: addresses, ranges (10.1.2.10-90) and blocks "
                    "(10.88.0.0/24), comma-separated")
        ->each([&o](const std::string&) { o.ipGiven = true; });
    verb.add_option("--timeout", o.timeoutSeconds, "seconds the search lasts (default 10)")
        ->check(CLI::Range(0.1, 3600.0));
    verb.add_option("--rate", o.rate, "most requests a second to an --ip list (default 500)")
        ->check(CLI::Range(1, 100000));
}

inline void AddJobs(CLI::App& verb, Options& o) {
    verb.add_option("--jobs", o.jobs, "converters worked on at once (default 64)")->check(CLI::Range(1, 1024));
}

inline void AddPassword(CLI::App& verb, Options& o) {
    verb.add_option("--password-file", o.passwordFile, kPasswordHelp);
}

inline void AddWait(CLI::App& verb, Options& o) {
    verb.add_option("--wait", o.waitSeconds, "seconds a restarted converter has to answer again (default 30)")
        ->check(CLI::Range(1.0, 3600.0));
}

// What a verb that reaches the network works with, made once its options
// are read: the sockets and the adapter, the address list, the texts, the
// console's stand-ins for the windows; the transport libraries, the
// passwords and the shared waiter only for the verbs that configure.
class Network {
public:
    explicit Network(const Options& o)
        : o_(o),
          sockets_(platform::CreateSystemSocketApi()),
          mainTexts_(lang::MainWindowTexts(), o.language),
          configTexts_(lang::ConfigWindowTexts(), o.language),
          clock_(platform::CreateSystemClock()),
          events_(*sockets_),
          messages_(std::cerr),
          progress_(std::cerr, gInterrupted, platform::IsTerminal(platform::StdStream::kErr)) {}

    // The adapter and the address list checked; 0, or the exit code.
    int Open() {
        if (!o_.from.empty()) {
            const auto parsed = platform::Ipv4::Parse(o_.from);
            const auto local = sockets_->LocalIpv4Addresses();
            bool isLocal = false;
            if (parsed && local) {
                for (const std::uint32_t a : *local) isLocal = isLocal || a == parsed->Value();
            }
            if (!isLocal) {
                std::cerr << "--from " << o_.from << ": not an address of this computer";
                if (local && !local->empty()) {
                    std::cerr << " (its addresses:";
                    for (const std::uint32_t a : *local) std::cerr << ' ' << platform::FormatIpv4(a);
                    std::cerr << ')';
                }
                std::cerr << '\n';
                return ops::kExitUsage;
            }
            fromAddress_ = parsed->Value();
        }
        if (o_.ipGiven && o_.ipList.empty()) {
            std::cerr << "--ip: an empty list (leave --ip out to broadcast)\n";
            return ops::kExitUsage;
        }
        if (!o_.ipList.empty()) {
            std::string error;
            const auto addresses = platform::ParseAddressList(o_.ipList, error);
            if (!addresses) {
                std::cerr << "--ip: " << error << '\n';
                return ops::kExitUsage;
            }
            for (const platform::Ipv4 a : *addresses) search_.addresses.push_back(a.Value());
        }
        search_.timeoutMs = static_cast<std::uint32_t>(o_.timeoutSeconds * 1000);
        search_.ratePerSecond = o_.rate;
        CatchInterrupts();
        shared_ = std::make_unique<ops::SharedServices>(ops::SharedServices{
            *sockets_, *clock_, events_, mainTexts_, configTexts_, fromAddress_, {}, {}, {}, &std::cerr, nullptr});
        // Every write and restart is logged; a log that cannot be written
        // is said once and stops nothing.
        changeLog_.SetWarning([](const std::string& why) {
            std::cerr << "warning: the change log cannot be written (" << why << "); the changes go on unlogged\n";
        });
        shared_->changeLog = &changeLog_;
        shared_->verb = o_.verb;
        context_ = std::make_unique<ops::Context>(ops::Context{*shared_, events_, messages_, progress_});
        return 0;
    }

    // The targets named, each an address that names one converter, or a
    // MAC; 0, or the exit code.
    int ReadTargets() {
        const auto networks = sockets_->LocalIpv4Networks().value_or(std::vector<platform::Ipv4Network>{});
        for (const std::string& text : o_.targets) {
            const auto target = ops::ParseTarget(text);
            if (!target) {
                std::cerr << text << ": not an IPv4 address or a MAC address\n";
                return ops::kExitUsage;
            }
            // An address that reaches many converters, or none, names none of them.
            if (target->kind == ops::Target::Kind::kAddress) {
                if (const auto why = ops::TargetAddressProblem(target->address, networks)) {
                    std::cerr << text << ": " << *why << '\n';
                    return ops::kExitUsage;
                }
            }
            targets_.push_back(*target);
        }
        return 0;
    }

    // The password file; 0, or the exit code.
    int ReadPasswords() {
        if (o_.passwordFile.empty()) return 0;
        std::string error;
        passwordFile_ = ops::LoadPasswordFile(o_.passwordFile, error);
        if (passwordFile_) return 0;
        std::cerr << error << '\n';
        return ops::kExitUsage;
    }

    // The transport libraries written out and kept loaded, the passwords and
    // the waiter for restarted converters: what configuring takes. 0, or the
    // exit code.
    int PrepareConfiguration() {
        try {
            libraries_ = app::LibraryFiles::Extract(platform::CreateSystemFolders()->TempPath(),
                                                    app::LibraryFiles::DrawRunNumber());
        } catch (const std::exception& e) {
            std::cerr << "the transport libraries cannot be written: " << e.what() << '\n';
            return ops::kExitFailed;
        }
        // Both libraries stay loaded for the whole run: the jobs bind and
        // release their models all the time, and a library that one job's
        // release unloaded would be loaded again by the next job's open.
        keepV1_ = platform::LoadDynamicLibrary(libraries_->LibraryPathV1());
        keepV2_ = platform::LoadDynamicLibrary(libraries_->LibraryPathV2());
        passwords_ = std::make_unique<ops::PasswordSource>(passwordFile_);
        answers_ = std::make_unique<ops::AnswerWaiter>(*sockets_, fromAddress_);  // one for every job
        shared_->libraryPathV1 = libraries_->LibraryPathV1();
        shared_->libraryPathV2 = libraries_->LibraryPathV2();
        shared_->password = [this](const ops::FoundConverter& found) {
            return passwords_->Get(found.item.MacAddress, found.item.IpAddress,
                                   found.item.MacAddress + " (" + found.item.IpAddress + ")");
        };
        shared_->answers = answers_.get();
        shared_->stopWaiting = &gStopWaiting;
        // Jobs that a second Ctrl+C could not stop in time go with the
        // program, which leaves nothing behind: the library folder is
        // removed first (the files of a library still loaded stay until the
        // next start removes them).
        shared_->abandon = [this] {
            std::cout.flush();
            std::cerr.flush();
            libraries_.reset();
            std::_Exit(ops::kExitInterrupted);
        };
        return 0;
    }

    ops::Context& Context() { return *context_; }
    const ops::DiscoverOptions& Search() const { return search_; }
    const std::vector<ops::Target>& Targets() const { return targets_; }
    const lang::Language& ConfigTexts() const { return configTexts_; }
    ops::SiteOptions Site() const { return {search_, o_.jobs, ops::UtcNowText()}; }
    std::uint32_t WaitMs() const { return static_cast<std::uint32_t>(o_.waitSeconds * 1000); }

private:
    const Options& o_;
    std::unique_ptr<platform::SocketApi> sockets_;
    const lang::Language mainTexts_;
    const lang::Language configTexts_;
    std::unique_ptr<platform::Clock> clock_;
    NoEvents events_;
    ConsoleMessageBox messages_;
    ConsoleProgress progress_;
    std::uint32_t fromAddress_ = 0;
    ops::DiscoverOptions search_;
    std::vector<ops::Target> targets_;
    std::optional<ops::PasswordFile> passwordFile_;
    std::unique_ptr<app::LibraryFiles> libraries_;
    std::unique_ptr<platform::DynamicLibrary> keepV1_;
    std::unique_ptr<platform::DynamicLibrary> keepV2_;
    std::unique_ptr<ops::PasswordSource> passwords_;
    std::unique_ptr<ops::AnswerWaiter> answers_;
    config::ChangeLog changeLog_;
    std::unique_ptr<ops::SharedServices> shared_;
    std::unique_ptr<ops::Context> context_;
};

inline ops::Streams Console() { return {std::cout, std::cerr, platform::IsTerminal(platform::StdStream::kErr)}; }

inline ops::Format OutputFormat(const Options& o) {
    if (o.tsv) return ops::Format::kTsv;
    if (!o.format.empty()) return *ops::ParseFormat(o.format);
    return platform::IsTerminal(platform::StdStream::kOut) ? ops::Format::kTable : ops::Format::kTsv;
}

// Runs the verb of a network that opened; `steps` are what it takes before
// `run` (targets, passwords, libraries, in that order).
inline int OnNetwork(const Options& o, std::initializer_list<int (Network::*)()> steps,
                     const std::function<int(Network&)>& run) {
    Network network(o);
    if (const int code = network.Open()) return code;
    for (const auto step : steps) {
        if (const int code = (network.*step)()) return code;
    }
    return run(network);
}

// One verb: its options declared on the command line, and what runs it.
struct Verb {
    CLI::App* command;
    std::function<int()> run;
};

// The bus verbs: scan, send, monitor and find-speed under "bus".
std::vector<Verb> BusVerbs(CLI::App& app, Options& o);
// Watching a site: check (one pass against a backup) and exporter (metrics
// for Prometheus).
std::vector<Verb> MonitoringVerbs(CLI::App& app, Options& o);
// The log of every change Corvane made: log.
std::vector<Verb> LogVerbs(CLI::App& app, Options& o);

}  // namespace corvane::cli
