// Passwords of the command line, which never take them as arguments: a file
// (its first line) that only its owner may read, the environment variable
// CORVANE_PASSWORD, or a prompt without echo on a terminal.
#pragma once

#include <optional>
#include <string>

namespace corvane::ops {

inline constexpr const char* kPasswordVariable = "CORVANE_PASSWORD";

// The first line of the file at `path`, without its line end. Nothing, with
// `error` saying why, when it cannot be read or other users may read it.
std::optional<std::string> ReadPasswordFile(const std::string& path, std::string& error);

// Where a protected converter's password comes from, in this order: the
// file's, the environment's, then (when standard input is a terminal) one
// prompt whose answer serves every converter of the run.
class PasswordSource {
public:
    PasswordSource() = default;
    explicit PasswordSource(std::optional<std::string> fromFile) : fromFile_(std::move(fromFile)) {}
    std::optional<std::string> Get(const std::string& converter);

private:
    std::optional<std::string> fromFile_;
    std::optional<std::string> prompted_;
};

}  // namespace corvane::ops
