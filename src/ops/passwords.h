// Passwords of the command line, which never take them as arguments: a file
// that only its owner may read, the environment variable CORVANE_PASSWORD, or
// a prompt without echo on a terminal.
#pragma once

#include <map>
#include <mutex>
#include <optional>
#include <string>

namespace corvane::ops {

inline constexpr const char* kPasswordVariable = "CORVANE_PASSWORD";

// The first line of the file at `path` that is not empty and no comment
// ("#"), without its line end. Nothing, with `error` saying why, when it
// cannot be read, holds no such line, or is not the user's own alone (no
// regular file, another user's, or one others may read or change).
std::optional<std::string> ReadPasswordFile(const std::string& path, std::string& error);

// A password file holds, besides empty lines and comments ("#"), a line
// "MAC, blanks, password" for each converter that has its own, and at most
// one line of a password for every other converter. A line that begins like
// a MAC but is none is refused, naming the line.
struct PasswordFile {
    std::optional<std::string> all;
    std::map<std::string, std::string> byMac;  // "00:1A:2B:3C:4D:5E" -> password
};
std::optional<PasswordFile> LoadPasswordFile(const std::string& path, std::string& error);

// Where a protected converter's password comes from, in this order: the
// file's (its line for the converter's MAC, or the one for all), the
// environment's, then (when standard input is a terminal) one prompt whose
// answer serves every converter of the run. Any thread may ask.
//
// A MAC's own line goes only to the address at which that MAC was first
// asked for in the run: a device at another address that claims the MAC
// (forged) gets nothing.
class PasswordSource {
public:
    PasswordSource() = default;
    explicit PasswordSource(std::optional<PasswordFile> file) : file_(std::move(file)) {}
    std::optional<std::string> Get(const std::string& mac, const std::string& address, const std::string& label);

private:
    std::mutex mutex_;
    std::optional<PasswordFile> file_;
    std::map<std::string, std::string> boundTo_;  // MAC -> the address its line went to
    std::optional<std::string> prompted_;
    bool asked_ = false;
};

}  // namespace corvane::ops
