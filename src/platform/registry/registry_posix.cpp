/*
 * Backs the registry interface with FileRegistry, opened on its default files.
 */
#include "platform/registry/registry_file.h"

namespace corvane::platform {

std::unique_ptr<Registry> CreateSystemRegistry() {
    return std::make_unique<FileRegistry>(FileRegistry::DefaultFiles());
}

}  // namespace corvane::platform
