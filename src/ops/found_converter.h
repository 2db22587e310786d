// A converter as a search found it, with where else its MAC answered.
#pragma once

#include <string>
#include <vector>

#include "discovery/ethernet_item.h"

namespace corvane::ops {

struct FoundConverter {
    discovery::TEthernetItem item;
    // Other addresses that answered with the same MAC during the search.
    std::vector<std::string> alsoFrom;
};

}  // namespace corvane::ops
