// Facts about the machine for bug reports.
#pragma once

#include <string>

namespace corvane::platform {

std::string ComputerName();
std::string UserName();
std::string OperatingSystem();

}  // namespace corvane::platform
