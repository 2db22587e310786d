// corvane-cli log: the log of every change Corvane made.
#include "main/cli/verb_kit.h"

namespace corvane::cli {

std::vector<Verb> LogVerbs(CLI::App&, Options&) { return {}; }

}  // namespace corvane::cli
