// What --version prints: the program's version and the versions of the two
// transport libraries that the executable carries.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace corvane::version {

// The project's version, "0.1.0": written once, in project(VERSION) of the
// top CMakeLists.txt.
std::string_view ProgramVersion();

// A version number of the libraries' _EthernetGetDLLVersion, most
// significant byte first: 16777216 (0x01000000) is "1.0.0.0".
std::string LibraryVersionText(std::int32_t number);

// The lines --version prints for `program` (corvane, corvane-cli), without a
// final line break:
//   corvane 0.1.0
//   ethernetapi 1.0.0.0 (first-generation transport library, Corvane 0.1.0)
//   ethernetv2api 1.0.0.0 (second-generation transport library, Corvane 0.1.0)
std::string VersionText(std::string_view program);

}  // namespace corvane::version
