#include "main/version.h"

#include "transport/ethernet_api.h"

namespace corvane::version {

// The transport libraries are built with the executable that carries them,
// from the same sources: their version is the one their
// _EthernetGetDLLVersion returns, and the build is the program's. Both are
// known here when the executable is compiled, so printing them needs neither
// the images written out nor a library loaded.
std::string_view ProgramVersion() { return CORVANE_VERSION; }

std::string LibraryVersionText(std::int32_t number) {
    const auto bits = static_cast<std::uint32_t>(number);
    std::string text;
    for (int shift = 24; shift >= 0; shift -= 8) {
        if (!text.empty()) text += '.';
        text += std::to_string((bits >> shift) & 0xFFu);
    }
    return text;
}

std::string VersionText(std::string_view program) {
    const std::string build = "Corvane " + std::string(ProgramVersion());
    const std::string library = LibraryVersionText(ETHERNET_DLL_VERSION);
    return std::string(program) + ' ' + std::string(ProgramVersion()) + '\n' +  //
           "ethernetapi " + library + " (first-generation transport library, " + build + ")\n" +
           "ethernetv2api " + library + " (second-generation transport library, " + build + ")";
}

}  // namespace corvane::version
