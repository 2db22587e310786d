// corvane-cli run inside a lab namespace as a script runs it, for the
// command-line tests: its exit code, standard output and error, and what the
// simulated converters received (corvane-sim's command log).
#pragma once

#include <map>
#include <string>
#include <utility>
#include <vector>

#include "support/netns_lab.h"

namespace corvane::lab {

struct CliRun {
    int exitCode = -1;
    std::string out;
    std::string err;
};

class CliRunner {
public:
    // Runs `executable` in namespace `ns` of `lab`.
    CliRunner(NetnsLab& lab, std::string ns, std::string executable)
        : lab_(lab), ns_(std::move(ns)), executable_(std::move(executable)) {}

    // Starts it with `args`, without CORVANE_PASSWORD in its environment
    // (or with `password` there), with DataFolder() as its user's data
    // folder, and with the NAME=value items of `environment`; its output goes
    // to files of its own.
    Process& Start(const std::vector<std::string>& args, const std::string& password = {},
                   const std::vector<std::string>& environment = {});
    // Where the started run writes its standard error.
    std::string ErrorPath(const Process& process) const { return files_.at(&process).second; }
    // Waits for a started run to end.
    CliRun Wait(Process& process);
    CliRun Run(const std::vector<std::string>& args, const std::string& password = {}) {
        return Wait(Start(args, password));
    }

    static std::string Read(const std::string& path);

    // The user's data folder of every run (XDG_DATA_HOME), a folder of the
    // lab: what the runs keep there (the change log) stays in the lab.
    const std::string& DataFolder();
    // The lines of the runs' change log (Corvane/changes.jsonl there).
    std::vector<std::string> ChangeLogLines();

private:
    NetnsLab& lab_;
    std::string ns_;
    std::string executable_;
    std::map<const Process*, std::pair<std::string, std::string>> files_;
    std::string dataFolder_;
};

// The lines of corvane-sim's command log that the converter at `address`
// received, without the address.
std::vector<std::string> CommandsOf(const std::string& commandLog, const std::string& address);

// What changed the converter at `address`: first-generation writes ("SBN",
// "SLI", ...: "$S" commands but the restart), second-generation writes
// ("items 7 2": the item types), and restarts ("restart").
std::vector<std::string> ChangesOf(const std::string& commandLog, const std::string& address);

}  // namespace corvane::lab
