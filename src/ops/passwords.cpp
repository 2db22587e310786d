#include "ops/passwords.h"

#include <cstdlib>
#include <fstream>
#include <sstream>

#include "ops/discover.h"
#include "platform/registry/special_folders.h"
#include "platform/system/console.h"

namespace corvane::ops {
namespace {

std::optional<std::string> ReadPrivateText(const std::string& path, std::string& error) {
    std::ifstream in(platform::Utf8Path(path), std::ios::binary);
    if (!in) {
        error = path + ": cannot be read";
        return std::nullopt;
    }
    if (platform::OthersMayRead(path)) {
        error = path + ": other users may read this password file; allow only its owner (chmod 600 " + path + ")";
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

}  // namespace

std::optional<std::string> ReadPasswordFile(const std::string& path, std::string& error) {
    const auto text = ReadPrivateText(path, error);
    if (!text) return std::nullopt;
    return WithoutLineEnd(text->substr(0, text->find('\n')));
}

std::optional<PasswordFile> LoadPasswordFile(const std::string& path, std::string& error) {
    const auto text = ReadPrivateText(path, error);
    if (!text) return std::nullopt;
    PasswordFile file;
    std::istringstream lines(*text);
    bool perConverter = true;
    bool any = false;
    for (std::string line; std::getline(lines, line);) {
        line = WithoutLineEnd(line);
        if (line.empty() || line[0] == '#') continue;
        any = true;
        const std::size_t blank = line.find_first_of(" \t");
        const auto target = blank == std::string::npos ? std::nullopt : ParseTarget(line.substr(0, blank));
        if (!target || target->kind != Target::Kind::kMac) {
            perConverter = false;
            break;
        }
        const std::size_t start = line.find_first_not_of(" \t", blank);
        file.byMac[target->mac] = start == std::string::npos ? std::string() : line.substr(start);
    }
    if (!any || !perConverter) {
        file.byMac.clear();
        file.all = WithoutLineEnd(text->substr(0, text->find('\n')));
    }
    return file;
}

std::optional<std::string> PasswordSource::Get(const std::string& mac, const std::string& address,
                                               const std::string& label) {
    std::lock_guard lock(mutex_);
    if (file_) {
        if (file_->all) return file_->all;
        const auto found = file_->byMac.find(mac);
        if (found == file_->byMac.end()) return std::nullopt;  // a per-converter file that lacks this one
        const auto [bound, first] = boundTo_.emplace(mac, address);
        if (!first && bound->second != address) return std::nullopt;
        return found->second;
    }
    if (const char* fromEnvironment = std::getenv(kPasswordVariable)) return std::string(fromEnvironment);
    if (!asked_) {
        asked_ = true;
        prompted_ = platform::ReadSecretLine("Password of " + label + ": ");
    }
    return prompted_;
}

}  // namespace corvane::ops
