#include "ops/passwords.h"

#include <cstdlib>
#include <fstream>

#include "platform/system/console.h"
#include "platform/registry/special_folders.h"

namespace corvane::ops {

std::optional<std::string> ReadPasswordFile(const std::string& path, std::string& error) {
    std::ifstream in(platform::Utf8Path(path), std::ios::binary);
    if (!in) {
        error = path + ": cannot be read";
        return std::nullopt;
    }
    if (platform::OthersMayRead(path)) {
        error = path + ": other users may read this password file; allow only its owner (chmod 600 " + path + ")";
        return std::nullopt;
    }
    std::string line;
    std::getline(in, line);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    return line;
}

std::optional<std::string> PasswordSource::Get(const std::string& converter) {
    if (fromFile_) return fromFile_;
    if (const char* fromEnvironment = std::getenv(kPasswordVariable)) return std::string(fromEnvironment);
    if (prompted_) return prompted_;
    prompted_ = platform::ReadSecretLine("Password of " + converter + ": ");
    return prompted_;
}

}  // namespace corvane::ops
