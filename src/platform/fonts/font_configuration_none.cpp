#include "platform/fonts/font_configuration.h"

namespace corvane::platform {

// Windows hands its fonts to the toolkit without a configuration to load.
FontConfigurationLoad::FontConfigurationLoad() = default;

}  // namespace corvane::platform
