/*
 * Runs a program in a lab namespace and turns what it leaves behind into values a test can
 * compare. Start gives each run its own output files and remembers them by the process's address;
 * Wait polls until that process ends and reads them back, so it needs a process that came from
 * Start. The free functions read a command log: CommandsOf picks one address's lines and ChangesOf
 * reduces them to short names.
 */
#include "support/cli_runner.h"

#include <sys/wait.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

namespace corvane::lab {

Process& CliRunner::Start(const std::vector<std::string>& args, const std::string& password,
                          const std::vector<std::string>& environment) {
    const std::string out = lab_.WriteFile("cli.out", "");
    const std::string err = lab_.WriteFile("cli.err", "");
    std::vector<std::string> argv = {
        "/usr/bin/env", "-u", "CORVANE_PASSWORD", "CLI_OUT=" + out, "CLI_ERR=" + err, "XDG_DATA_HOME=" + DataFolder()};
    if (!password.empty()) argv.push_back("CORVANE_PASSWORD=" + password);
    argv.insert(argv.end(), environment.begin(), environment.end());
    // After the -c script, sh takes the next word as $0 and the rest as $@, so arguments pass
    // through unquoted and unchanged. The exec makes the program replace the shell, so signals and
    // the exit status are its own.
    argv.insert(argv.end(), {"/bin/sh", "-c", "exec \"$0\" \"$@\" >\"$CLI_OUT\" 2>\"$CLI_ERR\"", executable_});
    argv.insert(argv.end(), args.begin(), args.end());
    Process& process = lab_.Spawn(ns_, argv);
    files_[&process] = {out, err};
    return process;
}

CliRun CliRunner::Wait(Process& process) {
    while (lab_.Running(process)) std::this_thread::sleep_for(std::chrono::milliseconds(20));
    CliRun run;
    // A run ended by a signal has no exit code and gives -1.
    run.exitCode = WIFEXITED(process.status) ? WEXITSTATUS(process.status) : -1;
    run.out = Read(files_[&process].first);
    run.err = Read(files_[&process].second);
    return run;
}

const std::string& CliRunner::DataFolder() {
    // Made on first use and then kept, so successive runs add to the same data. WriteFile numbers
    // its names, which makes the folder's name unique in the lab.
    if (dataFolder_.empty()) {
        const std::string marker = lab_.WriteFile("data", "");
        dataFolder_ = marker + ".folder";
        std::filesystem::create_directories(dataFolder_);
    }
    return dataFolder_;
}

std::vector<std::string> CliRunner::ChangeLogLines() {
    std::ifstream file(DataFolder() + "/Corvane/changes.jsonl", std::ios::binary);
    std::vector<std::string> lines;
    for (std::string line; std::getline(file, line);) lines.push_back(line);
    return lines;
}

std::string CliRunner::Read(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

std::vector<std::string> CommandsOf(const std::string& commandLog, const std::string& address) {
    std::ifstream file(commandLog);
    std::vector<std::string> lines;
    for (std::string line; std::getline(file, line);) {
        if (line.rfind(address + " ", 0) == 0) lines.push_back(line.substr(address.size() + 1));
    }
    return lines;
}

std::vector<std::string> ChangesOf(const std::string& commandLog, const std::string& address) {
    std::vector<std::string> changes;
    for (const std::string& c : CommandsOf(commandLog, address)) {
        if (c.rfind("$S", 0) == 0) {
            changes.push_back(c.rfind("$SYCR", 0) == 0 ? "restart" : c.substr(1, 3));
        } else if (c.rfind("02 ", 0) == 0) {
            changes.push_back("restart");
        } else if (c.rfind("04 ", 0) == 0) {
            // Items after the 3-byte head (code, 0, total length - 2): type,
            // length, value; two zero bytes close a message with a baud rate.
            std::vector<int> bytes;
            std::istringstream hex(c);
            for (std::string b; hex >> b && b.size() == 2;) bytes.push_back(std::stoi(b, nullptr, 16));
            // For 04 00 07 07 01 01 02 01 05 the end is min(9, 7 + 2) = 9; the loop reads type 7
            // at index 3 and type 2 at index 6, giving "items 7 2". The min keeps a declared
            // length from running past the bytes present.
            const std::size_t end =
                bytes.size() < 3 ? 0 : std::min(bytes.size(), static_cast<std::size_t>(bytes[2]) + 2);
            std::string items = "items";
            for (std::size_t at = 3; at + 1 < end && bytes[at] != 0;
                 at += 2 + static_cast<std::size_t>(bytes[at + 1])) {
                items += " " + std::to_string(bytes[at]);
            }
            changes.push_back(items);
        }
    }
    return changes;
}

}  // namespace corvane::lab
