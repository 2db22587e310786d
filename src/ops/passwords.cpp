/*
 * Reads password files and decides which password a converter gets. Both file readers go through
 * ReadPrivateText, which checks the file before opening it: ReadPasswordFile wants a single
 * password, LoadPasswordFile sorts the lines into one per MAC and one for the rest. PasswordSource
 * works from such a loaded file or, without one, from the environment and then the prompt. Its
 * mutex covers the whole of Get, so threads share the address bindings and the one prompt.
 */
#include "ops/passwords.h"

#include <cctype>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string_view>

#include "ops/discover.h"
#include "platform/registry/special_folders.h"
#include "platform/system/console.h"

namespace corvane::ops {
namespace {

std::optional<std::string> ReadPrivateText(const std::string& path, std::string& error) {
    // Only a file of the user's own that nobody else may read or change
    // holds a password: another user could read it, or plant another one.
    if (const auto why = platform::SecretFileProblem(path)) {
        error = path + ": " + *why + "; a password file must be the user's own, readable by nobody else (chmod 600 " +
                path + ")";
        return std::nullopt;
    }
    std::ifstream in(platform::Utf8Path(path), std::ios::binary);
    if (!in) {
        error = path + ": cannot be read";
        return std::nullopt;
    }
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

std::string WithoutLineEnd(std::string line) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    return line;
}

// A line that holds no password: empty, or a comment.
bool Skipped(const std::string& line) { return line.empty() || line[0] == '#'; }

// Whether `token` is written like a MAC (hexadecimal pairs and separators),
// well or not: such a line is meant for one converter.
bool LooksLikeMac(std::string_view token) {
    // Eleven characters are the shortest six-part form, as in 0:1:2:3:4:5. Four separators
    // suffice, so a MAC cut short, such as 00:1A:2B:3C:4D, still goes to ParseTarget, while
    // deadbeefcafe, without separators, is taken as a password.
    if (token.size() < 11) return false;
    std::size_t separators = 0;
    for (const char c : token) {
        if (c == ':' || c == '-')
            ++separators;
        else if (!std::isxdigit(static_cast<unsigned char>(c)))
            return false;
    }
    return separators >= 4;
}

}  // namespace

std::optional<std::string> ReadPasswordFile(const std::string& path, std::string& error) {
    const auto text = ReadPrivateText(path, error);
    if (!text) return std::nullopt;
    std::istringstream lines(*text);
    for (std::string line; std::getline(lines, line);) {
        line = WithoutLineEnd(line);
        if (!Skipped(line)) return line;
    }
    error = path + ": holds no password (only empty lines or comments)";
    return std::nullopt;
}

std::optional<PasswordFile> LoadPasswordFile(const std::string& path, std::string& error) {
    const auto text = ReadPrivateText(path, error);
    if (!text) return std::nullopt;
    PasswordFile file;
    std::istringstream lines(*text);
    std::size_t number = 0;
    for (std::string line; std::getline(lines, line);) {
        ++number;
        line = WithoutLineEnd(line);
        if (Skipped(line)) continue;
        const std::string where = path + ": line " + std::to_string(number) + ": ";
        const std::size_t blank = line.find_first_of(" \t");
        const std::string first = line.substr(0, blank);
        if (LooksLikeMac(first)) {
            const auto target = ParseTarget(first);
            if (!target || target->kind != Target::Kind::kMac) {
                error = where + "\"" + first + "\" is not a MAC address (a converter's line is MAC, blanks, password)";
                return std::nullopt;
            }
            // Only the blanks after the MAC are skipped: with a 17-character MAC, two blanks and
            // "my pass", blank is 17 and start is 19, and the inner blank is kept. A MAC alone on
            // its line gives an empty password.
            const std::size_t start = blank == std::string::npos ? blank : line.find_first_not_of(" \t", blank);
            // The key is the MAC as ParseTarget gives it, not as the file spells it; Get looks it
            // up by exact text.
            file.byMac[target->mac] = start == std::string::npos ? std::string() : line.substr(start);
            continue;
        }
        if (file.all) {
            error = where + "a second password for every converter (a converter's own line is MAC, blanks, password)";
            return std::nullopt;
        }
        file.all = line;
    }
    if (!file.all && file.byMac.empty()) {
        error = path + ": holds no password (only empty lines or comments)";
        return std::nullopt;
    }
    return file;
}

std::optional<std::string> PasswordSource::Get(const std::string& mac, const std::string& address,
                                               const std::string& label) {
    std::lock_guard lock(mutex_);
    if (file_) {
        const auto found = file_->byMac.find(mac);
        if (found == file_->byMac.end()) return file_->all;  // the one for every other converter, if any
        // emplace changes nothing when the MAC is already bound: after a first request at address
        // A, one at B gets nothing, while A is served again.
        const auto [bound, first] = boundTo_.emplace(mac, address);
        if (!first && bound->second != address) return std::nullopt;
        return found->second;
    }
    if (const char* fromEnvironment = std::getenv(kPasswordVariable)) return std::string(fromEnvironment);
    if (!asked_) {
        // Set whatever the prompt yields, so that one without an answer is not repeated for the
        // next converter.
        asked_ = true;
        prompted_ = platform::ReadSecretLine("Password of " + label + ": ");
    }
    return prompted_;
}

}  // namespace corvane::ops
