// corvane-cli's verbs, without the option parsing: each takes its options,
// writes its data to `out` and its messages to `err`, and returns the exit
// code (ops/exit_codes.h).
#pragma once

#include <cstdint>
#include <iosfwd>
#include <optional>
#include <string>
#include <vector>

#include "ops/configure.h"
#include "ops/context.h"
#include "ops/discover.h"
#include "ops/output.h"

namespace corvane::ops {

struct Streams {
    std::ostream& out;
    std::ostream& err;
};

int RunDiscover(Context& context, Streams streams, const DiscoverOptions& options, Format format);

// Each target in turn; the records of all, a line on `err` for each failure.
// The exit code is that of the first target that failed (130 at once when
// interrupted: the targets not reached are left alone).
int RunGet(Context& context, Streams streams, ConfigEnvironment& env, const std::vector<Target>& targets,
           Format format);
int RunSet(Context& context, Streams streams, ConfigEnvironment& env, const Target& target,
           const SetRequest& request, Format format);
int RunRestart(Context& context, Streams streams, ConfigEnvironment& env, const std::vector<Target>& targets,
               std::uint32_t answerWaitMs, Format format);

}  // namespace corvane::ops
