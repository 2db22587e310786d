#include <fontconfig/fontconfig.h>

#include <system_error>
#include <thread>

#include "platform/fonts/font_configuration.h"

namespace corvane::platform {

// fontconfig keeps one configuration for the process; FcInit loads it (its
// files, and the caches of the font folders) unless it is loaded already.
// Called again by the toolkit after Wait(), it returns at once.
FontConfigurationLoad::FontConfigurationLoad() {
    try {
        thread_ = std::thread([] { FcInit(); });
    } catch (const std::system_error&) {
        // No thread to be had: the toolkit loads it when it needs it.
    }
}

}  // namespace corvane::platform
