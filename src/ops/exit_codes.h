// What corvane-cli's exit code says.
#pragma once

namespace corvane::ops {

inline constexpr int kExitOk = 0;            // every target succeeded
inline constexpr int kExitFailed = 1;        // a target failed: time-out, refused write, mismatch, communication
inline constexpr int kExitUsage = 2;         // usage error, or a value that fails validation (nothing sent)
inline constexpr int kExitNotFound = 3;      // no converter found, or a target did not answer
inline constexpr int kExitLoginRefused = 4;  // a converter refused the password
inline constexpr int kExitInterrupted = 130; // Ctrl+C; what was found or done so far is still printed

}  // namespace corvane::ops
