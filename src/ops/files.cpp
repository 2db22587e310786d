/*
 * Loads a text file whole under a size bound, turns JSON text into records once its nesting has
 * been measured, and writes text back. Reading and parsing are separate steps: ReadText puts the
 * path into its messages, while ParseJsonText knows no path, so a caller that wants the file named
 * has to add it. CannotWrite tries the target's folder with a throwaway file, so that long work
 * need not end in a failed write.
 */
#include "ops/files.h"

#include <cstdio>
#include <fstream>
#include <iostream>
#include <random>
#include <span>

#include "platform/registry/special_folders.h"
#include "platform/system/private_files.h"

namespace corvane::ops {
namespace {

// The folder of `path`, with its separator; "" for a name alone.
std::string FolderOf(const std::string& path) {
    // Either separator counts, and it is kept so that a name can be appended directly:
    // "out/site.json" gives "out/".
    const std::size_t end = path.find_last_of("/\\");
    return end == std::string::npos ? std::string() : path.substr(0, end + 1);
}

}  // namespace

std::optional<std::string> ReadText(const std::string& path, std::string& error) {
    std::ifstream in(platform::Utf8Path(path), std::ios::binary);
    if (!in) {
        error = path + ": cannot be read";
        return std::nullopt;
    }
    std::string text;
    char chunk[64 * 1024];
    // The last, short read sets the stream's fail state although it delivered bytes, so gcount()
    // decides too. A file of 70000 bytes comes as 65536, then 4464 with a failed read, then 0,
    // which ends the loop.
    while (in.read(chunk, sizeof chunk) || in.gcount() > 0) {
        text.append(chunk, static_cast<std::size_t>(in.gcount()));
        // Tested per chunk, so the text outgrows the limit by one chunk at most; exactly
        // kMaxFileBytes still passes.
        if (text.size() > kMaxFileBytes) {
            error = path + ": larger than " + std::to_string(kMaxFileBytes / (1024 * 1024)) +
                    " MiB, which no plan, "
                    "backup or report is";
            return std::nullopt;
        }
    }
    if (in.bad()) {
        error = path + ": cannot be read";
        return std::nullopt;
    }
    if (const std::size_t nul = text.find('\0'); nul != std::string::npos) {
        error = path + ": a NUL byte at byte " + std::to_string(nul + 1) + " (no text of such a file holds one)";
        return std::nullopt;
    }
    return text;
}

std::optional<Record> ParseJsonText(std::string_view text, std::string& error) {
    // The depth counted before anything is built: values nested deeper than
    // any file of ours would be copied and destroyed recursively.
    int depth = 0;
    // Brackets inside a string are text and must not count as nesting.
    bool inString = false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (inString) {
            // Skips the escaped character, so that \" does not end the string.
            if (c == '\\')
                ++i;
            else if (c == '"')
                inString = false;
            continue;
        }
        if (c == '"') {
            inString = true;
        } else if (c == '[' || c == '{') {
            if (++depth > kMaxJsonDepth) {
                error = "nested deeper than " + std::to_string(kMaxJsonDepth) + " levels";
                return std::nullopt;
            }
        } else if (c == ']' || c == '}') {
            --depth;
        }
    }
    try {
        return Record::parse(text);
    } catch (const Record::exception& e) {  // a number too large to hold, too
        error = std::string("not JSON: ") + e.what();
        return std::nullopt;
    }
}

std::string JsonFileText(const Record& record) {
    return record.dump(2, ' ', false, Record::error_handler_t::replace) + "\n";
}

bool WriteText(const std::string& path, const std::string& text, std::ostream& err) {
    if (path == "-") {
        std::cout << text;
        // The flush brings a failed write to light here, while it can still be returned.
        return static_cast<bool>(std::cout.flush());
    }
    std::string error;
    const std::span bytes(reinterpret_cast<const std::uint8_t*>(text.data()), text.size());
    if (platform::ReplaceFileContents(path, bytes, &error, 0644)) return true;
    err << path << ": cannot be written: " << error << '\n';
    return false;
}

std::optional<std::string> CannotWrite(const std::string& path) {
    if (path == "-") return std::nullopt;
    std::random_device random;
    // The random part keeps runs that probe the same folder at once from meeting on one name.
    const std::string probe = FolderOf(path) + ".corvane-" + std::to_string(random()) + ".probe";
    std::string error;
    if (!platform::WriteNewFile(probe, {}, &error)) return path + ": cannot be written: " + error;
    platform::DeleteFileAt(probe);
    return std::nullopt;
}

}  // namespace corvane::ops
