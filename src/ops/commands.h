// corvane-cli's verbs, without the option parsing: each takes its options,
// writes its data to `out` and its messages to `err`, and returns the exit
// code (ops/exit_codes.h).
#pragma once

#include <cstdint>
#include <iosfwd>
#include <optional>
#include <string>
#include <vector>

#include "ops/context.h"
#include "ops/discover.h"
#include "ops/output.h"

namespace corvane::ops {

struct Streams {
    std::ostream& out;
    std::ostream& err;
};

int RunDiscover(Context& context, Streams streams, const DiscoverOptions& options, Format format);

}  // namespace corvane::ops
