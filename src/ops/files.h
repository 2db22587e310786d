// The files the command line reads and writes: plans, backups, reports and
// password files. What is read is bounded and checked before anything
// parses it; what is written replaces its file whole or not at all.
#pragma once

#include <cstddef>
#include <iosfwd>
#include <optional>
#include <string>
#include <string_view>

#include "ops/output.h"

namespace corvane::ops {

// The most a plan, a backup or a report may hold (a backup of twenty
// thousand converters is a tenth of it).
inline constexpr std::size_t kMaxFileBytes = 64u * 1024 * 1024;
// The deepest nesting of arrays and objects a backup or report may have
// (theirs is three).
inline constexpr int kMaxJsonDepth = 32;

// The bytes of the file at `path`. Nothing, with `error` naming the file and
// why, when it cannot be read, is larger than kMaxFileBytes or holds a NUL
// byte (which no text of these files has, and which would cut a value short).
std::optional<std::string> ReadText(const std::string& path, std::string& error);

// `text` as JSON, nested at most kMaxJsonDepth deep. Nothing, with `error`,
// otherwise.
std::optional<Record> ParseJsonText(std::string_view text, std::string& error);

// A backup's or report's text: two-space indents and a line end; a text
// that is no UTF-8 (from a device or a file) is written with replacement
// characters rather than stopping the run.
std::string JsonFileText(const Record& record);

// Replaces the file at `path` with `text` ("-": standard output): written to
// a new file of its own in the same folder (created exclusively, never
// through a link, named PATH.XXXXXX), given the rights 0644 whatever the
// umask (a textfile for node_exporter, which runs as another user, must be
// readable by it), flushed to the disk and renamed into place. On failure,
// a message on `err`; the file that was there stays as it was and nothing is
// left behind.
bool WriteText(const std::string& path, const std::string& text, std::ostream& err);

// Why a file cannot be written at `path` (its folder is missing, or the user
// may not create files in it), found out before the work that would fill it;
// nothing when it can be.
std::optional<std::string> CannotWrite(const std::string& path);

}  // namespace corvane::ops
