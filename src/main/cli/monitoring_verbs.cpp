// corvane-cli check and exporter: watching a site.
#include "main/cli/verb_kit.h"

namespace corvane::cli {

std::vector<Verb> MonitoringVerbs(CLI::App&, Options&) { return {}; }

}  // namespace corvane::cli
