#include "platform/fonts/font_configuration.h"

namespace corvane::platform {

// Windows hands its fonts to the toolkit without a configuration to load.
struct FontConfigurationLoad::Loading {};

FontConfigurationLoad::FontConfigurationLoad() : loading_(std::make_unique<Loading>()) {}
FontConfigurationLoad::~FontConfigurationLoad() = default;
void FontConfigurationLoad::Wait() {}

}  // namespace corvane::platform
